"""Runs korvi-scan's benchmarks and prints (and optionally records) the results.

Every comparison is made inside one invocation, the two programs taking turns
run by run, so that a machine busy with something else slows both alike.
Scanners are SANE's virtual test devices, through the project's own SANE
configuration only.
"""

import argparse
import datetime
import json
import os
import shutil
import tempfile
from pathlib import Path

from bench_report import report, write_results
from glass_items import glass_items_section, glass_items_targets, run_glass_items
from long_batches import long_batches_section, long_batches_targets, run_long_batches
from page_turn import page_turn_section, page_turn_targets, run_page_turn
from program_cost import log
from real_pages import real_pages_section, real_pages_targets, run_real_pages
from repeated_scans import repeated_scans_section, repeated_scans_targets, run_repeated_scans
from scan_pairs import bench_scan_memory, scan_pairs
from searchable_pdf import run_searchable_pdf, searchable_pdf_section, searchable_pdf_targets
from window_path import run_window_path
from window_path_report import window_path_section, window_path_targets
from window_memory import harness_module, window_memory
from window_startup import startup

PARTS = ("scan", "pages", "text", "turn", "window", "path", "batches", "items", "repeats")


def guarded(what, run):
    """A part that fails is reported as such; the rest of the report is still worth having."""
    try:
        return run()
    except Exception as e:
        log(f"{what}: {type(e).__name__}: {e}")
        return {"error": f"{type(e).__name__}: {e}"}


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--write", type=Path, help="rewrite the results section of this Markdown file")
    parser.add_argument("--runs", type=int, default=9, help="runs of each program per case up to 600 dpi")
    parser.add_argument("--runs-1200", type=int, default=5, help="runs of each program per 1200 dpi case")
    parser.add_argument("--startup-runs", type=int, default=15)
    parser.add_argument("--path-runs", type=int, default=5, help="runs of each program per window-path case")
    parser.add_argument("--only", help="run only these parts, comma-separated: " + ", ".join(PARTS))
    parser.add_argument("--json", type=Path, help="also save the raw numbers here")
    args = parser.parse_args()
    build = args.build.resolve()
    started = datetime.datetime.now(datetime.timezone.utc)
    load_before = os.getloadavg()[0]

    parts = set(args.only.split(",")) if args.only else set(PARTS)
    unknown = parts - set(PARTS)
    if unknown:
        parser.error(f"no such part: {', '.join(sorted(unknown))}")

    work = Path(tempfile.mkdtemp(prefix="bench-", dir=build))
    rows, memory, startup_times, extras = [], {}, None, []
    try:
        if "scan" in parts:
            rows = scan_pairs(build, lambda dpi: args.runs_1200 if dpi >= 1200 else args.runs, work)
            memory["bench_scan"] = bench_scan_memory(build, work)
        if "pages" in parts:
            result = guarded("real pages", lambda: run_real_pages(build, work, args.runs))
            extras.append((real_pages_targets(result), real_pages_section(result), result))
        if "text" in parts:
            result = guarded("searchable PDFs", lambda: run_searchable_pdf(build, work / "text"))
            extras.append((searchable_pdf_targets(result), searchable_pdf_section(result), result))
        if "turn" in parts:
            result = guarded("page turn", lambda: run_page_turn(build, work / "turn"))
            extras.append((page_turn_targets(result), page_turn_section(result), result))
        if "items" in parts:
            result = guarded("glass items", lambda: run_glass_items(build, work))
            extras.append((glass_items_targets(result), glass_items_section(result), result))
        if parts & {"window", "path", "batches", "repeats"}:
            h = harness_module()
            try:
                session = h.session()
                if "window" in parts:
                    memory["window"] = guarded("window memory", lambda: window_memory(h, session, build, work))
                    startup_times = guarded("start-up", lambda: startup(session, build, work, args.startup_runs))
                if "path" in parts:
                    result = guarded("window path",
                                     lambda: run_window_path(build, work / "path", args.path_runs, session=session))
                    extras.append((window_path_targets(result), window_path_section(result), result))
                if "batches" in parts:
                    result = guarded("long batches", lambda: run_long_batches(h, session, build, work))
                    extras.append((long_batches_targets(result), long_batches_section(result), result))
                if "repeats" in parts:
                    result = guarded("repeated scans", lambda: run_repeated_scans(h, session, build, work))
                    extras.append((repeated_scans_targets(result), repeated_scans_section(result), result))
            finally:
                h.stop_session()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    finished = datetime.datetime.now(datetime.timezone.utc)
    text = report(rows, memory, startup_times, started, finished,
                  (f"{load_before:.2f}", f"{os.getloadavg()[0]:.2f}"), [(t, sec) for t, sec, _ in extras])
    print(text)
    if args.json:
        args.json.write_text(json.dumps({"scan": rows, "memory": memory, "startup": startup_times,
                                         "more": [r for _, _, r in extras]}, indent=1,
                                        default=str))
    if args.write:
        write_results(args.write, text)


if __name__ == "__main__":
    main()
