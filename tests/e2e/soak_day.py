"""A day in one window: scans from this computer's test scanner, the same
scanner through saned on 127.0.0.1 and our eSCL scanner through the airscan
backend, in every file format and both modes, with feeder batches, cancels
and injected faults (a jam, a dropped connection, a busy scanner).

Shared by the soak benchmark (bench/soak.py: hundreds of scans, with the
process's figures sampled) and its short form among the tests
(test_soak.py: a few dozen). Every scan must end, in its pages or an alert,
within the time given; one that does not fails the run with the program's
stacks and a screenshot."""

import os
import shutil
import subprocess
import sys
import time

import escl_window
import fault_window
import harness
from harness import HarnessError, pyatspi

LOCAL = "test:0"
SANED = "net:127.0.0.1:test:0"
FORMATS = {"PNG": "png", "JPEG": "jpg", "TIFF": "tiff", "PDF": "pdf"}


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)


def whole(path):
    """The file is complete: images decode to the last byte, PDFs end as PDFs do."""
    if path.suffix == ".pdf":
        data = path.read_bytes()
        return data.startswith(b"%PDF-") and data.rstrip().endswith(b"%%EOF")
    from PIL import Image
    with open(path, "rb") as f, Image.open(f) as im:
        im.load()
        return im.size[0] * im.size[1] > 0


class DayCase(fault_window.FaultCase):
    devices = dict(fault_window.DEVICES, **{SANED: f"Noname frontend-tester ({SANED})",
                                            escl_window.DEVICE: escl_window.LABEL})

    def start_day(self):
        """The three scanners, and the window that reaches them; (program, eSCL scanner)."""
        scanner = escl_window.start_scanner(self, feeder_sheets=3)
        config = escl_window.airscan_config(self.session, {escl_window.DEVICE_NAME: scanner})
        self.session.start_saned()
        (config / "dll.conf").write_text("test\nnet\nairscan\n")
        (config / "net.conf").write_text("connect_timeout = 5\n127.0.0.1\n")
        self.env = {"SANE_CONFIG_DIR": str(config)}
        return self.open(), scanner

    def evidence(self, p, scanner):
        """What a stuck run leaves to read: a screenshot, the last eSCL
        requests and every thread's stack."""
        shot = self.session.screenshot("/tmp/korvi-soak-failure.png")
        log(f"screenshot: {shot}; last requests to the eSCL scanner: {scanner.requested()[-6:]}")
        if shutil.which("gdb") and p.running():
            log(subprocess.run(["gdb", "-p", str(p.pid), "-batch", "-ex", "thread apply all bt"],
                               capture_output=True, text=True, timeout=60).stdout[-12000:])


