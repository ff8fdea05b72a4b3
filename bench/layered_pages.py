"""Layered PDF pages against one picture a page, OCRmyPDF -O3 and DjVu, in one run.

Six pages, each A4 at 300 dpi in colour: the bench's real page (text, a
photograph, noise; bench/scanned_page.py), the paper stack's German letter,
French notice and English form (tests/e2e/paper_pages.py), and a leaflet made
here (a red heading, a blue line, a photograph from mate-backgrounds, white
words on a teal band). Each is served as a PPM by SANE's pnm backend and
scanned by korvi-scan-bench-scan to a searchable PDF (`--text` in the page's
language), by default and with `--one-picture`. Beside them: OCRmyPDF -O3 on
the lossless scan (a PNG, as a person runs it after scanning) and a DjVu of
the scan (c44 for the pages with a photograph, cjb2 of the scan at a fixed
threshold for the text pages), and the layers alone (korvi-scan-bench-layers:
the split and its drawing, no text layer).

Measured against the limits:
- size: the letter ≤ 60 KB; a page with a photograph ≤ 0.40× our one-picture
  PDF of it;
- words: `tesseract` reading the PDF drawn at 300 dpi by pdftoppm, the share
  of the page's own words found, ≥ tesseract reading the lossless scan − 0.5
  point; the leaflet's white words on the band counted apart too;
- photographs: PSNR of the photograph's region (8 px inside its edges) drawn
  at 300 dpi by each of the three renderers, against the scan, ≥ our
  one-picture page's drawn by the same renderer − 0.5 dB;
- colour: the leaflet's heading and blue line, mean colour on the strokes'
  cores (the drawn strokes eroded by 2 px), CIE ΔE 1976 ≤ 10 from the scan's;
- renderers: pdftoppm, mutool draw and Ghostscript each draw the default page
  and the one-picture page in grey at 75 dpi; mean difference ≤ 3 levels;
- time: the split and drawing of the layers (korvi-scan-bench-layers) ≤ 20 %
  of recognising the page (korvi-scan-bench-ocr, a kept helper), both pinned
  to one core; the 10-page searchable batch of bench/searchable_pdf.py from
  the eSCL scanner, Scan to the last name, default ≤ 1.0× --one-picture.

    /usr/bin/python3 bench/layered_pages.py --build build-bench [--write BENCHMARKS.md]
"""

import argparse
import concurrent.futures
import datetime
import json
import math
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from program_cost import ROOT, bench_scan_program, clean_env, log
from real_pages import pnm_config
from results_section import replace_section
from scanned_page import real_page

sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import paper_look  # noqa: E402
import paper_pages  # noqa: E402

import searchable_pdf  # noqa: E402
from searchable_pdf import qpdf_check, share_found  # noqa: E402

BEGIN = "<!-- layered-pages:begin -->"
END = "<!-- layered-pages:end -->"
HEADING = "Layered pages: size, words, photographs, colour, renderers and time"

DPI = 300
TEXT_PAGE_LIMIT = 60_000  # bytes
PHOTO_RATIO_LIMIT = 0.40
WORDS_MARGIN = 0.005  # half a point of the share
PSNR_MARGIN = 0.5
DELTA_E_LIMIT = 10
RENDER_LIMIT = 3.0
RENDER_DPI = 75
TIME_SHARE_LIMIT = 0.20
BATCH_LIMIT = 1.0
PHOTO_INSET = 8
# Pixels taken off each side of a stroke: its blurred edge is a pixel or two
# at 300 dpi, and the blue line's stems are about ten wide.
CORE_ERODE = 2
DJVU_THRESHOLD = 140  # grey level: ink (about 30) and paper (about 245) either side
LAYER_RUNS = 3
OCR_RUNS = 3
BATCH_ROUNDS = 7
TOOLS = ("tesseract", "ocrmypdf", "pdftoppm", "pdfimages", "pdftotext", "qpdf", "mutool", "gs", "c44", "cjb2",
         "ddjvu", "taskset")
TESSERACT_ENV = {"OMP_THREAD_LIMIT": "1"}

