"""Memory of a batch written into one file: a page against fifty, and
scanimage's batch of fifty beside them, in one run.

korvi-scan-bench-scan runs the window's scan path (runScanJob with "one file
for all pages") on the virtual scanner, 300 dpi colour over 200×200 mm; the
batch is stopped as page 51 starts, since the virtual feeder holds only ten
(the flatbed scans on for as long as a batch asks). scanimage scans the same
fifty pages with --batch into fifty TIFF files, having no file of many pages.

    /usr/bin/python3 bench/one_file_memory.py [--build build] [--pages 50] [--write BENCHMARKS.md]
"""

import argparse
import datetime
import os
import re
import subprocess
import tempfile
import time
from pathlib import Path

from program_cost import bench_scan_program
from results_section import replace_section

ROOT = Path(__file__).resolve().parent.parent
SANE_TEST = ROOT / "tests" / "data" / "sane-test"
BEGIN = "<!-- one-file-memory:begin -->"
END = "<!-- one-file-memory:end -->"
SETTINGS = ["--mode", "Color", "--resolution", "300", "--test-picture", "Color pattern", "-x", "200", "-y", "200"]


def env():
    return {"PATH": "/usr/local/bin:/usr/bin:/bin", "LC_ALL": "C.UTF-8", "HOME": os.environ.get("HOME", "/tmp"),
            "SANE_CONFIG_DIR": str(SANE_TEST)}


def measured(argv, folder):
    """Peak RSS (time's %M, kB), the in-process figures if the program gives
    them, wall seconds, and what the folder holds afterwards."""
    for entry in folder.iterdir():
        entry.unlink()
    rss = folder.parent / "rss.txt"
    start = time.monotonic()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", str(rss), *argv], env=env(), cwd=folder,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, timeout=600)
    wall = time.monotonic() - start
    if proc.returncode != 0:
        raise SystemExit(f"{argv[0]} failed ({proc.returncode}): {proc.stderr}")
    inner = re.search(r"rss_before_kb=(\d+) hwm_before_kb=\d+ hwm_scan_kb=(\d+)", proc.stderr)
    return {
        "peak_kb": int(re.findall(r"^(\d+)$", rss.read_text(), re.M)[-1]),
        "before_kb": int(inner.group(1)) if inner else None,
        "scan_hwm_kb": int(inner.group(2)) if inner else None,
        "wall": wall,
        "files": sorted(folder.iterdir()),
    }


def pages_in(path):
    if path.suffix == ".pdf":
        out = subprocess.run(["pdfinfo", str(path)], capture_output=True, text=True, check=True).stdout
        return int(re.search(r"^Pages:\s+(\d+)", out, re.M).group(1))
    out = subprocess.run(["tiffinfo", str(path)], capture_output=True, text=True, check=True).stdout
    return out.count("TIFF Directory at offset")


def mb(kb):
    return f"{kb / 1024:.1f} MB"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=Path, default=ROOT / "build")
    parser.add_argument("--pages", type=int, default=50)
    parser.add_argument("--write", type=Path)
    args = parser.parse_args()
    ours = bench_scan_program(args.build.resolve())
    load_before = os.getloadavg()[0]
    rows, verdicts = [], []
    with tempfile.TemporaryDirectory(prefix="korvi-one-file-") as work:
        folder = Path(work) / "out"
        folder.mkdir()
        for fmt in ("pdf", "tiff"):
            one = measured([str(ours), "--format", fmt, *SETTINGS, "--one-file-of", "1", str(folder)], folder)
            many = measured([str(ours), "--format", fmt, *SETTINGS, "--one-file-of", str(args.pages), str(folder)],
                            folder)
            if len(many["files"]) != 1 or pages_in(many["files"][0]) != args.pages:
                raise SystemExit(f"{fmt}: expected one file of {args.pages} pages, got {many['files']}")
            size = many["files"][0].stat().st_size
            growth_one = one["scan_hwm_kb"] - one["before_kb"]
            growth_many = many["scan_hwm_kb"] - many["before_kb"]
            # Within the limit of one page: the fifty-page peak no higher than
            # the one-page peak, give or take a page-independent 1 MB.
            ok = many["peak_kb"] <= one["peak_kb"] + 1024
            verdicts.append(ok)
            rows.append(f"| {fmt.upper()} | 1 | {mb(one['peak_kb'])} | +{mb(growth_one)} | {one['wall']:.2f} s | — |")
            rows.append(f"| {fmt.upper()} | {args.pages} | {mb(many['peak_kb'])} | +{mb(growth_many)} | "
                        f"{many['wall']:.2f} s | {size / 2**20:.1f} MiB, {args.pages} pages |")
        theirs = measured(["scanimage", "-d", "test:0", *SETTINGS, "--format=tiff", "--batch=page-%d.tiff",
                           f"--batch-count={args.pages}"], folder)
        rows.append(f"| scanimage, TIFF, a file per page | {args.pages} | {mb(theirs['peak_kb'])} | — | "
                    f"{theirs['wall']:.2f} s | {len(theirs['files'])} files |")
    load_after = os.getloadavg()[0]
    when = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    text = (
        f"Produced by `/usr/bin/python3 bench/one_file_memory.py --write BENCHMARKS.md` on {when}; "
        f"load average before/after: {load_before:.2f} / {load_after:.2f}.\n\n"
        "Target: a batch into one file stays within the memory of one page: peak RSS of "
        f"{args.pages} pages ≤ peak RSS of 1 page + 1 MB, for each format: "
        f"**{'PASS' if all(verdicts) else 'FAIL'}**.\n\n"
        "| Output | Pages | Peak RSS (time %M) | Growth during the scan (VmHWM) | Wall | File |\n"
        "|---|---|---|---|---|---|\n" + "\n".join(rows) + "\n")
    print(text)
    if args.write:
        replace_section(args.write, BEGIN, END, "One file for all pages: memory", text)


if __name__ == "__main__":
    main()
