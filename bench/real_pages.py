"""A real page, ours against scanimage.

The flat test picture flatters lossless formats: a page of printed text and a
photograph, with the tint, blur and sensor noise of a scanner, costs an encoder
far more. The benchmark lays out such a page itself, A4 at 300 dpi (2480 x 3508
pixels), from files already on the machine: paragraphs of a licence text from
/usr/share/common-licenses set in DejaVu, a photograph from the mate-backgrounds
package, then a touch of optical blur, a warm uneven paper tint and gaussian
sensor noise drawn from a fixed seed, so every run scans the same pixels. It
writes the page as a colour PPM and a grey PGM (the grey one with noise of its
own, as a grey scan has) into the work folder and nowhere else.

SANE's pnm backend then presents each file as a scanner, through a configuration
folder made for the run whose dll.conf names only pnm. korvi-scan-bench-scan
(the window's scan-to-file code) and scanimage scan the same device and file,
taking turns run by run, in colour and in grey, to PNG and to JPEG; the pnm
backend's resolution is only a label (the image is the file), set to 300 dpi for
both so that the files carry the same density. One more scan by each program
per case, outside the timing, is opened and compared with the source: every
pixel of a PNG, block means of a JPEG; ours is also checked on the colour page
delivered as three frames (the backend sends green, blue, red) and at a height
unknown until the end of the page.

The page needs the packages mate-backgrounds (the photograph) and
fonts-dejavu-core; without the photograph the page is text only and the
report says so. Half of the CPU time of a JPEG scan of this page, for both
programs alike, is the pnm backend's own reading of the file.
"""

import argparse
import subprocess
from pathlib import Path

from part_alone import run_part_alone
from program_cost import bench_scan_program, clean_env, log
from scan_pairs import measure_pair
from scanned_page import PHOTO_PACKAGE, make_page

DPI = 300
FORMATS = ["png", "jpeg"]
MODES = {"colour": "page.ppm", "grey": "page.pgm"}
TIME_LIMIT = {"png": 0.8, "jpeg": 1.0}
PNG_SIZE_LIMIT = 1.0
JPEG_RUNS_FACTOR = 3
def pnm_config(work):
    conf = work / "sane-pnm"
    conf.mkdir(parents=True, exist_ok=True)
    (conf / "dll.conf").write_text("pnm\n")
    return conf


FRAME_VARIANTS = {"three frames (green, blue, red)": "--three-pass",
                  "height unknown until the end (hand scanner)": "--hand-scanner"}

# Points on text, on the photograph and on bare paper, in fractions of the page.
SAMPLES = [(0.12, 0.09), (0.5, 0.1), (0.3, 0.2), (0.2, 0.35), (0.5, 0.4), (0.8, 0.45), (0.6, 0.5),
           (0.3, 0.6), (0.7, 0.75), (0.5, 0.9), (0.95, 0.97), (0.02, 0.02)]
BLOCK = 16


def pixel_check(output, source, fmt):
    """Does the file hold the source's frame? Same size, 8-bit RGB for a PPM and
    8-bit grey for a PGM, and the same pixels: every one for PNG; for JPEG the
    means of small blocks on text, photograph and paper, which lossy coding
    keeps within a few levels."""
    from PIL import Image, ImageChops, ImageStat
    with Image.open(source) as src, Image.open(output) as out:
        if out.mode != src.mode:
            return f"mode {out.mode}, source {src.mode}"
        if out.size != src.size:
            return f"size {out.size}, source {src.size}"
        if fmt == "png":
            differ = ImageChops.difference(out, src).getbbox()
            if differ:
                x, y = differ[:2]
                return f"pixels differ from ({x}, {y}) on: {out.getpixel((x, y))}, source {src.getpixel((x, y))}"
            return "ok"
        worst = 0.0
        for fx, fy in SAMPLES:
            x, y = int(fx * (src.width - BLOCK)), int(fy * (src.height - BLOCK))
            box = (x, y, x + BLOCK, y + BLOCK)
            a, b = ImageStat.Stat(out.crop(box)).mean, ImageStat.Stat(src.crop(box)).mean
            worst = max(worst, max(abs(p - q) for p, q in zip(a, b)))
        if worst > 6:
            return f"{BLOCK}×{BLOCK} block means differ by up to {worst:.1f} levels"
    return f"ok (block means within {worst:.1f})"