# The leaflet: words of our own.
LEAFLET_SEED = b"korvi-scan layered leaflet"
LEAFLET_PHOTO = Path("/usr/share/backgrounds/mate/nature/YellowFlower.jpg")
LEAFLET_PHOTOS = ["YellowFlower.jpg", "Garden.jpg", "GreenMeadow.jpg", "LadyBird.jpg"]
HEADING_RED = (176, 36, 48)
LINE_BLUE = (28, 64, 150)
BAND_TEAL = (0, 98, 112)
WORDS_WHITE = (250, 250, 250)
LEAFLET_TITLE = "Summer Market in the Old Town"
LEAFLET_LINE = "Saturday 14 June, from nine in the morning until six"
LEAFLET_BAND = "Free entry for all · Live music at noon"
LEAFLET_BODY = [
    "Every stall on the square this year comes from a farm, a bakery or a workshop within a day's walk of the "
    "town. Bring a basket: there will be early cherries, fresh cheese, honey from the hills and bread baked in "
    "the wood oven behind the town hall.",
    "Children can plant a sunflower seed in a paper pot and take it home, and the library lends picnic blankets "
    "for the lawn beside the river. Cyclists will find racks at both bridges and a free repair stand near the "
    "fountain.",
]
LEAFLET_CAPTION = "Last summer's flowers from the community garden"
LEAFLET_AFTER = [
    "Questions about a stall, or a table for your club? Write to the market office in the old post building, "
    "or leave a note in the box by its door before the end of May. We answer every letter within a week.",
]
LEAFLET_FOOTER = "Printed on recycled paper. Please pass this leaflet on when you have read it."


def leaflet():
    """The leaflet as scanned, and what lies on it: words, the band's words,
    the photograph's box and the strokes of each coloured line."""
    from PIL import Image, ImageChops, ImageDraw, ImageFilter
    width, height = paper_pages.PAGE_PX
    margin = paper_pages.MARGIN
    page = paper_look.paper((width, height), paper_pages.WHITE, LEAFLET_SEED)
    draw = ImageDraw.Draw(page)
    lines, strokes = [], {}

    def put(xy, text, face, fill, stroke_name=None):
        draw.text(xy, text, font=face, fill=fill)
        lines.append(text)
        if stroke_name:
            mask = Image.new("L", (width, height), 0)
            ImageDraw.Draw(mask).text(xy, text, font=face, fill=255)
            strokes[stroke_name] = mask

    title, line_face = paper_look.font("DejaVuSans-Bold.ttf", 110), paper_look.font("DejaVuSans-Bold.ttf", 60)
    body, caption = paper_look.font("DejaVuSerif.ttf", 42), paper_look.font("DejaVuSans-Oblique.ttf", 34)
    band_face, small = paper_look.font("DejaVuSans-Bold.ttf", 64), paper_look.font("DejaVuSans.ttf", 30)
    put((margin, 250), LEAFLET_TITLE, title, HEADING_RED, "heading")
    put((margin, 420), LEAFLET_LINE, line_face, LINE_BLUE, "blue line")
    y = 560

    def paragraphs(y, texts):
        for text in texts:
            for line in paper_look.wrap(draw, text, body, width - 2 * margin):
                put((margin, y), line, body, paper_pages.INK)
                y += 58
            y += 30
        return y

    y = paragraphs(y, LEAFLET_BODY) + 30
    photo_path = next((p for p in (LEAFLET_PHOTO.parent / n for n in LEAFLET_PHOTOS) if p.is_file()), None)
    photo_box = None
    if photo_path:
        with Image.open(photo_path) as photo:
            photo = photo.convert("RGB")
            w = width - 2 * margin
            h = min(1100, round(w * photo.height / photo.width))
            scaled = photo.resize((w, round(w * photo.height / photo.width)), Image.LANCZOS)
            page.paste(scaled.crop((0, 0, w, h)), (margin, y))
        photo_box = (margin, y, w, h)
        y += h + 20
        put((margin, y), LEAFLET_CAPTION, caption, paper_pages.INK)
        y += 100
    band_top, band_height = y, 190
    draw.rectangle((margin - 40, band_top, width - margin + 40, band_top + band_height), fill=BAND_TEAL)
    text_width = draw.textlength(LEAFLET_BAND, font=band_face)
    put(((width - text_width) / 2, band_top + 55), LEAFLET_BAND, band_face, WORDS_WHITE)
    band_words = paper_pages.words_of([LEAFLET_BAND])
    y = paragraphs(band_top + band_height + 80, LEAFLET_AFTER)
    put((margin, height - 260), LEAFLET_FOOTER, small, paper_pages.INK)
    optics = page.filter(ImageFilter.GaussianBlur(paper_pages.BLUR_RADIUS))
    noise = paper_look.gaussian_noise((width, height), "RGB", paper_pages.NOISE_SIGMA, LEAFLET_SEED + b"rgb")
    scan = ImageChops.add(optics, noise, 1.0, -128)
    return scan, {"words": paper_pages.words_of(lines), "band_words": band_words, "photo_box": photo_box,
                  "photo": str(photo_path) if photo_path else None, "strokes": strokes,
                  "colours": {"heading": HEADING_RED, "blue line": LINE_BLUE}}


