"""The rows and the section of the layered-pages benchmark: each measure of
bench/layered_pages.py held to its limit, with what differs in the work, and
the tables of each page, as BENCHMARKS.md shows them."""

import statistics
from pathlib import Path

from layered_measures import LAYER_RUNS, OCR_RUNS, PHOTO_INSET

TEXT_PAGE_LIMIT = 60_000  # bytes
PHOTO_RATIO_LIMIT = 0.40
WORDS_MARGIN = 0.005  # half a point of the share
PSNR_MARGIN = 0.5
DELTA_E_LIMIT = 10
RENDER_LIMIT = 3.0
RENDER_DPI = 75
TIME_SHARE_LIMIT = 0.20
BATCH_LIMIT = 1.0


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
