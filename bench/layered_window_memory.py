"""The real window's resident memory over 100 PDF pages, its pages in
layers (the default) against each kept as one picture, in one run.

Batches of ten 300 dpi colour pages (200x200 mm, the test scanner's
feeder) into PDF files of their own; the window's VmRSS is read as each page
is named, once each batch has settled (every page named, Scan offered
again), and its peak (VmHWM) after the last. Layered pages keep their rows
in an unnamed file and are split in the layering helper, so the window
should grow from batch to batch by no more than it does with one picture a
page (within a megabyte a batch). The test scanner is far faster than any paper, so every page of a
batch is in the text stage at once: the peak shows what the readers hold
side by side (each page's layers while they come in and wait for the pages
before), bounded by the pool, not by the batch. Over the first few batches
the readers' heaps settle at a level of their own, about 20 MB above one
picture a page on this machine, and stay there: ten batches show whether
anything grows past it.

    /usr/bin/python3 bench/layered_window_memory.py --build build-bench
"""

import argparse
import shutil
import sys
import tempfile
import time
from pathlib import Path

from long_batches import PAGES_PER_BATCH, RESOLUTION, read_as_named, select_feeder
from program_cost import log
from window_memory import WINDOW_TITLE, harness_module, proc_status, window_scan_config

PAGES = 100
ONE_PICTURE = "Keep each page as one picture"


def run_batch(h, session, build, work, one_picture):
    out = work / ("one-picture-out" if one_picture else "layered-out")
    out.mkdir(parents=True, exist_ok=True)
    config = window_scan_config(work / "sane-layered-memory", resolution=RESOLUTION)
    program = session.start_program([str(out), WINDOW_TITLE, "Insert"], work,
                                    env={"SANE_CONFIG_DIR": str(config)}, executable=str(build / "bin" / "korvi-scan"))
    rss_after = {}
    settled = []
    try:
        program.window()
        scan = select_feeder(h, session, program)
        h.choose(session, program.find_control("Format", h.pyatspi.ROLE_COMBO_BOX), "PDF")
        box = program.find(ONE_PICTURE, h.pyatspi.ROLE_CHECK_BOX)
        if box.getState().contains(h.pyatspi.STATE_CHECKED) != one_picture:
            h.press(box, ("toggle", "press", "click"))
        h.poll(lambda: box.getState().contains(h.pyatspi.STATE_CHECKED) == one_picture, h.WINDOW_TIMEOUT,
               f"{ONE_PICTURE!r} to be {'on' if one_picture else 'off'}")
        started = time.monotonic()
        while len(rss_after) < PAGES:
            h.press(scan)
            read_as_named(out, program.pid, rss_after, min(PAGES, len(rss_after) + PAGES_PER_BATCH), started, 900)
            h.poll(lambda: scan.name == "Scan" and h.is_enabled(scan), h.WINDOW_TIMEOUT, "the batch to end")
            settled.append(proc_status(program.pid)["VmRSS"])
        peak = proc_status(program.pid)["VmHWM"]
        seconds = time.monotonic() - started
    finally:
        program.kill()
    return {"rss_kb": [rss_after[p] for p in sorted(rss_after)], "settled_kb": settled, "peak_kb": peak,
            "seconds": seconds}


def slope_mb(values_kb):
    """MB a batch, by least squares over the batches' ends."""
    n = len(values_kb)
    mean_x, mean_y = (n - 1) / 2, sum(values_kb) / n
    return sum((x - mean_x) * (y - mean_y) for x, y in enumerate(values_kb)) / \
        sum((x - mean_x) ** 2 for x in range(n)) / 1024


def verdict(result):
    one, layered = result["one picture"], result["layers"]
    # The first batch starts the text stage's readers (their threads and
    # heaps, kept while pages come): a step once, not growth. Growth is the
    # slope of what each batch after it leaves, read through the allocator's
    # noise of a few MB either way.
    slope = {name: slope_mb(r["settled_kb"][1:]) for name, r in result.items()}
    first = {name: (r["settled_kb"][1] - r["settled_kb"][0]) / 1024 for name, r in result.items()}
    ok = slope["layers"] <= slope["one picture"] + 1
    return [f"| Window's resident memory over {PAGES} PDF pages, layers against one picture | "
            f"growth a batch of ten after the first: {slope['layers']:+.1f} MB against {slope['one picture']:+.1f} MB "
            f"(the first batch's step: {first['layers']:+.1f} against {first['one picture']:+.1f} MB); "
            f"peak {layered['peak_kb'] / 1024:.0f} MB against {one['peak_kb'] / 1024:.0f} MB | "
            f"{'PASS' if ok else 'FAIL'} |"]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--pages", type=int, default=100, help="a multiple of ten, at least 40")
    args = parser.parse_args()
    global PAGES
    PAGES = args.pages
    build = args.build.resolve()
    work = Path(tempfile.mkdtemp(prefix="bench-layered-memory-", dir=build))
    h = harness_module()
    result = {}
    try:
        session = h.session()
        for name, one_picture in (("one picture", True), ("layers", False)):
            result[name] = run_batch(h, session, build, work, one_picture)
            log(f"{name}: {result[name]}")
    finally:
        h.stop_session()
        shutil.rmtree(work, ignore_errors=True)
    print("\n".join(verdict(result)))
    for name, r in result.items():
        print(f"{name}: VmRSS MB after each page: {' '.join(f'{kb / 1024:.0f}' for kb in r['rss_kb'])}; "
              f"at each batch's end: {' '.join(f'{kb / 1024:.0f}' for kb in r['settled_kb'])}; peak {r['peak_kb'] / 1024:.0f} MB; {r['seconds']:.0f} s")


if __name__ == "__main__":
    sys.exit(main())
