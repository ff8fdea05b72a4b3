"""Each page read in its own language ("Automatic") against the same pages
with their right language chosen by hand.

The stack: the German letter, the French notice and the English form of
tests/e2e/paper_pages.py.
- words: the three sheets from the project's eSCL scanner (300 dpi colour,
  JPEG) through korvi-scan-bench-scan with the choice the window sends for
  "Automatic", a PDF per page; the share of each sheet's printed words that
  default `pdftotext` finds in its PDF, and the languages the PDF names;
- time: each sheet read again and again through one kept helper
  (korvi-scan-bench-ocr), in its right language and in each choice; the
  stack's time is the sum of the sheets' medians, the helper kept (the
  first page, which also loads the engines, is shown beside it).
The choices are made as the window makes "Automatic" for a window in English:
English first, then the others by code. Three languages: German, English and
French; six: those and Spanish, Italian and Dutch, where installed.
"""

import json
import re
import statistics
import subprocess
from pathlib import Path

from pool_batch import DPI, escl_config, escl_window, pdftotext, scan, tessdata_env, waited
from program_cost import clean_env, log
from searchable_pdf import share_found
from escl_scanner import EsclScanner
import paper_pages

SHEETS = (("German letter", paper_pages.german_letter, "deu"), ("French notice", paper_pages.french_notice, "fra"),
          ("English form", paper_pages.english_form, "eng"))
SIX = ("deu", "eng", "fra", "ita", "nld", "spa")
WORDS_LIMIT = 0.97
LIMITS = {"three": 1.3, "six": 1.5}
READINGS = 5
LANG_ENTRY = re.compile(rb"/Lang\s*\(([^)]*)\)")


def installed():
    run = subprocess.run(["tesseract", "--list-langs"], env=clean_env(tessdata_env()), capture_output=True,
                         text=True, check=True)
    return [line.strip() for line in run.stdout.splitlines()[1:] if line.strip() and line.strip() != "osd"]


def automatic(codes, preferred="eng", most=8):
    chosen = []
    for code in [preferred, "eng", *sorted(codes)]:
        if code in codes and code not in chosen and len(chosen) < most:
            chosen.append(code)
    return ",".join(chosen)


def choices():
    have = installed()
    found = {"three": automatic([c for c in have if c in SIX[:3]])}
    if all(c in have for c in SIX):
        found["six"] = automatic([c for c in have if c in SIX])
    return found, have


def languages_named(pdf):
    """The /Lang entries of a PDF, as qpdf writes it out uncompressed."""
    run = subprocess.run(["qpdf", "--qdf", "--object-streams=disable", str(pdf), "-"], capture_output=True)
    return [m.decode(errors="replace") for m in LANG_ENTRY.findall(run.stdout)]


def words_through_scan(build, work, sheets, choice):
    scanner = EsclScanner(formats=("image/jpeg",), feeder_pages=[s.image for _, s, _ in sheets]).start()
    try:
        env = clean_env({"SANE_CONFIG_DIR": str(escl_config(work, scanner))} | tessdata_env())
        device = ["-d", escl_window.DEVICE, "--source", "ADF", "--mode", "Color", "--resolution", str(DPI),
                  "--format", "pdf", "--batch-of", str(len(sheets)), "--text", choice]
        ran = scan(build, None, device, env, work / "scan", [])
    finally:
        scanner.stop()
    if len(ran["files"]) != len(sheets):
        raise RuntimeError(f"{len(ran['files'])} files of {len(sheets)} pages")
    return {"named": max(p["named"] for p in ran["pages"]),
            "pages": [{"share": share_found(sheet.words, pdftotext(pdf)), "lang": languages_named(pdf)}
                      for (_, sheet, _), pdf in zip(sheets, ran["files"])]}


def reading(build, image, languages):
    ran = waited([str(build / "bin" / "korvi-scan-bench-ocr"), str(image), str(DPI), languages, str(READINGS)],
                 clean_env({"QT_QPA_PLATFORM": "offscreen"} | tessdata_env()))
    rows = [json.loads(line) for line in ran["stdout"].splitlines()]
    failed = [r["error"] for r in rows if not r["ok"]]
    if failed:
        raise RuntimeError(f"reading in {languages}: {failed[0]}")
    return {"kept": statistics.median(r["seconds"] for r in rows[1:]), "first": rows[0]["seconds"],
            "words": rows[-1]["words"]}