def real_page_with_photo():
    """The bench's real page and where its photograph was pasted."""
    from PIL import Image
    boxes = []
    original = Image.Image.paste

    def paste(self, im, box=None, mask=None):
        if isinstance(im, Image.Image) and box is not None and im.width > 500:
            boxes.append((box[0], box[1], im.width, im.height))
        return original(self, im, box, mask)

    Image.Image.paste = paste
    try:
        colour, _, page = real_page(0)
    finally:
        Image.Image.paste = original
    return colour, {"words": page["words"], "photo_box": boxes[0] if boxes else None, "photo": page["photo"]}


def page_kinds():
    """(key, name, language, has a photograph, maker)."""
    def sheet(make):
        def made():
            s = make()
            return s.image, {"words": s.words, "photo_box": None}
        return made
    return [("real", "real page", "eng", True, real_page_with_photo),
            ("letter", "German letter", "deu", False, sheet(paper_pages.german_letter)),
            ("notice", "French notice", "fra", False, sheet(paper_pages.french_notice)),
            ("form", "English form", "eng", False, sheet(paper_pages.english_form)),
            ("leaflet", "leaflet", "eng", True, leaflet)]


# Tools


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


def measure_page(build, work, key, name, language, photo, make, pool):
    from PIL import Image
    work.mkdir(parents=True, exist_ok=True)
    image, about = make()
    source, png = work / "page.ppm", work / "page.png"
    image.save(source)
    image.save(png, dpi=(DPI, DPI))
    case = {"name": name, "language": language, "photo": photo, "photo_path": about.get("photo"),
            "words": len(about["words"])}
    # The timed parts first, alone on the machine's share of one core.
    ours = {"default": scan(build, work, source, language, False)}
    ours["one picture"] = scan(build, work, source, language, True)
    for variant, got in ours.items():
        got["images"] = pdfimages_list(got["pdf"])
    core = one_core()
    layer_seconds, layer_row = layering_time(build, source, core)
    case["time"] = {"layering": layer_seconds, "recognition": recognition_time(build, png, language, core),
                    "core": core}
    run([str(build / "bin" / "korvi-scan-bench-layers"), str(source), str(DPI), "1", str(work / "layers.pdf")])
    ours["layers alone"] = {"pdf": work / "layers.pdf", "size": (work / "layers.pdf").stat().st_size,
                            "check": qpdf_check(work / "layers.pdf"), "images": pdfimages_list(work / "layers.pdf"),
                            "row": layer_row}
    theirs = ocrmypdf_o3(png, work / "ocrmypdf-O3.pdf", language)
    theirs["check"] = qpdf_check(theirs["pdf"])
    theirs["images"] = pdfimages_list(theirs["pdf"])
    dj = djvu(source, work, photo)
    pdfs = {**ours, "OCRmyPDF -O3": theirs}

    # Drawn at 300 dpi for the words and the photographs; in grey at 75 dpi by each renderer.
    drawn = {v: draw_pdf(p["pdf"], work / f"drawn-{i}", DPI) for i, (v, p) in enumerate(pdfs.items())}
    drawn["DjVu"] = dj["drawn"]
    small = {(v, r): draw_pdf(pdfs[v]["pdf"], work / f"small-{i}-{r}", RENDER_DPI, grey=True, renderer=r)
             for i, v in enumerate(("default", "one picture", "layers alone")) for r in ("pdftoppm", "mutool", "gs")}
    readings = {v: pool.submit(tesseract_text, p, language) for v, p in drawn.items()}
    readings["lossless scan"] = pool.submit(tesseract_text, png, language)
    texts = {v: f.result() for v, f in readings.items()}
    case["words_share"] = {v: share_found(about["words"], t) for v, t in texts.items()}
    if about.get("band_words"):
        case["band_share"] = {v: share_found(about["band_words"], t) for v, t in texts.items()}
        case["band_words"] = " ".join(about["band_words"])
    case["text_layer_share"] = {v: share_found(about["words"], searchable_pdf.pdftotext(pdfs[v]["pdf"]))
                                for v in ("default", "one picture", "OCRmyPDF -O3")}
    case["render"] = {v: {r: mean_difference(small[v, r], small["one picture", r])
                          for r in ("pdftoppm", "mutool", "gs")} for v in ("default", "layers alone")}
    if about.get("photo_box"):
        case["photo_box"] = about["photo_box"]
        case["psnr"] = {v: psnr(image, p, about["photo_box"]) for v, p in drawn.items()}
        # The photograph is an image of its own, placed on the page: each renderer resamples it in its own way.
        case["psnr_renderers"] = {"pdftoppm": {v: case["psnr"][v] for v in ("default", "one picture")}}
        for r in ("mutool", "gs"):
            case["psnr_renderers"][r] = {
                v: psnr(image, draw_pdf(pdfs[v]["pdf"], work / f"photo-{i}-{r}", DPI, renderer=r), about["photo_box"])
                for i, v in enumerate(("default", "one picture"))}
    if about.get("strokes"):
        cores = cores_of(about["strokes"])
        case["colour"] = {}
        for stroke, mask in cores.items():
            scanned = core_colour(image, mask)
            entry = {"drawn": about["colours"][stroke], "scan": scanned, "core_pixels": sum(mask.histogram()[255:])}
            for v in ("default", "one picture", "layers alone", "OCRmyPDF -O3", "DjVu"):
                with Image.open(drawn[v]) as d:
                    got = core_colour(d, mask)
                entry[v] = {"rgb": got, "delta_e": delta_e(scanned, got)}
            case["colour"][stroke] = entry
    case["sizes"] = {v: p["size"] for v, p in pdfs.items()} | {"DjVu": dj["size"]}
    case["checks"] = {v: p["check"] for v, p in pdfs.items()}
    case["images"] = {v: layers_shown(p["images"]) for v, p in pdfs.items()}
    case["layered"] = {v: layered(pdfs[v]["images"]) for v in ("default", "one picture")}
    case["named"] = {v: ours[v]["named"] for v in ("default", "one picture")}
    case["djvu_how"] = dj["how"]
    case["ocrmypdf_seconds"] = theirs["seconds"]
    case["layers_row"] = layer_row
    kind = "layered" if case["layered"]["default"] else "one picture"
    log(f"layered pages, {name}: default {case['sizes']['default']} B ({kind}), "
        f"one picture {case['sizes']['one picture']} B, layers alone {case['sizes']['layers alone']} B, "
        f"O3 {case['sizes']['OCRmyPDF -O3']} B, DjVu {case['sizes']['DjVu']} B; words "
        + ", ".join(f"{v} {s:.3f}" for v, s in case["words_share"].items()))
    for f in work.glob("*.p?m"):
        f.unlink()
    return case