def run_real_pages(build: Path, work: Path, runs: int = 9) -> dict:
    bench_scan = bench_scan_program(build)
    work.mkdir(parents=True, exist_ok=True)
    try:
        page = make_page(work / MODES["colour"], work / MODES["grey"])
    except Exception as e:
        return {"error": f"making the page failed: {type(e).__name__}: {e}"}
    log(f"real page: {page['pixels'][0]}×{page['pixels'][1]} made in {page['made_seconds']:.1f} s, "
        f"photograph {page['photo']}")
    env = clean_env({"SANE_CONFIG_DIR": str(pnm_config(work))})
    ours_dir, theirs_dir, check_dir = work / "ours", work / "scanimage", work / "check"
    for d in (ours_dir, theirs_dir, check_dir):
        d.mkdir(parents=True, exist_ok=True)

    cases = []
    for mode, file_name in MODES.items():
        source = work / file_name
        device = ["-d", "pnm:0", "--filename", str(source), "--resolution", str(DPI)]
        for fmt in FORMATS:
            case = {"mode": mode, "format": fmt}
            cases.append(case)
            ours = [str(bench_scan), *device, "--format", fmt, str(ours_dir)]
            theirs = ["scanimage", *device, f"--format={fmt}", "-o", str(theirs_dir / f"scan.{fmt}")]
            try:
                # A JPEG scan of this page is over in tens of milliseconds: more
                # turns keep the median steady.
                case.update(measure_pair(ours, theirs, env, ours_dir, theirs_dir,
                                         runs * JPEG_RUNS_FACTOR if fmt == "jpeg" else runs))
                case["pixels"] = check_output(ours[:-1] + [str(check_dir)], env, check_dir, source, fmt)
                case["theirs_pixels"] = check_output(theirs[:-1] + [str(check_dir / f"scan.{fmt}")], env,
                                                     check_dir, source, fmt)
            except Exception as e:
                case["error"] = " ".join(str(e).split())[:300]
                log(f"real page {mode} {fmt}: {case['error']}")
                continue
            log(f"real page {mode:6} {fmt:4}: ours {case['ours_wall']:.3f} s {case['ours_size']} B, "
                f"scanimage {case['theirs_wall']:.3f} s {case['theirs_size']} B, time {case['wall_ratio']:.2f}×, "
                f"size {case['size_ratio']:.3f}×, pixels {case['pixels']}")
    # The same colour page as the backend's other deliveries: three frames, one
    # per colour and out of order, and a page whose height is unknown until its end.
    frames = {}
    colour = ["-d", "pnm:0", "--filename", str(work / MODES["colour"]), "--resolution", str(DPI)]
    for name, option in FRAME_VARIANTS.items():
        try:
            frames[name] = check_output([str(bench_scan), *colour, option, "yes", "--format", "png", str(check_dir)],
                                        env, check_dir, work / MODES["colour"], "png")
        except Exception as e:
            frames[name] = f"failed: {type(e).__name__}: {e}"
        log(f"real page, {name}: {frames[name]}")
    return {"page": page, "runs": runs, "cases": cases, "frames": frames}


def check_output(argv, env, folder, source, fmt):
    """One more scan, outside the timing, whose file is opened and compared."""
    for entry in folder.iterdir():
        entry.unlink()
    run = subprocess.run(argv, env=env, capture_output=True, text=True, cwd=folder)
    files = [f for f in folder.iterdir() if not f.name.endswith(".part")]
    if run.returncode != 0 or len(files) != 1:
        return f"scan failed ({run.returncode}): {run.stderr.strip()[:200]}"
    result = pixel_check(files[0], source, fmt)
    files[0].unlink()
    return result


def case_verdict(case):
    if "error" in case:
        return False
    ok = case["wall_ratio"] <= TIME_LIMIT[case["format"]]
    if case["format"] == "png":
        ok = ok and case["size_ratio"] <= PNG_SIZE_LIMIT
    return ok and case["pixels"].startswith("ok")


def verdict(ok):
    return "PASS" if ok else "FAIL"