def run_page_languages(build: Path, work: Path) -> dict:
    work.mkdir(parents=True, exist_ok=True)
    found, have = choices()
    result = {"installed": have, "choices": found, "words": {}, "times": []}
    sheets = [(name, make(), code) for name, make, code in SHEETS]
    images = []
    for i, (_, sheet, _) in enumerate(sheets):
        images.append(work / f"sheet-{i + 1}.png")
        sheet.image.save(images[-1], dpi=(DPI, DPI))
    for key, choice in found.items():
        result["words"][key] = words_through_scan(build, work, sheets, choice)
        log(f"Automatic of {choice}: words " + ", ".join(f"{p['share']:.3f}" for p in result["words"][key]["pages"]))
    # By hand and each choice take turns on each sheet.
    for (name, _, code), image in zip(sheets, images):
        row = {"sheet": name, "hand": reading(build, image, code)}
        for key, choice in found.items():
            row[key] = reading(build, image, choice)
        result["times"].append(row)
        log(f"{name}: by hand {row['hand']['kept']:.2f} s, " + ", ".join(
            f"{key} {row[key]['kept']:.2f} s" for key in found))
    return result


# The report


def stack_seconds(result, key, which="kept"):
    return sum(row[key][which] for row in result["times"])


def page_languages_targets(result):
    names = {"words": f"\"Automatic\": each page of the letter, the notice and the form ≥ {WORDS_LIMIT:.0%} of its "
                      "words through default `pdftotext`",
             "three": f"\"Automatic\" of three languages: time ≤ {LIMITS['three']}× each page's language by hand",
             "six": f"\"Automatic\" of six languages: time ≤ {LIMITS['six']}× each page's language by hand"}
    if "error" in result:
        return [f"| {n} | not yet: {result['error']} | not measured |" for n in names.values()]
    lines = []
    for key, words in result["words"].items():
        shares = [p["share"] for p in words["pages"]]
        lines.append(f"| {names['words']} ({result['choices'][key]}) | " + "; ".join(
            f"{row['sheet']} {p['share']:.3f} (`/Lang` {', '.join(p['lang']) or 'none'})"
            for row, p in zip(result["times"], words["pages"])) +
            f" | {'PASS' if min(shares) >= WORDS_LIMIT else 'FAIL'} |")
    for key, limit in LIMITS.items():
        if key not in result["choices"]:
            lines.append(f"| {names[key]} | not measured: {key} languages are not installed | not measured |")
            continue
        hand, auto = stack_seconds(result, "hand"), stack_seconds(result, key)
        first = stack_seconds(result, key, "first") / stack_seconds(result, "hand", "first")
        lines.append(f"| {names[key]} | {auto:.2f} s vs {hand:.2f} s = {auto / hand:.2f}× for the three sheets "
                     f"through a kept helper (each sheet's first reading, engines loaded with it: {first:.2f}×) | "
                     f"{'PASS' if auto <= limit * hand else f'FAIL by {auto / (limit * hand) - 1:.0%}'} |")
    return lines


def page_languages_section(result):
    lines = ["#### Each page in its own language", ""]
    if "error" in result:
        return lines + [f"Not yet measured: {result['error']}"]
    lines += [f"Installed: {', '.join(result['installed'])}; the choices sent for \"Automatic\": " + "; ".join(
        f"{k} `{v}`" for k, v in result["choices"].items()) + ". Seconds a reading through a kept helper "
        f"(median of {READINGS - 1}) / the first reading, and the words the helper read.", "",
        "| Sheet | by hand | " + " | ".join(f"Automatic, {k}" for k in result["choices"]) + " |",
        "|---|---|" + "---|" * len(result["choices"])]
    for row in result["times"]:
        cells = [f"{row[k]['kept']:.2f} / {row[k]['first']:.2f} s, {row[k]['words']} words"
                 for k in ("hand", *result["choices"])]
        lines.append(f"| {row['sheet']} | " + " | ".join(cells) + " |")
    lines += ["", "Scan to the last name of the three sheets through the scan path: " + "; ".join(
        f"{k} {w['named']:.1f} s" for k, w in result["words"].items()) + "."]
    return lines
