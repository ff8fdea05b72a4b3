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
import tempfile
from pathlib import Path

from program_cost import clean_env, log
from results_section import replace_section

import searchable_pdf
from layered_measures import (DPI, core_colour, cores_of, delta_e, djvu, draw_pdf,
                              layered, layering_time, layers_shown, mean_difference, ocrmypdf_o3, one_core,
                              pdfimages_list, processor, psnr, recognition_time, run, scan, tesseract_text)
from layered_report import RENDER_DPI, section, targets
from layered_sheets import page_kinds
from searchable_pdf import qpdf_check, share_found

BEGIN = "<!-- layered-pages:begin -->"
END = "<!-- layered-pages:end -->"
HEADING = "Layered pages: size, words, photographs, colour, renderers and time"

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
