"""The window with a driverless network scanner: our eSCL scanner on
127.0.0.1, reached through the airscan backend with a configuration of our
own that names it by URL and searches nothing."""

from pathlib import Path

from escl_scanner import MAKE_AND_MODEL, EsclScanner

# What the airscan backend lists for a device named in its configuration:
# "airscan:e<n>:<name>", vendor "eSCL" (the protocol), model <name>, type
# "ip=<address>". Naming it by its make and model is what a person does.
DEVICE_NAME = MAKE_AND_MODEL
DEVICE = f"airscan:e0:{DEVICE_NAME}"
LABEL = DEVICE_NAME  # make and model; the device name only tells twins apart


def airscan_config(session, scanners, with_test_backend=True, into=None):
    """A SANE configuration whose airscan backend knows only these scanners,
    {name: EsclScanner}, by URL. Discovery is off, so nothing is multicast;
    with_test_backend adds this computer's test scanners."""
    target = session.copy_sane_config("sane-test", into=into)
    backends = ["airscan"] + (["test"] if with_test_backend else [])
    (target / "dll.conf").write_text("".join(b + "\n" for b in backends))
    devices = "".join(f'"{name}" = {scanner.url}, eSCL\n' for name, scanner in scanners.items())
    (target / "airscan.conf").write_text(
        "[options]\ndiscovery = disable\nws-discovery = off\n\n[devices]\n" + devices)
    return Path(target)


def start_scanner(test, **kw):
    """An eSCL scanner on a free port of 127.0.0.1 for the length of the test."""
    scanner = EsclScanner(**kw).start()
    test.addCleanup(scanner.stop)
    return scanner


def pixel(path, at=(4, 4)):
    from PIL import Image
    with open(path, "rb") as f, Image.open(f) as im:
        im.load()
        return im.mode, im.size, im.getpixel(at)


def near(a, b, tolerance):
    """Colours (or grey levels) within tolerance per channel: JPEG pages are lossy."""
    a = a if isinstance(a, tuple) else (a,)
    b = b if isinstance(b, tuple) else (b,)
    return len(a) == len(b) and all(abs(x - y) <= tolerance for x, y in zip(a, b))
