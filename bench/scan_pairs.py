"""Scan to file, ours against scanimage: the same scans by both programs,
taking turns run by run, and the memory of our windowless driver."""

import os
import re
import subprocess

from program_cost import bench_scan_program, clean_env, image_size, log, median, timed

FORMATS = ["png", "jpeg", "tiff", "pdf"]
RESOLUTIONS = [300, 600, 1200]
MODES = {
    "colour": ["--mode", "Color", "--depth", "8"],
    "line art": ["--mode", "Gray", "--depth", "1"],
}
AREA_MM = 200
PICTURE = "Color pattern"


def our_formats(bench_scan):
    out = subprocess.run([str(bench_scan), "--list-formats"], capture_output=True, text=True, check=True).stdout
    return set(out.split())


def scanimage_formats(env):
    # -h without -d would open the default device; -d names the virtual one.
    out = subprocess.run(["scanimage", "-d", "test:0", "--help"], env=env, capture_output=True, text=True).stdout
    m = re.search(r"--format=(\S+)", out)
    return set(m.group(1).split("|")) if m else set()


def scan_pairs(build, runs_for, work):
    bench_scan = bench_scan_program(build)
    env = clean_env()
    ours_can = our_formats(bench_scan)
    theirs_can = scanimage_formats(env)
    log(f"formats: ours {sorted(ours_can)}, scanimage {sorted(theirs_can)}")
    ours_dir = work / "ours"
    theirs_dir = work / "scanimage"
    for d in (ours_dir, theirs_dir):
        d.mkdir(parents=True, exist_ok=True)

    rows = []
    for fmt in FORMATS:
        for mode, mode_args in MODES.items():
            for dpi in RESOLUTIONS:
                row = {"format": fmt, "mode": mode, "dpi": dpi}
                rows.append(row)
                if fmt == "jpeg" and mode == "line art":
                    row["skip"] = "n/a (no 1-bit JPEG; ours writes PNG)"
                    continue
                if fmt not in ours_can:
                    row["skip"] = "skipped (this build writes no " + fmt.upper() + ")"
                    continue
                if fmt not in theirs_can:
                    row["skip"] = "n/a (scanimage has no " + fmt + ")"
                    continue
                common = [*mode_args, "--resolution", str(dpi), "--test-picture", PICTURE,
                          "-x", str(AREA_MM), "-y", str(AREA_MM)]
                ours = [str(bench_scan), "-d", "test:0", *common, "--format", fmt, str(ours_dir)]
                theirs = ["scanimage", "-d", "test:0", *common, f"--format={fmt}",
                          "-o", str(theirs_dir / f"scan.{fmt}")]
                try:
                    row.update(measure_pair(ours, theirs, env, ours_dir, theirs_dir, runs_for(dpi)))
                except RuntimeError as e:
                    row["skip"] = "failed: " + " ".join(str(e).split())[:300]
                    row["error"] = True
                    log(f"{fmt:5} {mode:8} {dpi:5} dpi: {row['skip']}")
                    continue
                log(f"{fmt:5} {mode:8} {dpi:5} dpi: ours {row['ours_wall']:.3f} s, "
                    f"scanimage {row['theirs_wall']:.3f} s, ratio {row['wall_ratio']:.2f}")
    return rows


def measure_pair(ours, theirs, env, ours_dir, theirs_dir, runs):
    results = {"ours": [], "theirs": []}
    in_process = []
    to_file = []
    hwm_growth = []
    dims = {}
    for i in range(runs):
        order = [("ours", ours, ours_dir), ("theirs", theirs, theirs_dir)]
        if i % 2:
            order.reverse()
        for who, argv, folder in order:
            os.sync()  # the previous run's dirty pages must not be written back during this one
            run, files = timed(argv, env, folder)
            if run.status != 0 or run.size is None:
                raise RuntimeError(f"{argv} failed ({run.status}): {run.stderr}")
            results[who].append(run)
            if who == "ours":
                m = re.search(r"rss_before_kb=(\d+) hwm_before_kb=(\d+) hwm_scan_kb=(\d+) peak_reset=1 "
                              r"scan_seconds=([\d.e-]+) saved_seconds=([\d.e-]+)", run.stderr)
                if m:
                    in_process.append(float(m.group(4)))
                    to_file.append(float(m.group(5)))
                    hwm_growth.append(int(m.group(3)) - int(m.group(1)))
            if i == 0:
                dims[who] = image_size(files[0])
            for f in files:
                f.unlink()
    row = {"runs": runs}
    for who in ("ours", "theirs"):
        rs = results[who]
        row[f"{who}_wall"] = median([r.wall for r in rs])
        row[f"{who}_cpu"] = median([r.cpu for r in rs])
        row[f"{who}_peak_kb"] = median([r.peak_kb for r in rs])
        row[f"{who}_size"] = median([r.size for r in rs])
        walls = [r.wall for r in rs]
        row[f"{who}_spread"] = (max(walls) - min(walls)) / median(walls)
    row["ours_in_process"] = median(in_process)
    row["ours_to_file"] = median(to_file)
    row["ours_scan_growth_kb"] = max(hwm_growth) if hwm_growth else None
    row["wall_ratio"] = row["ours_wall"] / row["theirs_wall"]
    row["cpu_ratio"] = row["ours_cpu"] / row["theirs_cpu"] if row["theirs_cpu"] > 0 else None
    row["size_ratio"] = row["ours_size"] / row["theirs_size"]
    if dims.get("ours") and dims.get("theirs") and dims["ours"] != dims["theirs"]:
        row["note"] = f"image sizes differ: ours {dims['ours']}, scanimage {dims['theirs']}"
    return row



def bench_scan_memory(build, work):
    """The same measure on the windowless driver of the same scan code."""
    bench_scan = bench_scan_program(build)
    folder = work / "bench-memory"
    folder.mkdir(parents=True, exist_ok=True)
    run, files = timed([str(bench_scan), "-d", "test:0", *MODES["colour"], "--resolution", "1200",
                        "--test-picture", PICTURE, "-x", str(AREA_MM), "-y", str(AREA_MM), "--format", "png",
                        str(folder)], clean_env(), folder)
    for f in files:
        f.unlink()
    m = re.search(r"rss_before_kb=(\d+) hwm_before_kb=(\d+) hwm_scan_kb=(\d+)", run.stderr)
    if run.status != 0 or not m:
        raise RuntimeError(f"korvi-scan-bench-scan failed: {run.stderr}")
    return {"idle_rss_kb": int(m.group(1)), "scan_hwm_kb": int(m.group(3))}