def drive(day, p, scanner, scans, page_timeout, after_round=None, with_faults=True):
    """Rounds of scans until `scans` pages are reported, then Insert; checks
    the report against the folder. Returns what was done. Without faults the
    eSCL scanner neither jams, drops its connection nor refuses as busy."""
    faults = {"jam": 0, "dropped": 0, "busy": 0, "cancelled": 0, "quick cancels": 0, "batches": 0,
              "pages the backend dropped at a fault": 0}
    started = time.monotonic()

    def pages(n):
        """Presses Scan; n pages are finished, no alert."""
        before = day.count(p)
        harness.press(day.ready(p))
        harness.poll(lambda: day.count(p) == before + n or day.alerts(p), page_timeout,
                     f"{n} pages, or an alert, from scan {before + 1}")
        if day.alerts(p):
            raise AssertionError(f"alert: {[day.alert_text(p, a) for a in day.alerts(p)]}")
        day.ready(p)

    def fault(kept, words, backend_may_drop=0):
        """Presses Scan; kept pages are finished, then one alert naming the
        device. The airscan backend fetches the next page while the last is
        still being handed over, and a jam it hears of first can cost the
        page it holds: up to backend_may_drop pages may be missing, counted."""
        before = day.count(p)
        harness.press(day.ready(p))
        text = day.expect_alert(p, timeout=page_timeout)
        assert escl_window.DEVICE_NAME in text and any(w in text.lower() for w in words), text
        # The insert button's new name may reach the accessibility bus after the alert.
        try:
            harness.poll(lambda: day.count(p) >= before + kept, 5.0 * harness.TIME_SCALE,
                         "the kept pages to be counted")
        except HarnessError:
            pass
        got = day.count(p) - before
        assert kept - backend_may_drop <= got <= kept, f"{got} pages kept, not {kept}, at: {text}"
        faults["pages the backend dropped at a fault"] += kept - got

    def quick_cancel():
        """Scan and Cancel at once: the stop reaches the device as it starts.
        The page may be done before the cancel; either way no alert."""
        before = day.count(p)
        harness.press(day.ready(p))
        # Escape, the window's key for Cancel: it comes right behind the press.
        day.raise_window(p)
        day.session.x(["xdotool", "key", "Escape"])
        harness.poll(lambda: harness.is_enabled(day.fixed(p, "Scan", pyatspi.ROLE_PUSH_BUTTON)), page_timeout,
                     "the cancelled scan to end")
        assert not day.alerts(p), [day.alert_text(p, a) for a in day.alerts(p)]
        assert day.count(p) in (before, before + 1), (day.count(p), before)
        faults["quick cancels"] += 1

    def fmt(name):
        day.choose(p, "Format", name)

    round_number = 0
    try:
        while day.count(p) < scans:
            round_number += 1
            # This computer's scanner, each format, both modes, and a stop at its start.
            day.select_scanner(p, LOCAL)
            for name in FORMATS:
                fmt(name)
                pages(1)
            fmt("PNG")
            day.choose(p, "Mode", "Colour")
            pages(1)
            quick_cancel()
            day.choose(p, "Mode", "Grey")
            # The same scanner through saned.
            day.select_scanner(p, SANED)
            pages(1)
            fmt("JPEG")
            pages(1)
            fmt("PNG")
            # The eSCL scanner: flatbed, a batch, then its faults.
            day.select_scanner(p, escl_window.DEVICE)
            day.choose(p, "Resolution", "75 dpi")
            pages(1)
            day.choose(p, "Source", "Feeder")
            fmt("PDF")
            pages(3)
            faults["batches"] += 1
            fmt("PNG")
            if with_faults:
                scanner.jam_after = 1
                fault(1, ("jam",), backend_may_drop=1)
                faults["jam"] += 1
            day.choose(p, "Source", "Flatbed")
            if with_faults:
                scanner.drop_page = 1
                fault(0, ("connection",))
                faults["dropped"] += 1
            scanner.page_delay = 30.0
            before = day.count(p)
            asked = len(scanner.requested("GET", "/NextDocument"))
            harness.press(day.ready(p))
            harness.poll(lambda: len(scanner.requested("GET", "/NextDocument")) > asked, page_timeout, "a slow page")
            harness.press(day.fixed(p, "Cancel", pyatspi.ROLE_PUSH_BUTTON))
            day.ready(p)
            assert day.count(p) == before and not day.alerts(p), "a cancelled page was reported or alerted"
            scanner.page_delay = 0
            faults["cancelled"] += 1
            if with_faults and round_number % 5 == 1:
                scanner.busy = True
                fault(0, ("busy",))
                scanner.busy = False
                faults["busy"] += 1
            pages(1)
            if after_round:
                after_round(round_number)
    except (AssertionError, HarnessError):
        day.evidence(p, scanner)
        raise

    files = sorted(os.listdir(day.out))
    counted = day.count(p)
    day.insert(p)
    result = day.ended(p)
    report = result.out.decode().splitlines()
    assert result.status == 0, result
    assert len(report) == counted == len(set(report)), "a page reported twice or lost"
    assert sorted(report) == files, f"folder and report differ: {set(files) ^ set(report)}"
    broken = [name for name in files if not whole(day.out / name)]
    assert not broken, f"half-written files: {broken}"
    by_kind = {ext: sum(name.endswith("." + ext) for name in files) for ext in FORMATS.values()}
    return {"scans": len(report), "rounds": round_number, "seconds": time.monotonic() - started,
            "faults": faults, "files": by_kind}