def batch(build, work):
    """The searchable batch of bench/searchable_pdf.py, default against
    --one-picture, taking turns: Scan to the last name."""
    pages = searchable_pdf.sheets()
    scanner = searchable_pdf.EsclScanner(formats=("image/jpeg",), feeder_pages=[im for _, im in pages]).start()
    result = {"pages": [n for n, _ in pages], "rounds": {"default": [], "one picture": []}, "layered": {}}
    try:
        env = clean_env({"SANE_CONFIG_DIR": str(searchable_pdf.escl_config(work, scanner))})
        device = ["-d", searchable_pdf.escl_window.DEVICE, "--source", "ADF", "--mode", "Color", "--resolution",
                  str(DPI), "--format", "pdf", "--batch-of", str(len(pages)), "--text", searchable_pdf.LANGUAGE]
        for round_ in range(BATCH_ROUNDS):
            order = ("default", "one picture") if round_ % 2 == 0 else ("one picture", "default")
            for variant in order:
                scanner.load_feeder([im for _, im in pages])
                scanner.pace = None
                # The helpers are the program's children, waited for: their CPU time counts with its own.
                before = resource.getrusage(resource.RUSAGE_CHILDREN)
                ran = searchable_pdf.bench_scan(build, device, env, work / "batch",
                                                ["--one-picture"] if variant == "one picture" else [])
                after = resource.getrusage(resource.RUSAGE_CHILDREN)
                result.setdefault("cpu", {"default": [], "one picture": []})[variant].append(
                    after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime)
                if len(ran["files"]) != len(pages):
                    raise RuntimeError(f"{len(ran['files'])} files of {len(pages)} pages")
                last = max(p["named"] for p in ran["pages"])
                result["rounds"][variant].append(last)
                result["layered"][variant] = sum(layered(pdfimages_list(f)) for f in ran["files"])
                result.setdefault("sizes", {})[variant] = sum(f.stat().st_size for f in ran["files"])
                result.setdefault("checks", {})[variant] = [c for c in map(qpdf_check, ran["files"]) if c != "ok"]
                log(f"layered pages, batch {variant}: last name at {last:.1f} s")
    finally:
        scanner.stop()
    return result


