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
import os
import resource
import shutil
import statistics
import tempfile
from pathlib import Path

from program_cost import clean_env, log
from results_section import replace_section

import searchable_pdf
from layered_measures import (DPI, LAYER_RUNS, OCR_RUNS, PHOTO_INSET, core_colour, cores_of, delta_e, djvu, draw_pdf,
                              layered, layering_time, layers_shown, mean_difference, ocrmypdf_o3, one_core,
                              pdfimages_list, processor, psnr, recognition_time, run, scan, tesseract_text)
from layered_sheets import page_kinds
from searchable_pdf import qpdf_check, share_found

BEGIN = "<!-- layered-pages:begin -->"
END = "<!-- layered-pages:end -->"
HEADING = "Layered pages: size, words, photographs, colour, renderers and time"

TEXT_PAGE_LIMIT = 60_000  # bytes
PHOTO_RATIO_LIMIT = 0.40
WORDS_MARGIN = 0.005  # half a point of the share
PSNR_MARGIN = 0.5
DELTA_E_LIMIT = 10
RENDER_LIMIT = 3.0
RENDER_DPI = 75
TIME_SHARE_LIMIT = 0.20
BATCH_LIMIT = 1.0
BATCH_ROUNDS = 7
TOOLS = ("tesseract", "ocrmypdf", "pdftoppm", "pdfimages", "pdftotext", "qpdf", "mutool", "gs", "c44", "cjb2",
         "ddjvu", "taskset")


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
