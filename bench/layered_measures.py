"""The tools and measures of the layered-pages benchmark: scanning a page
through the window's path, what pdfimages lists, OCRmyPDF -O3 and DjVu
beside ours, the three renderers, tesseract, and the differences, PSNR,
colour and times the rows are held to."""

import json
import math
import os
import re
import statistics
import subprocess
import time
from pathlib import Path

from program_cost import bench_scan_program, clean_env
from real_pages import pnm_config

import searchable_pdf
from searchable_pdf import qpdf_check

DPI = 300
PHOTO_INSET = 8
# Pixels taken off each side of a stroke: its blurred edge is a pixel or two
# at 300 dpi, and the blue line's stems are about ten wide.
CORE_ERODE = 2
DJVU_THRESHOLD = 140  # grey level: ink (about 30) and paper (about 245) either side
LAYER_RUNS = 3
OCR_RUNS = 3
TESSERACT_ENV = {"OMP_THREAD_LIMIT": "1"}


def run(argv, timeout=900, env=None):
    done = subprocess.run(argv, capture_output=True, text=True, timeout=timeout, env=env or clean_env())
    if done.returncode != 0:
        raise RuntimeError(f"{Path(argv[0]).name} failed ({done.returncode}): {done.stderr.strip()[-300:]}")
    return done


def scan(build, work, source, language, one_picture):
    folder = searchable_pdf.fresh(work / ("one-picture" if one_picture else "default"))
    env = clean_env({"SANE_CONFIG_DIR": str(pnm_config(work))})
    argv = [str(bench_scan_program(build)), "-d", "pnm:0", "--filename", str(source), "--resolution", str(DPI),
            "--format", "pdf", "--text", language, *(["--one-picture"] if one_picture else []), str(folder)]
    done = run(argv, env=env)
    files = [Path(f) for f in done.stdout.splitlines() if f]
    named = re.search(r"^bench-page: .* named=([\d.e-]+)", done.stderr, re.M)
    return {"pdf": files[0], "size": files[0].stat().st_size, "check": qpdf_check(files[0]),
            "named": float(named.group(1)) if named else None}


def pdfimages_list(pdf):
    """The images pdfimages lists: (type, encoding, width, height, colour)."""
    rows = []
    for line in run(["pdfimages", "-list", str(pdf)]).stdout.splitlines()[2:]:
        f = line.split()
        if len(f) >= 9:
            rows.append((f[2], f[8], int(f[3]), int(f[4]), f[5]))
    return rows


def layers_shown(rows):
    """pdfimages' rows in a few words: how many of each type and coding."""
    counts = {}
    for kind, enc, w, h, colour in rows:
        name = f"{kind} {enc}" + ("" if kind == "stencil" else f" {colour}")
        counts[name] = counts.get(name, 0) + 1
    return ", ".join(f"{n}× {k}" for k, n in counts.items())


def layered(rows):
    return any(kind == "stencil" for kind, *_ in rows) or len(rows) > 1


def ocrmypdf_o3(png, out, language):
    started = time.monotonic()
    run(["ocrmypdf", "-O3", "-l", language, "--image-dpi", str(DPI), str(png), str(out)])
    return {"pdf": out, "size": out.stat().st_size, "seconds": time.monotonic() - started}


def djvu(source, work, photo):
    """c44 of the colour scan for a page with a photograph, cjb2 of its
    threshold for a text page; the DjVu drawn at full resolution."""
    from PIL import Image
    out = work / "page.djvu"
    if photo:
        run(["c44", "-dpi", str(DPI), str(source), str(out)])
        how = "c44 (colour wavelets, defaults)"
    else:
        with Image.open(source) as im:
            im.convert("L").point(lambda v: 0 if v < DJVU_THRESHOLD else 255).convert("1").save(work / "page.pbm")
        run(["cjb2", "-dpi", str(DPI), str(work / "page.pbm"), str(out)])
        how = f"cjb2 (lossless, of the scan at grey level {DJVU_THRESHOLD})"
    drawn = work / ("djvu.ppm" if photo else "djvu.pgm")
    run(["ddjvu", f"-format={'ppm' if photo else 'pgm'}", str(out), str(drawn)])
    return {"size": out.stat().st_size, "how": how, "drawn": drawn}


