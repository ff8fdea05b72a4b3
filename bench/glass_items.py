"""The finding of what lies on the glass after a preview: korvi-scan-bench-items
(bench/find_items.cpp) times findGlassItems in its own process on made
previews of the whole bed at 75 dpi (an empty lid, a till receipt, three
photographs one turned, a full A4 sheet; white lid, sensor noise), many runs
each, wall and thread CPU time, median.

Beside it, what a person would script instead: PIL's difference from a white
page and its bounding box (ImageChops.difference(...).getbbox(), the usual
"trim the white border" recipe), on the same previews saved as PPM, timed the
same way in this process. It finds one box around everything, the lid's noise
included, so its box is printed too: the point of the comparison is the time.
"""

import json
import statistics
import subprocess
import time
from pathlib import Path

from program_cost import log

TARGET_MS = 50
DPI = 75
VERDICTS = ["nothing found", "items", "covers the bed", "unsure"]


def pil_trim(path, runs):
    from PIL import Image, ImageChops
    with Image.open(path) as im:
        im.load()
        times, box = [], None
        for _ in range(runs):
            start = time.perf_counter()
            grey = im.convert("L")
            box = ImageChops.difference(grey, Image.new("L", grey.size, 255)).point(
                lambda v: 255 if v > 40 else 0).getbbox()
            times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times), box


def run_glass_items(build, work, runs=51):
    out = Path(work) / "glass"
    out.mkdir(parents=True, exist_ok=True)
    program = Path(build) / "bench" / "korvi-scan-bench-items"
    done = subprocess.run([str(program), "--runs", str(runs), "--dpi", str(DPI), "--write-preview", str(out)],
                          capture_output=True, text=True, check=True)
    cases = [json.loads(line) for line in done.stdout.splitlines() if line.strip()]
    for case in cases:
        case["pil_median_ms"], case["pil_box"] = pil_trim(out / f"{case['glass']}.ppm", max(5, runs // 5))
        log(f"glass items: {case['glass']}: {case['median_ms']:.2f} ms, PIL trim {case['pil_median_ms']:.2f} ms")
    return {"cases": cases}


def glass_items_targets(result):
    name = f"Finding what lies on the glass: ≤ {TARGET_MS} ms on a {DPI} dpi preview of the whole bed"
    if "error" in result:
        return [f"| {name} | not measured: {result['error']} | — |"]
    worst = max(c["median_ms"] for c in result["cases"])
    return [f"| {name} | {worst:.1f} ms (slowest glass, median) | {'PASS' if worst <= TARGET_MS else 'FAIL'} |"]


def glass_items_section(result):
    lines = [f"### Finding what lies on the glass: {DPI} dpi previews of a 216×297 mm bed", ""]
    if "error" in result:
        return lines + [f"Not measured: {result['error']}"]
    lines += ["| Glass | Preview | Found | Median ms (wall) | Median ms (CPU) | Slowest ms | PIL trim ms |",
              "|---|---|---|---|---|---|---|"]
    for c in result["cases"]:
        found = VERDICTS[c["verdict"]] + (f" ({c['items']})" if c["items"] else "")
        lines.append(f"| {c['glass']} | {c['width']}×{c['height']} | {found} | {c['median_ms']:.2f} | "
                     f"{c['cpu_median_ms']:.2f} | {c['max_ms']:.2f} | {c['pil_median_ms']:.2f} |")
    return lines


def main():
    import argparse
    import shutil
    import tempfile
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--runs", type=int, default=51)
    args = parser.parse_args()
    work = Path(tempfile.mkdtemp(prefix="bench-glass-"))
    try:
        result = run_glass_items(args.build.resolve(), work, args.runs)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("\n".join(glass_items_targets(result) + [""] + glass_items_section(result)))


if __name__ == "__main__":
    main()
