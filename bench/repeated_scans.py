"""Many single scans in the real window: what each scan leaves behind.

The window scans one page after another from the test scanner's flatbed
(200x200 mm colour at 150 dpi), one Scan press each, the format turning
PNG, JPEG, TIFF, PDF from scan to scan, so that every encoder has paid its
one-time costs by scan 10. The program's VmRSS is read once each scan is over
(its file named, Scan offered again). Memory a scan keeps shows as growth
from scan 10 to scan 100.
"""

import argparse
import shutil
import sys
import tempfile
import time
from pathlib import Path

from long_batches import published, ready_scanner
from program_cost import log
from window_memory import WINDOW_TITLE, harness_module, proc_status, window_scan_config

RESOLUTION = 150
FORMATS = ("PNG", "JPEG", "TIFF", "PDF")
SCANS = 100
EARLY = 10
LIMIT_MB = 2
SCAN_TIMEOUT = 120


def run_repeated_scans(h, session, build, work, scans=SCANS):
    out = work / "repeats-out"
    out.mkdir(parents=True, exist_ok=True)
    for f in out.iterdir():
        f.unlink()
    config = window_scan_config(work / "sane-repeats", resolution=RESOLUTION)
    program = session.start_program([str(out), WINDOW_TITLE, "Insert"], work,
                                    env={"SANE_CONFIG_DIR": str(config)}, executable=str(build / "bin" / "korvi-scan"))
    rss = []
    try:
        program.window()
        scan = ready_scanner(h, program)
        time.sleep(1.0)  # let the option panel settle
        format_box = program.find_control("Format", h.pyatspi.ROLE_COMBO_BOX)
        started = time.monotonic()
        for number in range(1, scans + 1):
            wanted = FORMATS[(number - 1) % len(FORMATS)]
            if format_box.name != wanted:
                h.choose(session, format_box, wanted)
            h.poll(lambda: h.is_enabled(scan), h.WINDOW_TIMEOUT, "the Scan button to be enabled")
            h.press(scan)
            h.poll(lambda: len(published(out)) >= number, SCAN_TIMEOUT, f"scan {number} to be saved")
            h.poll(lambda: scan.name == "Scan" and h.is_enabled(scan), h.WINDOW_TIMEOUT, f"scan {number} to end")
            rss.append(proc_status(program.pid)["VmRSS"])
        seconds = time.monotonic() - started
    finally:
        program.kill()
    return {"scans": len(rss), "seconds": seconds, "rss_kb": rss, "resolution": RESOLUTION,
            "files": len(published(out))}


def repeated_scans_targets(result, scans=SCANS):
    name = f"Repeated scans: resident memory after scan {scans} ≤ after scan {EARLY} + {LIMIT_MB} MB"
    if "error" in result:
        return [f"| {name} | not measured: {result['error']} | — |"]
    rss = result["rss_kb"]
    if len(rss) < scans or result["files"] != len(rss):
        return [f"| {name} | {len(rss)} scans, {result['files']} files | FAIL |"]
    early, late = rss[EARLY - 1], rss[scans - 1]
    growth = (late - early) / 1024
    ok = growth <= LIMIT_MB
    return [f"| {name} | {early / 1024:.1f} → {late / 1024:.1f} MB ({growth:+.1f} MB) | {'PASS' if ok else 'FAIL'} |"]


def repeated_scans_section(result):
    lines = [f"### Repeated scans: resident memory, one {RESOLUTION} dpi colour page per Scan press", ""]
    if "error" in result:
        return lines + [f"Not measured: {result['error']}"]
    rss = result["rss_kb"]
    marks = [n for n in (1, EARLY, *range(2 * EARLY, len(rss) + 1, 2 * EARLY)) if n <= len(rss)]
    lines += [f"The real window (accessibility on, as it is driven) scanned {result['scans']} pages of 200×200 mm "
              f"in {result['seconds']:.0f} s, the format turning {', '.join(FORMATS)}; VmRSS read as each scan "
              f"ended. scanimage has no counterpart: it is one process per scan.",
              "", "| After scan | " + " | ".join(str(n) for n in marks) + " |", "|---|" + "---|" * len(marks),
              "| Resident MB | " + " | ".join(f"{rss[n - 1] / 1024:.1f}" for n in marks) + " |"]
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--scans", type=int, default=SCANS, help=f"at least {EARLY}; the target holds only at {SCANS}")
    args = parser.parse_args()
    if args.scans < EARLY:
        parser.error(f"--scans must be at least {EARLY}")
    build = args.build.resolve()
    work = Path(tempfile.mkdtemp(prefix="bench-repeats-", dir=build))
    h = harness_module()
    try:
        session = h.session()
        try:
            result = run_repeated_scans(h, session, build, work, args.scans)
        except Exception as e:
            result = {"error": f"{type(e).__name__}: {e}"}
            log(f"repeated scans: {result['error']}")
    finally:
        h.stop_session()
        shutil.rmtree(work, ignore_errors=True)
    print("\n".join(repeated_scans_targets(result, args.scans) + [""] + repeated_scans_section(result)))
    return 0 if repeated_scans_targets(result, args.scans)[0].endswith("| PASS |") else 1


if __name__ == "__main__":
    sys.exit(main())
