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
import hashlib
import random
import re
import statistics
import subprocess
import time
from pathlib import Path

from program_cost import clean_env, log
from scan_pairs import measure_pair

PAGE_PX = (2480, 3508)  # A4 at 300 dpi
DPI = 300
FORMATS = ["png", "jpeg"]
MODES = {"colour": "page.ppm", "grey": "page.pgm"}
TIME_LIMIT = {"png": 0.8, "jpeg": 1.0}
PNG_SIZE_LIMIT = 1.0
JPEG_RUNS_FACTOR = 3
SEED = b"korvi-scan real page 1"

PHOTO_PACKAGE = "mate-backgrounds"
PHOTO_DIR = Path("/usr/share/backgrounds/mate/nature")
# A close-up with sharp detail against soft background: both ends of what a
# photo costs an encoder. The others stand in if a later package drops it.
PHOTOS = ["LadyBird.jpg", "Garden.jpg", "YellowFlower.jpg", "TwoWings.jpg"]
FONT_DIR = Path("/usr/share/fonts/truetype/dejavu")
TEXTS = [Path("/usr/share/common-licenses") / n for n in ("GPL-3", "GPL-2", "LGPL-2.1", "Apache-2.0")]

MARGIN = 280
INK = (28, 28, 32)
PAPER = (246, 243, 235)
BLUR_RADIUS = 0.8
NOISE_SIGMA = {"colour": 2.2, "grey": 1.8}


def find_photograph():
    for name in PHOTOS:
        if (PHOTO_DIR / name).is_file():
            return PHOTO_DIR / name
    return None


def font(name, size):
    from PIL import ImageFont
    try:
        return ImageFont.truetype(str(FONT_DIR / name), size)
    except OSError:
        log(f"real page: {FONT_DIR / name} is missing (package fonts-dejavu-core); using PIL's bitmap font")
        return ImageFont.load_default()


def paragraphs():
    for path in TEXTS:
        try:
            text = path.read_text(errors="replace")
        except OSError:
            continue
        blocks = [" ".join(b.split()) for b in re.split(r"\n\s*\n", text)]
        # Headings and one-line notices are too short to set as body text.
        blocks = [b for b in blocks if len(b) > 200]
        if blocks:
            return blocks
    log("real page: no licence text under /usr/share/common-licenses; setting generated words")
    rng = random.Random(SEED)
    words = ["scanner", "page", "light", "paper", "line", "image", "colour", "grey", "file", "noise"]
    return [" ".join(rng.choice(words) for _ in range(90)) for _ in range(20)]


def wrap(draw, text, face, width):
    lines, line = [], ""
    for word in text.split():
        trial = f"{line} {word}".strip()
        if line and draw.textlength(trial, font=face) > width:
            lines.append(line)
            line = word
        else:
            line = trial
    if line:
        lines.append(line)
    return lines


def gaussian_noise(size, mode, sigma, stream):
    """Gaussian noise around 128 from a fixed seed: SHAKE output as uniform bytes,
    mapped through the normal distribution's inverse. Unlike a repeated tile, it
    never repeats across the page, so an encoder cannot find it twice."""
    from PIL import Image
    channels = len(mode)
    uniform = hashlib.shake_256(SEED + stream).digest(size[0] * size[1] * channels)
    normal = statistics.NormalDist(128, sigma)
    table = [max(0, min(255, round(normal.inv_cdf((u + 0.5) / 256)))) for u in range(256)]
    return Image.frombytes(mode, size, uniform).point(table * channels)


def paper(size):
    """The sheet: a warm tint with gentle unevenness of a few levels, as light
    falls off across a scanner's glass."""
    from PIL import Image
    rng = random.Random(SEED)
    coarse = Image.new("RGB", (9, 12))
    coarse.putdata([tuple(max(0, min(255, c + d)) for c in PAPER) for d in
                    (rng.randint(-3, 3) for _ in range(9 * 12))])
    return coarse.resize(size, Image.BICUBIC)


def lay_out(photo_path):
    from PIL import Image, ImageDraw
    page = paper(PAGE_PX)
    draw = ImageDraw.Draw(page)
    width = PAGE_PX[0] - 2 * MARGIN
    body, heading, caption = font("DejaVuSerif.ttf", 42), font("DejaVuSans-Bold.ttf", 62), \
        font("DejaVuSans-Oblique.ttf", 34)
    body_line = 58
    bottom = PAGE_PX[1] - 320
    texts = iter(paragraphs())

    y = 300
    draw.text((MARGIN, y), "Terms and Conditions", font=heading, fill=INK)
    y += 130

    def set_paragraphs(y, until):
        for text in texts:
            lines = wrap(draw, text, body, width)
            if y + body_line > until:
                return y
            for line in lines:
                if y + body_line > until:
                    return y
                draw.text((MARGIN, y), line, font=body, fill=INK)
                y += body_line
            y += body_line // 2
        return y

    y = set_paragraphs(y, 1050)
    y += 40
    if photo_path:
        with Image.open(photo_path) as photo:
            photo = photo.convert("RGB")
            height = round(width * photo.height / photo.width)
            page.paste(photo.resize((width, height), Image.LANCZOS), (MARGIN, y))
        y += height + 20
        draw.text((MARGIN, y), f"Figure 1. {photo_path.stem}", font=caption, fill=INK)
        y += 90
    set_paragraphs(y, bottom)
    draw.text((PAGE_PX[0] // 2 - 20, PAGE_PX[1] - 220), "3", font=body, fill=INK)
    return page


def make_page(work):
    """Writes page.ppm and page.pgm into work; returns what went into them."""
    from PIL import ImageChops, ImageFilter
    started = time.monotonic()
    photo = find_photograph()
    if photo is None:
        log(f"real page: no photograph under {PHOTO_DIR} (package {PHOTO_PACKAGE}); the page has text only")
    optics = lay_out(photo).filter(ImageFilter.GaussianBlur(BLUR_RADIUS))
    colour = ImageChops.add(optics, gaussian_noise(PAGE_PX, "RGB", NOISE_SIGMA["colour"], b"rgb"), 1.0, -128)
    colour.save(work / MODES["colour"])
    grey = ImageChops.add(optics.convert("L"), gaussian_noise(PAGE_PX, "L", NOISE_SIGMA["grey"], b"l"), 1.0, -128)
    grey.save(work / MODES["grey"])
    return {"photo": str(photo) if photo else None, "pixels": list(PAGE_PX),
            "made_seconds": time.monotonic() - started}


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
    bench_scan = build / "bench" / "korvi-scan-bench-scan"
    work.mkdir(parents=True, exist_ok=True)
    try:
        page = make_page(work)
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
    import tempfile
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--keep", action="store_true", help="keep the work folder (the page, the config)")
    args = parser.parse_args()
    build = args.build.resolve()
    work = Path(tempfile.mkdtemp(prefix="bench-pages-", dir=build))
    try:
        result = run_real_pages(build, work, args.runs)
    finally:
        if args.keep:
            log(f"work folder kept: {work}")
        else:
            import shutil
            shutil.rmtree(work, ignore_errors=True)
    print("\n".join(["| Target | Measured | Result |", "|---|---|---|", *real_pages_targets(result), "",
                     *real_pages_section(result)]))


if __name__ == "__main__":
    main()