def real_pages_targets(result):
    lines = []
    for mode in MODES:
        for fmt in FORMATS:
            name = (f"Real A4 page, {mode}, 300 dpi, {fmt.upper()}: time ≤ {TIME_LIMIT[fmt]}× scanimage's"
                    + (f", size ≤ {PNG_SIZE_LIMIT}×" if fmt == "png" else ""))
            if "error" in result:
                lines.append(f"| {name} | not measured: {result['error']} | FAIL |")
                continue
            case = next(c for c in result["cases"] if c["mode"] == mode and c["format"] == fmt)
            if "error" in case:
                lines.append(f"| {name} | failed to run: {case['error']} | FAIL |")
                continue
            measured = f"time {case['wall_ratio']:.2f}× (ours with its flush to disk before naming)"
            if fmt == "png":
                measured += f", size {case['size_ratio']:.3f}×"
            if not case["pixels"].startswith("ok"):
                measured += f"; wrong image: {case['pixels']}"
            lines.append(f"| {name} | {measured} | {verdict(case_verdict(case))} |")
    if "error" not in result:
        checks = {f"{c['mode']} {c['format'].upper()}": c.get("pixels", c.get("error", "not run"))
                  for c in result["cases"]}
        checks.update(result.get("frames", {}))
        wrong = [f"{name}: {outcome}" for name, outcome in checks.items() if not outcome.startswith("ok")]
        lines.append("| Real page: our files hold the source's pixels (PGM → 8-bit grey, PPM → RGB; also from three "
                     f"frames and from a page of unknown height) | {'; '.join(wrong) or f'{len(checks)} of {len(checks)} files match'} | "
                     f"{verdict(not wrong)} |")
    return lines


def fmt_mib(n):
    return f"{n / (1 << 20):.2f} MiB"


def real_pages_section(result):
    lines = ["### Real page: text, a photograph and scanner noise (A4, 300 dpi, SANE pnm backend)", ""]
    if "error" in result:
        return lines + [f"Not measured: {result['error']}"]
    page = result["page"]
    lines += [f"A {page['pixels'][0]}×{page['pixels'][1]} page made by the benchmark (licence text in DejaVu, "
              f"{'a photograph from ' + PHOTO_PACKAGE if page['photo'] else 'no photograph: ' + PHOTO_PACKAGE + ' is not installed'}, "
              f"blur, paper tint, gaussian noise from a fixed seed), served as a PPM and a PGM by SANE's pnm backend; "
              f"korvi-scan-bench-scan and scanimage take turns ({result['runs']} runs each for PNG, "
              f"{result['runs'] * JPEG_RUNS_FACTOR} for JPEG), medians. Ours flushes each file to disk "
              f"before giving it its name (fdatasync, then the folder's fsync); scanimage writes without a flush, "
              f"so every time of ours below includes work that scanimage's leaves to the kernel.", "",
              "| Mode | Format | Wall ours (s) | Wall scanimage (s) | Wall ratio | CPU ours (s) | CPU scanimage (s) | "
              "Size ours | Size scanimage | Size ratio | Our image | scanimage's image | Target |",
              "|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
    notes = []
    for case in result["cases"]:
        head = f"| {case['mode']} | {case['format'].upper()} |"
        if "error" in case:
            lines.append(head + f" failed: {case['error']} |" + " |" * 10)
            continue
        lines.append(head + f" {case['ours_wall']:.3f} | {case['theirs_wall']:.3f} | {case['wall_ratio']:.2f}× | "
                     f"{case['ours_cpu']:.3f} | {case['theirs_cpu']:.3f} | {fmt_mib(case['ours_size'])} | "
                     f"{fmt_mib(case['theirs_size'])} | {case['size_ratio']:.3f}× | {case['pixels']} | {case['theirs_pixels']} | "
                     f"{verdict(case_verdict(case))} |")
        if "note" in case:
            notes.append(f"{case['mode']} {case['format'].upper()}: {case['note']}")
        if max(case["ours_spread"], case["theirs_spread"]) > 0.5:
            notes.append(f"{case['mode']} {case['format'].upper()}: run-to-run spread {case['ours_spread']:.0%} "
                         f"(ours) / {case['theirs_spread']:.0%} (scanimage) of the median")
    for name, outcome in result.get("frames", {}).items():
        notes.append(f"The colour page delivered as {name}, ours to PNG: {outcome}.")
    notes.append("PNG: ours is zlib level 4 with the Sub, Up and Average filters chosen line by line; scanimage's "
                 "is libpng's default, level 6 with all five filters.")
    notes.append("JPEG: both at quality 75 through the same libjpeg; the size is not a target.")
    notes.append("The pnm backend's resolution is a label only: the image is the file, whatever the setting.")
    if page["photo"]:
        notes.append(f"Photograph: {page['photo']}.")
    return lines + [""] + [f"- {n}" for n in notes]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--keep", action="store_true", help="keep the work folder (the page, the config)")
    args = parser.parse_args()
    run_part_alone(args.build, "bench-pages-", lambda build, work: run_real_pages(build, work, args.runs),
                   real_pages_targets, real_pages_section, args.keep)


if __name__ == "__main__":
    main()