def run_layered_pages(build, work, only=None):
    for tool in TOOLS:
        if not shutil.which(tool, path="/usr/local/bin:/usr/bin:/bin"):
            return {"error": f"{tool} is not installed (bench/run.sh installs it)"}
    result = {"pages": {}}
    with concurrent.futures.ThreadPoolExecutor(max(1, min(4, len(os.sched_getaffinity(0)) - 1))) as pool:
        for key, name, language, photo, make in page_kinds():
            if only and key not in only:
                continue
            try:
                result["pages"][key] = measure_page(build, work / key, key, name, language, photo, make, pool)
            except Exception as e:
                result["pages"][key] = {"name": name, "error": f"{type(e).__name__}: {' '.join(str(e).split())[:300]}"}
                log(f"layered pages, {name}: {result['pages'][key]['error']}")
    if not only or "batch" in only:
        try:
            result["batch"] = batch(build, work)
        except Exception as e:
            result["batch"] = {"error": f"{type(e).__name__}: {' '.join(str(e).split())[:300]}"}
            log(f"layered pages, batch: {result['batch']['error']}")
    return result


# The report


def kb(n):
    return f"{n / 1000:.1f} KB"


def verdict(ok, miss=""):
    return "met" if ok else f"missed{': ' + miss if miss else ''}"


def good(result):
    return {k: c for k, c in result["pages"].items() if "error" not in c}


RENDERERS = {"pdftoppm": "pdftoppm", "mutool": "mutool draw", "gs": "Ghostscript"}

# What differs in the work, row by row of the targets.
DIFFERS = {
    "text size": "ours: the scan path's default page with its text layer; one picture: the sheet as one JPEG at "
                 "Quality 75; OCRmyPDF: its own re-encoding of the lossless PNG and its text layer; DjVu: cjb2's "
                 "bitonal page, letters matched against each other, no text",
    "photo size": "ours keeps the photograph as its own JPEG at the scan's resolution and Quality 75; OCRmyPDF -O3 "
                  "re-encodes the whole page; DjVu: c44's wavelets of the whole page, no text",
    "words": "the same tesseract (one thread, the page's language) reads every file as pdftoppm draws it at 300 dpi, "
             "and the lossless scan as it is",
    "photographs": "the region as pdftoppm, mutool draw and Ghostscript each draw the file at 300 dpi against the "
                   "scan's own pixels; ours places the photograph as an image of its own, the one picture is the "
                   "whole page",
    "colour": "the strokes' cores as pdftoppm draws the file at 300 dpi against the same pixels of the scan",
    "renderers": "each renderer against its own drawing of our one-picture page, both in grey at 75 dpi",
    "time": "the split and drawing in one process against a kept helper's reading (the grey copy made, the text "
            "read), pinned to the same core",
    "batch": "the same ten pages from the eSCL scanner at full speed through the scan path, by default and with "
             "--one-picture, taking turns",
}


