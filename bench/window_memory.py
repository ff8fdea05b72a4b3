"""The real window under Xvfb: its memory while idle with a device open, and
its peak while it scans one large page."""

import re
import shutil
import sys
import threading
import time

from program_cost import ROOT, SANE_TEST, image_size
from scan_pairs import AREA_MM, PICTURE

WINDOW_TITLE = "Bench scan window"


def harness_module():
    sys.path.insert(0, str(ROOT / "tests" / "e2e"))
    import harness
    return harness


def proc_status(pid):
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                values[key] = int(rest.split()[0])
    return values


def reset_peak(pid):
    try:
        with open(f"/proc/{pid}/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


def window_scan_config(into, resolution=1200, more=()):
    """The project's test configuration with the device's defaults turned to the
    scan being measured, so the window needs only a device choice and Scan.
    more: further (line pattern, replacement) pairs of test.conf."""
    shutil.copytree(SANE_TEST, into, dirs_exist_ok=True)
    conf = into / "test.conf"
    text = conf.read_text()
    for pattern, value in ((r"^mode .*$", "mode Color"), (r"^depth .*$", "depth 8"),
                           (r"^resolution .*$", f"resolution {resolution:.1f}"),
                           (r"^test-picture .*$", f'test-picture "{PICTURE}"'),
                           (r"^br_x .*$", f"br_x {AREA_MM}.0"), (r"^br_y .*$", f"br_y {AREA_MM}.0"), *more):
        text, count = re.subn(pattern, value, text, count=1, flags=re.M)
        if count != 1:
            raise RuntimeError(f"{conf} has no line matching {pattern}")
    conf.write_text(text)
    return into


def window_memory(h, session, build, work):
    """VmRSS of the idle window with the device open, then the peak (VmHWM, reset
    just before Scan) while it scans one 1200 dpi colour page of 200x200 mm."""
    korvi = build / "bin" / "korvi-scan"
    out = work / "window-out"
    out.mkdir(parents=True, exist_ok=True)
    for f in out.iterdir():
        f.unlink()
    config = window_scan_config(work / "sane-window")
    program = session.start_program([str(out), WINDOW_TITLE, "Insert"], work,
                                    env={"SANE_CONFIG_DIR": str(config)}, executable=str(korvi))
    result = {}
    try:
        program.window()
        time.sleep(1.0)
        result["shown_rss_kb"] = proc_status(program.pid)["VmRSS"]

        lst = program.find("Scanners", (h.pyatspi.ROLE_LIST, h.pyatspi.ROLE_LIST_BOX, h.pyatspi.ROLE_TABLE,
                                        h.pyatspi.ROLE_TREE, h.pyatspi.ROLE_TREE_TABLE))

        def test0():
            for i in range(lst.childCount):
                item = lst.getChildAtIndex(i)
                if item is not None and (item.name or "").endswith("(test:0)"):
                    return item
            return None
        item = h.poll(test0, h.WINDOW_TIMEOUT, "test:0 in the scanner list")
        x, y, w, hh = h.extents(item)
        session.click(x + w // 2, y + hh // 2)
        scan = program.find("Scan", h.pyatspi.ROLE_PUSH_BUTTON)
        h.poll(lambda: h.is_enabled(scan), h.WINDOW_TIMEOUT, "the Scan button to be enabled")
        time.sleep(1.5)  # let the option panel settle
        idle = proc_status(program.pid)
        result["idle_rss_kb"] = idle["VmRSS"]
        result["idle_hwm_kb"] = idle["VmHWM"]

        samples = []
        stop = threading.Event()

        def sample():
            while not stop.is_set():
                try:
                    samples.append(proc_status(program.pid)["VmRSS"])
                except (OSError, KeyError):
                    return
                time.sleep(0.01)
        result["peak_reset"] = reset_peak(program.pid)
        sampler = threading.Thread(target=sample, daemon=True)
        start = time.monotonic()
        sampler.start()
        h.press(scan)
        program.find("Insert (1)", h.pyatspi.ROLE_PUSH_BUTTON, timeout=300)
        result["scan_seconds"] = time.monotonic() - start
        stop.set()
        sampler.join()
        after = proc_status(program.pid)
        # The kernel raises VmHWM lazily; a sample can catch a moment it missed.
        result["scan_hwm_kb"] = max(samples + ([after["VmHWM"]] if result["peak_reset"] else []))
        result["scan_sampled_peak_kb"] = max(samples) if samples else None
        files = list(out.iterdir())
        result["file"] = files[0].name if len(files) == 1 else None
        result["image"] = image_size(files[0]) if len(files) == 1 else None
        result["accessibility"] = True
    finally:
        program.kill()
        for f in out.iterdir():
            f.unlink()
    return result