def draw_pdf(pdf, out_stem, dpi, grey=False, renderer="pdftoppm"):
    out = Path(f"{out_stem}.{'pgm' if grey else 'ppm'}")
    if renderer == "pdftoppm":
        run(["pdftoppm", "-r", str(dpi), *(["-gray"] if grey else []), "-singlefile", str(pdf), str(out_stem)])
    elif renderer == "mutool":
        run(["mutool", "draw", "-q", "-r", str(dpi), "-c", "gray" if grey else "rgb", "-o", str(out), str(pdf), "1"])
    else:
        run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", f"-sDEVICE={'pgmraw' if grey else 'ppmraw'}",
             f"-r{dpi}", f"-sOutputFile={out}", str(pdf)])
    return out


def tesseract_text(image, language):
    return run(["tesseract", str(image), "stdout", "-l", language], env=clean_env(TESSERACT_ENV)).stdout


# Measures


def mean_difference(a_path, b_path):
    from PIL import Image, ImageChops
    with Image.open(a_path) as a, Image.open(b_path) as b:
        a, b = a.convert("L"), b.convert("L")
        if a.size != b.size:
            b = b.resize(a.size)
        histogram = ImageChops.difference(a, b).histogram()
    return sum(i * n for i, n in enumerate(histogram)) / sum(histogram)


def psnr(a_image, b_path, box):
    from PIL import Image, ImageChops
    x, y, w, h = box
    crop = (x + PHOTO_INSET, y + PHOTO_INSET, x + w - PHOTO_INSET, y + h - PHOTO_INSET)
    with Image.open(b_path) as b:
        b = b.convert("RGB")
        if b.size != a_image.size:
            b = b.resize(a_image.size)
        histogram = ImageChops.difference(a_image.crop(crop), b.crop(crop)).histogram()
    squares = sum((i % 256) ** 2 * n for i, n in enumerate(histogram))
    mse = squares / sum(histogram)
    return 99.0 if mse == 0 else 10 * math.log10(255 ** 2 / mse)


def lab(rgb):
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb)
    xyz = (0.4124 * r + 0.3576 * g + 0.1805 * b, 0.2126 * r + 0.7152 * g + 0.0722 * b,
           0.0193 * r + 0.1192 * g + 0.9505 * b)
    white = (0.95047, 1.0, 1.08883)

    def f(t):
        return t ** (1 / 3) if t > (6 / 29) ** 3 else t / (3 * (6 / 29) ** 2) + 4 / 29
    fx, fy, fz = (f(v / w) for v, w in zip(xyz, white))
    return 116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)


def core_colour(image, cores):
    from PIL import ImageStat
    return tuple(ImageStat.Stat(image.convert("RGB"), cores).mean)


def delta_e(a, b):
    return math.dist(lab(a), lab(b))


def cores_of(strokes):
    from PIL import ImageFilter
    return {name: mask.point(lambda v: 255 if v > 128 else 0).filter(ImageFilter.MinFilter(2 * CORE_ERODE + 1))
            for name, mask in strokes.items()}


def processor():
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            return line.partition(":")[2].strip()
    return "unknown processor"


def one_core():
    cpus = sorted(os.sched_getaffinity(0))
    return str(cpus[-1])


def layering_time(build, source, core):
    program = build / "bin" / "korvi-scan-bench-layers"
    rows = [json.loads(line) for line in run(["taskset", "-c", core, str(program), str(source), str(DPI),
                                               str(LAYER_RUNS)]).stdout.splitlines()]
    return statistics.median(r["split_seconds"] + r["draw_seconds"] for r in rows), rows[-1]


def recognition_time(build, png, language, core):
    program = build / "bin" / "korvi-scan-bench-ocr"
    env = clean_env({"QT_QPA_PLATFORM": "offscreen"})
    rows = [json.loads(line) for line in run(["taskset", "-c", core, str(program), str(png), str(DPI), language,
                                               str(OCR_RUNS)], env=env).stdout.splitlines()]
    if not all(r["ok"] for r in rows):
        raise RuntimeError(f"recognition failed: {[r['error'] for r in rows if not r['ok']]}")
    # The first reading starts the helper: the kept helper's readings count.
    return statistics.median(r["seconds"] for r in rows[1:])