def targets(result):
    pages = good(result)
    failed = [f"{c['name']}: {c['error']}" for c in result["pages"].values() if "error" in c]
    lines = []

    def row(key, target, measured, ok, miss=""):
        if not measured:
            measured, ok, miss = "no page of this kind measured", False, "not measured"
        if failed:
            measured += "; not measured: " + "; ".join(failed)
            ok = False
        lines.append(f"| {target} | {measured} | {DIFFERS[key]} | {verdict(ok, miss)} |")

    letter = pages.get("letter")
    if letter:
        s = letter["sizes"]
        ok = s["default"] <= TEXT_PAGE_LIMIT and letter["checks"]["default"] == "ok"
        row("text size", f"Size, text page (the letter, colour, 300 dpi, searchable) ≤ {kb(TEXT_PAGE_LIMIT)}",
            f"{kb(s['default'])} (one picture {kb(s['one picture'])}; OCRmyPDF -O3 {kb(s['OCRmyPDF -O3'])}; "
            f"DjVu {kb(s['DjVu'])}); notice {kb(pages['notice']['sizes']['default']) if 'notice' in pages else '—'}, "
            f"form {kb(pages['form']['sizes']['default']) if 'form' in pages else '—'}", ok,
            f"{s['default'] / TEXT_PAGE_LIMIT:.2f}× the limit")
    parts, ok, worst = [], True, 0
    for c in pages.values():
        if not c["photo"]:
            continue
        s = c["sizes"]
        ratio, o3 = s["default"] / s["one picture"], s["OCRmyPDF -O3"] / s["one picture"]
        parts.append(f"{c['name']}: {kb(s['default'])} / {kb(s['one picture'])} = {ratio:.2f}× "
                     f"(OCRmyPDF -O3 {o3:.2f}×, DjVu {s['DjVu'] / s['one picture']:.2f}×)")
        ok = ok and ratio <= PHOTO_RATIO_LIMIT
        worst = max(worst, ratio)
    row("photo size", f"Size, page with a photograph ≤ {PHOTO_RATIO_LIMIT:.2f}× our one-picture page",
        "; ".join(parts), ok, f"{worst:.2f}×")
    parts, ok, worst = [], True, 0
    for c in pages.values():
        w = c["words_share"]
        gap = w["lossless scan"] - w["default"]
        parts.append(f"{c['name']} {100 * w['default']:.1f} % vs {100 * w['lossless scan']:.1f} %")
        ok = ok and gap <= WORDS_MARGIN
        worst = max(worst, gap)
        if "band_share" in c:
            b = c["band_share"]
            parts.append(f"its white words on the band {100 * b['default']:.1f} % vs {100 * b['lossless scan']:.1f} %")
            ok = ok and b["lossless scan"] - b["default"] <= WORDS_MARGIN
            worst = max(worst, b["lossless scan"] - b["default"])
    row("words", "Words: tesseract on the PDF drawn at 300 dpi by pdftoppm ≥ on the lossless scan − 0.5 point",
        "; ".join(parts), ok, f"{100 * worst:.1f} points under")
    parts, ok, worst = [], True, 0
    for c in pages.values():
        if "psnr" in c:
            p = c["psnr"]
            each = [f"{RENDERERS[r]} {q['default']:.2f} vs {q['one picture']:.2f} dB"
                    for r, q in c["psnr_renderers"].items()]
            parts.append(f"{c['name']}: {', '.join(each)} (pdftoppm's of OCRmyPDF -O3 {p['OCRmyPDF -O3']:.2f}, "
                         f"ddjvu's of the DjVu {p['DjVu']:.2f})")
            for q in c["psnr_renderers"].values():
                ok = ok and q["default"] >= q["one picture"] - PSNR_MARGIN
                worst = max(worst, q["one picture"] - q["default"])
    row("photographs", "Photographs: PSNR of the photograph's region against the scan, as each renderer draws it "
        "at 300 dpi, ≥ our one-picture page's − 0.5 dB", "; ".join(parts), ok, f"{worst:.2f} dB under")
    parts, ok, worst = [], True, 0
    for c in pages.values():
        for stroke, e in c.get("colour", {}).items():
            parts.append(f"{c['name']}'s {stroke}: ΔE {e['default']['delta_e']:.1f} (one picture "
                         f"{e['one picture']['delta_e']:.1f})")
            ok = ok and e["default"]["delta_e"] <= DELTA_E_LIMIT
            worst = max(worst, e["default"]["delta_e"])
    row("colour", f"Colour: a heading's stroke colour on the strokes' cores within ΔE {DELTA_E_LIMIT} of the scan",
        "; ".join(parts), ok, f"ΔE {worst:.1f}")
    parts, ok, worst = [], True, 0
    for r, label in RENDERERS.items():
        values = {c["name"]: c["render"]["default"][r] for c in pages.values()}
        top = max(values, key=values.get) if values else None
        if top:
            parts.append(f"{label} worst {values[top]:.2f} ({top})")
            worst = max(worst, values[top])
        ok = ok and all(v <= RENDER_LIMIT for v in values.values())
    row("renderers", f"Renderers: each draws the page within a mean {RENDER_LIMIT:.0f} grey levels of our "
        f"one-picture page at {RENDER_DPI} dpi", "; ".join(parts), ok, f"{worst:.2f} levels")
    parts, ok, worst = [], True, 0
    for c in pages.values():
        t = c["time"]
        share = t["layering"] / t["recognition"]
        parts.append(f"{c['name']} {t['layering']:.2f} s / {t['recognition']:.2f} s = {100 * share:.0f} %")
        ok = ok and share <= TIME_SHARE_LIMIT
        worst = max(worst, share)
    row("time", f"Time: layering ≤ {100 * TIME_SHARE_LIMIT:.0f} % of recognising the page, on one core",
        "; ".join(parts), ok, f"{100 * worst:.0f} %")
    b = result.get("batch", {"error": "not run"})
    if "error" in b:
        lines.append(f"| Time: a 10-page searchable batch no slower than without layering | not measured: "
                     f"{b['error']} | {DIFFERS['batch']} | missed |")
    else:
        on, off = statistics.median(b["rounds"]["default"]), statistics.median(b["rounds"]["one picture"])
        lines.append(f"| Time: a 10-page searchable batch, Scan to the last name, default ≤ {BATCH_LIMIT:.1f}× "
                     f"`--one-picture` | {on:.2f} s vs {off:.2f} s = {on / off:.3f}× ({b['layered']['default']} "
                     f"of 10 pages layered by default) | {DIFFERS['batch']} | "
                     f"{verdict(on / off <= BATCH_LIMIT, f'{on / off:.3f}×')} |")
    return lines


