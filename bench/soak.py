"""A long day in one window: a few hundred scans from this computer's test
scanner, the same scanner through saned on 127.0.0.1 and our eSCL scanner
through the airscan backend, in every file format, with feeder batches,
cancels and injected faults (a jam, a dropped connection, a busy scanner).

It checks that every finished page is reported once, that every file in the
folder is whole and reported, and that the program's open file descriptors,
threads and resident memory stay flat from the first 30 scans to the last.
Not part of the test suite: it takes minutes. It runs in a network
namespace of its own (saned needs port 6566), so it needs root.

    /usr/bin/python3 bench/soak.py [--build build] [--scans 300] [--write BENCHMARKS.md]
"""

import argparse
import datetime
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "bench"))
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

BEGIN = "<!-- soak:begin -->"
END = "<!-- soak:end -->"
LOCAL = "test:0"
SANED = "net:127.0.0.1:test:0"
FORMATS = {"PNG": "png", "JPEG": "jpg", "TIFF": "tiff", "PDF": "pdf"}
# How far the figures may move from the 30th scan to the last and still count as flat.
FD_SLACK = 2
THREAD_SLACK = 2
RSS_SLACK_KB = 20 * 1024


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)


def in_own_network():
    """Re-runs this script in a network namespace of its own, loopback up."""
    if os.environ.get("KORVI_SOAK_NETNS"):
        return
    argv = [sys.executable, *sys.argv]
    os.environ["KORVI_SOAK_NETNS"] = "1"
    os.execvp("unshare", ["unshare", "-n", "sh", "-c", 'ip link set lo up && exec "$@"', "sh", *argv])


def figures(pid):
    """(open fds, threads, resident kB) of a process."""
    fds = len(os.listdir(f"/proc/{pid}/fd"))
    status = dict(line.split(":", 1) for line in Path(f"/proc/{pid}/status").read_text().splitlines())
    return fds, int(status["Threads"]), int(status["VmRSS"].split()[0])


def whole(path):
    """The file is complete: images decode to the last byte, PDFs end as PDFs do."""
    if path.suffix == ".pdf":
        data = path.read_bytes()
        return data.startswith(b"%PDF-") and data.rstrip().endswith(b"%%EOF")
    from PIL import Image
    with open(path, "rb") as f, Image.open(f) as im:
        im.load()
        return im.size[0] * im.size[1] > 0


def program_in(build):
    """The program as the build tree lays it out, the way it is installed."""
    return (build / "bin" / "korvi-scan").resolve()


def run(scans, build):
    os.environ["KORVI_SCAN"] = str(program_in(build))
    import escl_window
    import fault_window
    import harness
    from harness import pyatspi

    class Day(fault_window.FaultCase):
        devices = dict(fault_window.DEVICES, **{SANED: f"Noname frontend-tester ({SANED})",
                                                escl_window.DEVICE: escl_window.LABEL})

        def runTest(self):
            pass

    day = Day()
    day.setUp()
    try:
        scanner = escl_window.start_scanner(day, feeder_sheets=3)
        config = escl_window.airscan_config(day.session, {escl_window.DEVICE_NAME: scanner})
        day.session.start_saned()
        (config / "dll.conf").write_text("test\nnet\nairscan\n")
        (config / "net.conf").write_text("connect_timeout = 5\n127.0.0.1\n")
        day.env = {"SANE_CONFIG_DIR": str(config)}
        p = day.open()
        try:
            result = drive(day, p, scanner, scans, harness, pyatspi, escl_window)
        except BaseException:
            shot = day.session.screenshot("/tmp/korvi-soak-failure.png")
            log(f"screenshot: {shot}; last requests to the eSCL scanner: {scanner.requested()[-6:]}")
            if shutil.which("gdb") and p.running():
                log(subprocess.run(["gdb", "-p", str(p.pid), "-batch", "-ex", "thread apply all bt"],
                                   capture_output=True, text=True, timeout=60).stdout[-6000:])
            raise
        day.session.stop_saned()
        return result
    finally:
        day.doCleanups()
        harness.stop_session()


