"""Long feeder batches in the real window: resident memory page after page.

The window scans batches of ten 300 dpi colour pages (200x200 mm, the test
scanner's feeder, which empties after ten) one after another; after each page
is published in the folder, the program's VmRSS is read from /proc. Memory
that stays with every page, or every batch, shows as a slope from page 10 on.
"""

import argparse
import sys
import time
from pathlib import Path

from program_cost import log
from window_memory import WINDOW_TITLE, harness_module, proc_status, window_scan_config

RESOLUTION = 300
PAGES_PER_BATCH = 10
PAGES = 60
EARLY, LATE = 10, 50
LIMIT_MB = 3


def published(folder):
    return sorted(f.name for f in folder.iterdir() if not f.name.startswith("."))


def read_as_named(out, pid, rss_after, upto, started, limit_seconds):
    """Reads the program's VmRSS as each page up to `upto` is named in `out`,
    into rss_after by the page's count: once it is named, what it cost is
    still held, if anything is."""
    while len(rss_after) < upto:
        names = published(out)
        if len(names) > len(rss_after):
            rss_after[len(names)] = proc_status(pid)["VmRSS"]
        if time.monotonic() - started > limit_seconds:
            raise RuntimeError(f"only {len(names)} pages in {limit_seconds // 60} minutes")
        time.sleep(0.005)


def run_long_batches(h, session, build, work, pages=PAGES):
    out = work / "batches-out"
    out.mkdir(parents=True, exist_ok=True)
    for f in out.iterdir():
        f.unlink()
    config = window_scan_config(work / "sane-batches", resolution=RESOLUTION)
    program = session.start_program([str(out), WINDOW_TITLE, "Insert"], work,
                                    env={"SANE_CONFIG_DIR": str(config)}, executable=str(build / "bin" / "korvi-scan"))
    rss_after = {}
    try:
        program.window()
        scan = select_feeder(h, session, program)
        started = time.monotonic()
        while len(rss_after) < pages:
            before = len(published(out))
            h.press(scan)
            read_as_named(out, program.pid, rss_after, min(pages, before + PAGES_PER_BATCH), started, 600)
            # The feeder reports empty after the tenth page; the button is Scan again then.
            h.poll(lambda: scan.name == "Scan" and h.is_enabled(scan), h.WINDOW_TIMEOUT, "the batch to end")
        seconds = time.monotonic() - started
    finally:
        program.kill()
    pages_seen = sorted(rss_after)
    return {"pages": len(pages_seen), "seconds": seconds, "rss_kb": [rss_after[p] for p in pages_seen],
            "resolution": RESOLUTION, "files": len(published(out))}


def ready_scanner(h, program):
    """Waits for test:0, the first scanner of this computer, to be listed and
    chosen, and returns its Scan button once it is enabled."""
    lst = program.find("Scanners", (h.pyatspi.ROLE_LIST, h.pyatspi.ROLE_LIST_BOX, h.pyatspi.ROLE_TABLE,
                                    h.pyatspi.ROLE_TREE, h.pyatspi.ROLE_TREE_TABLE))
    h.poll(lambda: any((lst.getChildAtIndex(i).name or "").endswith("(test:0)") for i in range(lst.childCount)),
           h.WINDOW_TIMEOUT, "test:0 in the scanner list")
    scan = program.find("Scan", h.pyatspi.ROLE_PUSH_BUTTON)
    h.poll(lambda: h.is_enabled(scan), h.WINDOW_TIMEOUT, "the Scan button to be enabled")
    return scan


def select_feeder(h, session, program):
    """Waits for test:0 to be chosen and ready, then makes the feeder its source."""
    scan = ready_scanner(h, program)
    source = program.find_control("Source", h.pyatspi.ROLE_COMBO_BOX)
    h.choose(session, source, "Feeder")
    h.poll(lambda: h.is_enabled(scan), h.WINDOW_TIMEOUT, "the Scan button to be enabled")
    time.sleep(1.0)
    return scan


def long_batches_targets(result):
    name = f"Long batches: resident memory after page {LATE} ≤ after page {EARLY} + {LIMIT_MB} MB"
    if "error" in result:
        return [f"| {name} | not measured: {result['error']} | — |"]
    rss = result["rss_kb"]
    if len(rss) < LATE:
        return [f"| {name} | only {len(rss)} pages scanned | — |"]
    early, late = rss[EARLY - 1], rss[LATE - 1]
    growth = (late - early) / 1024
    ok = growth <= LIMIT_MB
    return [f"| {name} | {early / 1024:.1f} → {late / 1024:.1f} MB ({growth:+.1f} MB) | {'PASS' if ok else 'FAIL'} |"]


def long_batches_section(result):
    lines = [f"### Long batches: resident memory, {RESOLUTION} dpi colour feeder batches of {PAGES_PER_BATCH}", ""]
    if "error" in result:
        return lines + [f"Not measured: {result['error']}"]
    rss = result["rss_kb"]
    lines += [f"The real window (accessibility on, as it is driven) scanned {result['pages']} pages of 200×200 mm "
              f"in {result['seconds']:.0f} s, {result['pages'] // PAGES_PER_BATCH} batches from the test scanner's "
              f"feeder; VmRSS read as each page was named. scanimage has no counterpart: it is one process per batch.",
              "", "| After page | " + " | ".join(str(p) for p in range(PAGES_PER_BATCH, len(rss) + 1, PAGES_PER_BATCH))
              + " |", "|---|" + "---|" * (len(rss) // PAGES_PER_BATCH),
              "| Resident MB | " + " | ".join(f"{rss[p - 1] / 1024:.1f}"
                                            for p in range(PAGES_PER_BATCH, len(rss) + 1, PAGES_PER_BATCH)) + " |"]
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--pages", type=int, default=PAGES)
    args = parser.parse_args()
    import tempfile
    import shutil
    build = args.build.resolve()
    work = Path(tempfile.mkdtemp(prefix="bench-batches-", dir=build))
    h = harness_module()
    try:
        session = h.session()
        try:
            result = run_long_batches(h, session, build, work, args.pages)
        except Exception as e:
            result = {"error": f"{type(e).__name__}: {e}"}
            log(f"long batches: {result['error']}")
    finally:
        h.stop_session()
        shutil.rmtree(work, ignore_errors=True)
    print("\n".join(long_batches_targets(result) + [""] + long_batches_section(result)))


if __name__ == "__main__":
    sys.exit(main())