VARIANTS = ("default", "one picture", "layers alone", "OCRmyPDF -O3")


def section(result):
    pages = good(result)
    lines = []
    if not pages:
        return ["Not measured: " + "; ".join(c.get("error", "") for c in result["pages"].values())]
    lines += ["#### Each page", "",
              "Sizes of the whole file; words: the share of the page's own words `tesseract` finds in the file "
              "drawn at 300 dpi by pdftoppm (DjVu: by ddjvu), against its reading of the lossless scan; text "
              "layer: what default `pdftotext` finds in the file's own text.", "",
              "| Page | Lossless scan: words | Ours, default: size / words / text layer | Ours, one picture | "
              "Layers alone (no text) | OCRmyPDF -O3 of the lossless scan | DjVu |",
              "|---|---|---|---|---|---|---|"]
    for c in pages.values():
        s, w, t = c["sizes"], c["words_share"], c["text_layer_share"]
        lines.append(f"| {c['name']} ({c['language']}) | {100 * w['lossless scan']:.1f} % | "
                     f"{kb(s['default'])} / {100 * w['default']:.1f} % / {100 * t['default']:.1f} % | "
                     f"{kb(s['one picture'])} / {100 * w['one picture']:.1f} % / {100 * t['one picture']:.1f} % | "
                     f"{kb(s['layers alone'])} / {100 * w['layers alone']:.1f} % | "
                     f"{kb(s['OCRmyPDF -O3'])} / {100 * w['OCRmyPDF -O3']:.1f} % / {100 * t['OCRmyPDF -O3']:.1f} % | "
                     f"{kb(s['DjVu'])} / {100 * w['DjVu']:.1f} % ({c['djvu_how'].split(' ')[0]}) |")
    lines += ["", "What each file holds (`pdfimages -list`: type, coding, colour), and the layers' own bytes:", "",
              "| Page | Ours, default | Ours, one picture | Layers alone: background / masks / photographs | "
              "OCRmyPDF -O3 | qpdf --check |", "|---|---|---|---|---|---|"]
    for c in pages.values():
        r = c["layers_row"]
        checks = "; ".join(f"{v}: {k}" for v, k in c["checks"].items() if k != "ok") or "every file passes"
        lines.append(f"| {c['name']} | {c['images']['default']} | {c['images']['one picture']} | "
                     f"{kb(r['background_bytes'])} / {kb(r['mask_bytes'])} ({r['masks']} colours) / "
                     f"{kb(r['photo_bytes'])} ({r['photos']}){', grey' if r['grey'] else ''}"
                     f"{', one picture' if r['one_picture'] else ''} | {c['images']['OCRmyPDF -O3']} | {checks} |")
    lines += ["", f"Drawn in grey at {RENDER_DPI} dpi, mean difference from the same renderer's drawing of our "
              "one-picture page (levels of 255); photographs: PSNR of the photograph's region "
              f"({PHOTO_INSET} px inside its edges) drawn at 300 dpi by pdftoppm (the DjVu by ddjvu) against the "
              f"scan; time on core "
              f"{next(iter(pages.values()))['time']['core']} alone (`taskset`): the split and drawing of the "
              f"layers (median of {LAYER_RUNS}) and a reading by a kept helper (median of {OCR_RUNS - 1}).", "",
              "| Page | pdftoppm / mutool / gs: default | …: layers alone | PSNR: default / one picture / layers "
              "alone / OCRmyPDF -O3 / DjVu (dB) | Layering / recognition (s) | Scan to the name: default / one "
              "picture (s) |",
              "|---|---|---|---|---|---|"]
    for c in pages.values():
        rd = " / ".join(f"{c['render']['default'][r]:.2f}" for r in ("pdftoppm", "mutool", "gs"))
        ra = " / ".join(f"{c['render']['layers alone'][r]:.2f}" for r in ("pdftoppm", "mutool", "gs"))
        p = c.get("psnr")
        ps = " / ".join(f"{p[v]:.2f}" for v in (*VARIANTS[:3], "OCRmyPDF -O3", "DjVu")) if p else "—"
        t = c["time"]
        lines.append(f"| {c['name']} | {rd} | {ra} | {ps} | {t['layering']:.2f} / {t['recognition']:.2f} | "
                     f"{c['named']['default']:.2f} / {c['named']['one picture']:.2f} |")
    lines.append("")
    for c in pages.values():
        for stroke, e in c.get("colour", {}).items():
            lines.append(f"- The {c['name']}'s {stroke} (printed {e['drawn']}, {e['core_pixels']} core pixels): "
                         f"scan {tuple(round(v) for v in e['scan'])}; "
                         + "; ".join(f"{v} {tuple(round(x) for x in e[v]['rgb'])}, ΔE {e[v]['delta_e']:.1f}"
                                     for v in ("default", "one picture", "layers alone", "OCRmyPDF -O3", "DjVu")))
        if "band_share" in c:
            b = c["band_share"]
            lines.append(f"- The {c['name']}'s white words on its band (\"{c['band_words']}\"): "
                         + "; ".join(f"{v} {100 * s:.0f} %" for v, s in b.items()))
    photos = sorted({Path(c["photo_path"]).name for c in pages.values() if c.get("photo_path")})
    lines.append(f"- Photographs from mate-backgrounds: {', '.join(photos)}.")
    if not any(c["layered"]["default"] for c in pages.values()):
        lines.append("- The scan path's default pages were each one picture in this build, as with "
                     "`--one-picture`; the layers alone show what the split makes of the same scans.")
    b = result.get("batch", {})
    if "rounds" in b:
        lines.append(f"- Batch ({', '.join(b['pages'])}): Scan to the last name, rounds taking turns: default "
                     + ", ".join(f"{x:.2f}" for x in b["rounds"]["default"]) + " s; one picture "
                     + ", ".join(f"{x:.2f}" for x in b["rounds"]["one picture"]) + " s; CPU time of the program and "
                     f"its helpers, median {statistics.median(b['cpu']['default']):.1f} s against "
                     f"{statistics.median(b['cpu']['one picture']):.1f} s; the ten files "
                     f"{kb(b['sizes']['default'])} against {kb(b['sizes']['one picture'])}; qpdf --check: "
                     + ("; ".join(b["checks"]["default"] + b["checks"]["one picture"]) or "every file passes") + ".")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--write", type=Path, help="rewrite this section of this Markdown file")
    parser.add_argument("--only", help="pages (real,letter,notice,form,leaflet) and batch, comma-separated")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    parser.add_argument("--json", type=Path, help="write the raw figures to this file")
    args = parser.parse_args()
    build = args.build.resolve()
    started, load_before = datetime.datetime.now(datetime.timezone.utc), os.getloadavg()
    work = Path(tempfile.mkdtemp(prefix="bench-layered-", dir=build))
    try:
        result = run_layered_pages(build, work, set(args.only.split(",")) if args.only else None)
    finally:
        if args.keep:
            log(f"work folder kept: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)
    finished, load_after = datetime.datetime.now(datetime.timezone.utc), os.getloadavg()
    if args.json:
        args.json.write_text(json.dumps(result, indent=1, default=str))
    if "error" in result:
        body = [f"Not measured: {result['error']}"]
    else:
        body = ["| Target | Measured | What differs in the work | Result |", "|---|---|---|---|", *targets(result),
                "", *section(result)]
    text = "\n".join([
        f"Produced by `/usr/bin/python3 bench/layered_pages.py --build build-bench --write BENCHMARKS.md` "
        f"from {started:%Y-%m-%d %H:%M} to {finished:%H:%M} UTC on a machine of {os.cpu_count()} cores "
        f"(`nproc`), {processor()}; load average before / after {load_before[0]:.2f} / {load_after[0]:.2f}.", "",
        *body, ""])
    print(text)
    if args.write:
        replace_section(args.write, BEGIN, END, HEADING, text)


if __name__ == "__main__":
    main()