def drive(day, p, scanner, scans, harness, pyatspi, escl_window):
    samples = []          # (scans so far, seconds, fds, threads, rss kB)
    faults = {"jam": 0, "dropped": 0, "busy": 0, "cancelled": 0, "batches": 0}
    started = time.monotonic()

    def sample():
        samples.append((day.count(p), time.monotonic() - started, *figures(p.pid)))

    def pages(n):
        """Presses Scan; n pages are finished, no alert."""
        before = day.count(p)
        harness.press(day.ready(p))
        harness.poll(lambda: day.count(p) == before + n or day.alerts(p), 120, f"{n} pages")
        if day.alerts(p):
            raise AssertionError(f"alert: {[day.alert_text(p, a) for a in day.alerts(p)]}")
        day.ready(p)

    def fault(kept, words):
        """Presses Scan; kept pages are finished, then one alert naming the device."""
        before = day.count(p)
        harness.press(day.ready(p))
        text = day.expect_alert(p, timeout=120)
        assert escl_window.DEVICE_NAME in text and any(w in text.lower() for w in words), text
        assert day.count(p) == before + kept, (day.count(p), before, kept)

    def fmt(name):
        day.choose(p, "Format", name)

    round_number = 0
    while day.count(p) < scans:
        round_number += 1
        # This computer's scanner, each format.
        day.select_scanner(p, LOCAL)
        for name in FORMATS:
            fmt(name)
            pages(1)
        fmt("PNG")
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
        day.choose(p, "Source", "ADF")
        fmt("PDF")
        pages(3)
        faults["batches"] += 1
        fmt("PNG")
        scanner.jam_after = 1
        fault(1, ("jam",))
        faults["jam"] += 1
        day.choose(p, "Source", "Flatbed")
        scanner.drop_page = 1
        fault(0, ("connection",))
        faults["dropped"] += 1
        scanner.page_delay = 30.0
        before = day.count(p)
        asked = len(scanner.requested("GET", "/NextDocument"))
        harness.press(day.ready(p))
        harness.poll(lambda: len(scanner.requested("GET", "/NextDocument")) > asked, 60, "a slow page")
        harness.press(day.fixed(p, "Cancel", pyatspi.ROLE_PUSH_BUTTON))
        day.ready(p)
        assert day.count(p) == before and not day.alerts(p), "a cancelled page was reported or alerted"
        scanner.page_delay = 0
        faults["cancelled"] += 1
        if round_number % 5 == 1:
            scanner.busy = True
            fault(0, ("busy",))
            scanner.busy = False
            faults["busy"] += 1
        pages(1)
        sample()
        log(f"round {round_number}: {day.count(p)} scans, fds/threads/rss {samples[-1][2:]}")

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
            "samples": samples, "faults": faults, "files": by_kind}


def flat(result):
    """The sample at 30 scans or just past it, the last, and whether they match."""
    first = next((s for s in result["samples"] if s[0] >= 30), result["samples"][0])
    last = result["samples"][-1]
    ok = abs(last[2] - first[2]) <= FD_SLACK and abs(last[3] - first[3]) <= THREAD_SLACK and \
        last[4] - first[4] <= RSS_SLACK_KB
    return first, last, ok


def write_up(result):
    first, last, ok = flat(result)
    files = ", ".join(f"{n} {ext.upper()}" for ext, n in result["files"].items())
    f = result["faults"]
    rows = "\n".join(f"| {s[0]} | {s[1]:.0f} | {s[2]} | {s[3]} | {s[4] / 1024:.1f} |" for s in result["samples"])
    load = os.getloadavg()[0]
    return (f"Produced by `/usr/bin/python3 bench/soak.py --write BENCHMARKS.md` on "
            f"{datetime.datetime.utcnow():%Y-%m-%d %H:%M} UTC; load average at the end: {load:.2f}.\n\n"
            f"{result['scans']} pages in one window in {result['seconds'] / 60:.1f} minutes, "
            f"{result['rounds']} rounds; files: {files}. Faults met and survived: {f['jam']} jams after a "
            f"feeder page, {f['dropped']} connections dropped in a page, {f['busy']} busy refusals, "
            f"{f['cancelled']} cancels of a slow page; {f['batches']} feeder batches of 3 pages. Every page "
            f"was reported once; the report and the folder held the same names; every file was whole.\n\n"
            f"From scan {first[0]} to scan {last[0]}: open files {first[2]} → {last[2]}, threads "
            f"{first[3]} → {last[3]}, resident memory {first[4] / 1024:.1f} → {last[4] / 1024:.1f} MiB: "
            f"{'flat' if ok else 'NOT flat'} (allowed: ±{FD_SLACK} files, ±{THREAD_SLACK} threads, "
            f"+{RSS_SLACK_KB // 1024} MiB).\n\n"
            f"| Scans | Seconds | Open files | Threads | Resident MiB |\n|---|---|---|---|---|\n{rows}\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=ROOT / "build")
    parser.add_argument("--scans", type=int, default=300)
    parser.add_argument("--write", type=Path, help="rewrite the soak section of this Markdown file")
    args = parser.parse_args()
    if not shutil.which("unshare") or os.geteuid() != 0:
        sys.exit("the soak needs root and unshare: saned takes port 6566 in a network namespace of its own")
    if not os.access(program_in(args.build), os.X_OK):
        sys.exit(f"{program_in(args.build)} is missing: build the tree first")
    in_own_network()
    result = run(args.scans, args.build)
    text = write_up(result)
    print(text)
    if args.write:
        from results_section import replace_section
        replace_section(args.write, BEGIN, END, "A long day (soak)", text)
    sys.exit(0 if flat(result)[2] else 1)


if __name__ == "__main__":
    main()
