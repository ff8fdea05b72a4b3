"""Searchable PDFs, side by side with the tools people would use instead.

One page: the real page (bench/scanned_page.py), in colour and in grey,
scanned through SANE's pnm backend as bench/real_pages.py does. Ours writes it
as JPEG, and as a PDF with its text read beside the scanner
(korvi-scan-bench-scan --text, the window's path with the real helper). The
PDF's size is held against our JPEG of the same page at the same quality;
OCRmyPDF's -O1 and -O3 output of that JPEG (what a person does after the
scan) is shown beside it. The share of the page's own words (the words drawn
on it) that pdftotext finds in our PDF is held against `tesseract` alone
reading the lossless page (a PNG file).

A batch: ten different A4 pages (the German letter, French notice, English
form and blank back of tests/e2e/paper_pages.py, and six real pages with other
texts and photographs) through the project's own eSCL scanner on 127.0.0.1,
via the airscan backend with the project's own configuration (discovery off),
in colour at 300 dpi, the scanner sending JPEG:
- time: Scan pressed to the last file named, searchable, with the scanner at
  full speed, against `tesseract` alone (OMP_THREAD_LIMIT=1, its fastest on
  two cores) reading the same ten pages one after another from PNG files;
- memory: resident memory of the scanning program and of its helper after
  page 10 against after page 2;
- pace: the scanner held to a sensor's pace of about 5 MB of pixels a second;
  the time between pages as our program takes them, text on against text off.

    /usr/bin/python3 bench/searchable_pdf.py --build build-bench
"""

import argparse
import collections
import re
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

from part_alone import run_part_alone
from program_cost import ROOT, bench_scan_program, clean_env, log
from real_pages import pnm_config
from scanned_page import real_page

sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import escl_window  # noqa: E402
import paper_pages  # noqa: E402
from escl_scanner import EsclScanner  # noqa: E402

LANGUAGE = "eng"
DPI = 300
BATCH = 10
REAL_VARIANTS = 6
PACE = 5_000_000  # bytes of pixels a second
SIZE_LIMIT = 1.15
TEXT_MARGIN = 0.01
TIME_LIMIT = 1.0
PACE_LIMIT = 1.05
MEMORY_LIMIT_MB = 10
MODES = ("colour", "grey")
PAGE_LINE = re.compile(r"^bench-page: (.*)$", re.M)
TESSERACT_ENV = {"OMP_THREAD_LIMIT": "1"}


# The words of a text, as the page's own words are listed.
def words_in(text):
    return [w for w in (t.strip(paper_pages.PUNCTUATION) for t in text.split()) if any(c.isalnum() for c in w)]


def share_found(page_words, text):
    """The share of the page's words found in the text, each as often as the page has it."""
    if not page_words:
        return None
    found = collections.Counter(words_in(text)) & collections.Counter(page_words)
    return sum(found.values()) / len(page_words)


def pdftotext(pdf):
    # The default reading, as viewers' search and indexers read a file.
    return subprocess.run(["pdftotext", str(pdf), "-"], capture_output=True, text=True, check=True).stdout


def qpdf_check(pdf):
    run = subprocess.run(["qpdf", "--check", str(pdf)], capture_output=True, text=True)
    return "ok" if run.returncode == 0 else f"qpdf --check: {(run.stdout + run.stderr).strip()[-200:]}"


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    return folder


def bench_scan(build, device_args, env, folder, more=(), timeout=900):
    """One run of korvi-scan-bench-scan: its files in order, its pages (times
    in seconds since Scan, memory in kB) and its wall clock."""
    fresh(folder)
    argv = [str(bench_scan_program(build)), *device_args, *more, str(folder)]
    started = time.monotonic()
    run = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=timeout)
    wall = time.monotonic() - started
    if run.returncode != 0:
        raise RuntimeError(f"korvi-scan-bench-scan failed ({run.returncode}): {run.stderr.strip()[-400:]}")
    pages = [{k: (v if k == "text" else float(v)) for k, v in (f.split("=", 1) for f in line.split())}
             for line in PAGE_LINE.findall(run.stderr)]
    files = [Path(line) for line in run.stdout.splitlines() if line]
    return {"files": files, "pages": pages, "wall": wall}


def tesseract_alone(images):
    """`tesseract` reading each image file in turn, as installed, one engine
    thread: the seconds for all of them and each one's text."""
    env = clean_env(TESSERACT_ENV)
    texts = []
    started = time.monotonic()
    for image in images:
        run = subprocess.run(["tesseract", str(image), "stdout", "-l", LANGUAGE], env=env, capture_output=True,
                             text=True, timeout=600)
        if run.returncode != 0:
            raise RuntimeError(f"tesseract failed on {image.name}: {run.stderr.strip()[-300:]}")
        texts.append(run.stdout)
    return time.monotonic() - started, texts


def ocrmypdf(source, out, level):
    started = time.monotonic()
    run = subprocess.run(["ocrmypdf", f"-O{level}", "-l", LANGUAGE, "--image-dpi", str(DPI), str(source), str(out)],
                         env=clean_env(), capture_output=True, text=True, timeout=900)
    seconds = time.monotonic() - started
    if run.returncode != 0:
        return {"error": f"ocrmypdf -O{level} failed ({run.returncode}): {run.stderr.strip()[-300:]}"}
    return {"seconds": seconds, "size": out.stat().st_size, "text": pdftotext(out)}


def one_page(build, work, mode, source, lossless, words):
    env = clean_env({"SANE_CONFIG_DIR": str(pnm_config(work))})
    device = ["-d", "pnm:0", "--filename", str(source), "--resolution", str(DPI)]
    case = {"mode": mode}
    jpeg = bench_scan(build, device, env, work / f"{mode}-jpeg", ["--format", "jpeg"])["files"][0]
    case["jpeg_size"] = jpeg.stat().st_size
    ours = bench_scan(build, device, env, work / f"{mode}-pdf", ["--format", "pdf", "--text", LANGUAGE])
    pdf = ours["files"][0]
    case.update(pdf_size=pdf.stat().st_size, pdf_check=qpdf_check(pdf), pdf_named=ours["pages"][0]["named"],
                pdf_share=share_found(words, pdftotext(pdf)), text=ours["pages"][0]["text"])
    case["size_ratio"] = case["pdf_size"] / case["jpeg_size"]
    seconds, (text,) = tesseract_alone([lossless])
    case.update(tesseract_seconds=seconds, tesseract_share=share_found(words, text))
    for level in (1, 3):
        theirs = ocrmypdf(jpeg, work / f"{mode}-ocrmypdf-O{level}.pdf", level)
        if "text" in theirs:
            theirs["share"] = share_found(words, theirs.pop("text"))
        case[f"ocrmypdf_O{level}"] = theirs
    log(f"searchable page {mode}: ours PDF {case['pdf_size']} B ({case['size_ratio']:.3f}× our JPEG), words "
        f"{case['pdf_share']:.3f} vs tesseract alone {case['tesseract_share']:.3f}; OCRmyPDF -O1 "
        f"{case['ocrmypdf_O1'].get('size')} B, -O3 {case['ocrmypdf_O3'].get('size')} B")
    return case


def sheets():
    """The ten pages of the batch: (name, RGB image at 300 dpi)."""
    stack = [paper_pages.german_letter(), paper_pages.french_notice(), paper_pages.english_form(),
             paper_pages.blank_back()]
    pages = [(s.name, s.image) for s in stack]
    for variant in range(REAL_VARIANTS):
        colour, _, _ = real_page(variant)
        pages.append((f"real page {variant + 1}", colour))
    return pages[:BATCH]


def escl_config(work, scanner):
    """The project's own SANE configuration with only airscan, naming the scanner by URL."""
    copier = type("Copier", (), {"copy_sane_config": staticmethod(
        lambda name, into=None: Path(shutil.copytree(ROOT / "tests" / "data" / name, into, dirs_exist_ok=True)))})
    return escl_window.airscan_config(copier, {escl_window.DEVICE_NAME: scanner}, with_test_backend=False,
                                      into=work / "sane-escl")


def batch(build, work, pages):
    # JPEG, as network scanners send colour pages: making PNGs of noisy A4
    # pages would cost the scanner more time than our program spends.
    scanner = EsclScanner(formats=("image/jpeg",), feeder_pages=[image for _, image in pages]).start()
    result = {"pages": [name for name, _ in pages]}
    try:
        env = clean_env({"SANE_CONFIG_DIR": str(escl_config(work, scanner))})
        device = ["-d", escl_window.DEVICE, "--source", "ADF", "--mode", "Color", "--resolution", str(DPI),
                  "--format", "pdf", "--batch-of", str(len(pages))]

        def scan(text, pace):
            scanner.load_feeder([image for _, image in pages])
            scanner.pace = pace
            ran = bench_scan(build, device, env, work / "batch", ["--text", LANGUAGE] if text else [])
            if len(ran["files"]) != len(pages):
                raise RuntimeError(f"{len(ran['files'])} files of {len(pages)} pages")
            ran["scanner_times"] = scanner.page_times()
            ran["words"] = sum(len(words_in(pdftotext(f))) for f in ran["files"])
            ran["checks"] = [c for c in (qpdf_check(f) for f in ran["files"]) if c != "ok"]
            return ran

        images = []
        for i, (_, image) in enumerate(pages):
            images.append(work / f"sheet-{i + 1}.png")
            image.save(images[-1], dpi=(DPI, DPI))
        # Tesseract first, then ours: a machine whose load changes over the
        # run favours neither.
        seconds, texts = tesseract_alone(images)
        result["tesseract"] = {"seconds": seconds, "words": sum(len(words_in(t)) for t in texts)}
        log(f"searchable batch: tesseract alone {seconds:.1f} s for {len(images)} pages")
        result["fast"] = scan(True, None)
        log(f"searchable batch: ours, last name at {max(p['named'] for p in result['fast']['pages']):.1f} s")
        for name, text in (("paced_off", False), ("paced_on", True)):
            result[name] = scan(text, PACE)
            log(f"searchable batch: paced, text {'on' if text else 'off'}: pages at "
                + ", ".join(f"{p['ended']:.1f}" for p in result[name]["pages"]))
        result["pace_bytes"] = PACE
        result["page_bytes"] = pages[0][1].width * pages[0][1].height * 3
    finally:
        scanner.stop()
    return result


def run_searchable_pdf(build: Path, work: Path) -> dict:
    work.mkdir(parents=True, exist_ok=True)
    result = {"language": LANGUAGE, "pages": {}}
    for tool in ("tesseract", "ocrmypdf", "pdftotext", "qpdf"):
        if not shutil.which(tool, path="/usr/local/bin:/usr/bin:/bin"):
            return {"error": f"{tool} is not installed (bench/run.sh installs it)"}
    try:
        colour, grey, page = real_page(0)
    except Exception as e:
        return {"error": f"making the page failed: {type(e).__name__}: {e}"}
    result["page"] = {k: page[k] for k in ("photo", "pixels")} | {"words": len(page["words"])}
    for mode, image, source in (("colour", colour, "page.ppm"), ("grey", grey, "page.pgm")):
        try:
            image.save(work / source)
            image.save(work / f"{mode}.png", dpi=(DPI, DPI))
            result["pages"][mode] = one_page(build, work, mode, work / source, work / f"{mode}.png", page["words"])
        except Exception as e:
            result["pages"][mode] = {"error": f"{type(e).__name__}: {' '.join(str(e).split())[:300]}"}
            log(f"searchable page {mode}: {result['pages'][mode]['error']}")
    del colour, grey
    try:
        result["batch"] = batch(build, work, sheets())
    except Exception as e:
        result["batch"] = {"error": f"{type(e).__name__}: {' '.join(str(e).split())[:300]}"}
        log(f"searchable batch: {result['batch']['error']}")
    return result


# The report


def verdict(ok):
    return "PASS" if ok else "FAIL"


def fmt_mib(n):
    return f"{n / (1 << 20):.2f} MiB"


def intervals(ran):
    """Between the ends of pages as our program took them: airscan starts a
    page before it has it, so a page's start says less."""
    ended = [p["ended"] for p in ran["pages"]]
    return [b - a for a, b in zip(ended, ended[1:])]


def scanner_idle(ran):
    """How long the scanner stood between sending a page and being asked for the next."""
    times = ran["scanner_times"]
    return [asked - sent for (_, sent), (asked, _) in zip(times, times[1:])]


def batch_figures(b):
    fast = b["fast"]["pages"]
    last = max(p["named"] for p in fast)
    on, off = statistics.median(intervals(b["paced_on"])), statistics.median(intervals(b["paced_off"]))
    return last, on, off


RUNS_WITH_TEXT = {"fast": "full speed", "paced_on": "paced"}
WHO = {"program": "rss_kb", "helper": "helper_rss_kb"}


def memory_figures(b):
    """{(run, who): (MB after page 2, MB after the last page)}; both searchable
    runs count: at full speed pages wait for the engine, paced they do not."""
    return {(run, who): (b[run]["pages"][1][key] / 1024, b[run]["pages"][-1][key] / 1024)
            for run in RUNS_WITH_TEXT for who, key in WHO.items()}


def largest_rise(b, run, who):
    """(MB, page number) of the largest rise from one page to the next."""
    series = [p[WHO[who]] / 1024 for p in b[run]["pages"]]
    return max((after - before, i + 2) for i, (before, after) in enumerate(zip(series, series[1:])))


def searchable_pdf_targets(result):
    names = {
        "size": f"Searchable PDF, real page: size ≤ {SIZE_LIMIT}× our JPEG of the page at the same quality",
        "text": f"Searchable PDF, real page: share of the page's words pdftotext finds ≥ tesseract alone's − {TEXT_MARGIN}",
        "time": f"Searchable batch of {BATCH}: Scan to the last name ≤ {TIME_LIMIT}× tesseract alone "
                "(OMP_THREAD_LIMIT=1) reading the same pages",
        "pace": f"Paced scanner (~{PACE / 1e6:.0f} MB/s): time between pages with text ≤ {PACE_LIMIT}× without",
        "memory": f"Searchable batch: resident memory after page {BATCH} ≤ after page 2 + {MEMORY_LIMIT_MB} MB "
                  "(program and helper)",
    }
    if "error" in result:
        return [f"| {name} | not measured: {result['error']} | FAIL |" for name in names.values()]
    lines = []
    for key in ("size", "text"):
        measured, ok = [], True
        for mode in MODES:
            case = result["pages"].get(mode, {"error": "not run"})
            if "error" in case:
                measured.append(f"{mode}: failed: {case['error']}")
                ok = False
                continue
            if key == "size":
                o1, o3 = case["ocrmypdf_O1"], case["ocrmypdf_O3"]
                measured.append(f"{mode}: {fmt_mib(case['pdf_size'])} vs JPEG {fmt_mib(case['jpeg_size'])} = "
                                f"{case['size_ratio']:.3f}× (OCRmyPDF of that JPEG, re-encoded after the scan: "
                                f"-O1 {fmt_mib(o1['size']) if 'size' in o1 else 'failed'}, "
                                f"-O3 {fmt_mib(o3['size']) if 'size' in o3 else 'failed'})")
                ok = ok and case["size_ratio"] <= SIZE_LIMIT and case["pdf_check"] == "ok"
                if case["pdf_check"] != "ok":
                    measured[-1] += f"; {case['pdf_check']}"
            else:
                measured.append(f"{mode}: {case['pdf_share']:.3f} vs {case['tesseract_share']:.3f} "
                                f"(tesseract alone on the lossless PNG; ours reads the grey copy and pdftotext "
                                f"reads our text layer)")
                ok = ok and case["pdf_share"] >= case["tesseract_share"] - TEXT_MARGIN
        lines.append(f"| {names[key]} | {'; '.join(measured)} | {verdict(ok)} |")
    b = result.get("batch", {"error": "not run"})
    if "error" in b:
        return lines + [f"| {names[k]} | not measured: {b['error']} | FAIL |" for k in ("time", "pace", "memory")]
    last, on, off = batch_figures(b)
    tess = b["tesseract"]["seconds"]
    lines.append(f"| {names['time']} | {last:.1f} s vs {tess:.1f} s = {last / tess:.2f}× (ours scans the pages "
                 f"from the eSCL scanner and writes {BATCH} PDFs, text read beside the scanner by one kept engine; "
                 f"tesseract alone reads PNG files already on disk and loads the engine per page) | "
                 f"{verdict(last / tess <= TIME_LIMIT)} |")
    lines.append(f"| {names['pace']} | median {on:.2f} s vs {off:.2f} s = {on / off:.3f}× "
                 f"({b['page_bytes'] / b['pace_bytes']:.1f} s of sensor time a page) | "
                 f"{verdict(on / off <= PACE_LIMIT)} |")
    mem = memory_figures(b)
    grew = {k: after - before for k, (before, after) in mem.items()}
    measured = []
    for run, label in RUNS_WITH_TEXT.items():
        parts = [f"{who} {mem[run, who][0]:.1f} → {mem[run, who][1]:.1f} MB ({grew[run, who]:+.1f})" for who in WHO]
        rise, page = largest_rise(b, run, "helper")
        measured.append(f"{label}: {', '.join(parts)}, the helper's largest rise {rise:+.1f} MB with page {page} "
                        f"({b['pages'][page - 1]})")
    lines.append(f"| {names['memory']} | {'; '.join(measured)}; the program is korvi-scan-bench-scan, the "
                 f"window's scan path without the window | {verdict(max(grew.values()) <= MEMORY_LIMIT_MB)} |")
    return lines


def searchable_pdf_section(result):
    lines = ["### Searchable PDFs: our text beside the scanner, OCRmyPDF and tesseract alone", ""]
    if "error" in result:
        return lines + [f"Not measured: {result['error']}"]
    page = result["page"]
    lines += [f"The real page ({page['pixels'][0]}×{page['pixels'][1]}, {page['words']} words drawn on it, "
              f"{'photograph ' + Path(page['photo']).name if page['photo'] else 'no photograph'}) through SANE's "
              f"pnm backend; language {result['language']}. Ours: korvi-scan-bench-scan to JPEG, and to PDF with "
              "`--text` (the window's path and helper). OCRmyPDF (as installed, its defaults but -O) is given our "
              "JPEG, as a person runs it after the scan, and re-encodes it into a PDF of its own; tesseract alone "
              "(OMP_THREAD_LIMIT=1) reads the lossless page as a PNG and writes plain text. Words: the share of "
              "the page's own words found, each as often as it is printed, in pdftotext's default reading (for "
              "tesseract, in its text output).", "",
              "| Mode | Our JPEG | Our PDF with text | Ratio | Our words | Our time to the name (s) | "
              "tesseract alone: words / s | OCRmyPDF -O1: size / words / s | OCRmyPDF -O3: size / words / s |",
              "|---|---|---|---|---|---|---|---|---|"]
    for mode in MODES:
        case = result["pages"].get(mode, {"error": "not run"})
        if "error" in case:
            lines.append(f"| {mode} | failed: {case['error']} |" + " |" * 7)
            continue

        def theirs(r):
            return r["error"] if "error" in r else f"{fmt_mib(r['size'])} / {r['share']:.3f} / {r['seconds']:.1f}"
        lines.append(f"| {mode} | {fmt_mib(case['jpeg_size'])} | {fmt_mib(case['pdf_size'])} | "
                     f"{case['size_ratio']:.3f}× | {case['pdf_share']:.3f} | {case['pdf_named']:.1f} | "
                     f"{case['tesseract_share']:.3f} / {case['tesseract_seconds']:.1f} | "
                     f"{theirs(case['ocrmypdf_O1'])} | {theirs(case['ocrmypdf_O3'])} |")
    b = result.get("batch", {"error": "not run"})
    lines += ["", f"Batch: {BATCH} different A4 pages ({', '.join(b.get('pages', []))}) from the project's eSCL "
              "scanner on 127.0.0.1 through airscan (our configuration, discovery off), colour, 300 dpi, the "
              "scanner sending JPEG; ours writes a PDF per page with its text. tesseract alone reads the same "
              "pages from PNG files, one after another."]
    if "error" in b:
        return lines + ["", f"Not measured: {b['error']}"]
    fast = b["fast"]["pages"]
    lines += ["", "Times in seconds since Scan; memory resident, once the page's text was in. Arrived: the page's "
              "last line reached our program.", "",
              "| Page | Full speed: arrived | named | program MB | helper MB | Paced, text off: arrived | "
              "Paced, text on: arrived | named | program MB | helper MB |", "|---|---|---|---|---|---|---|---|---|---|"]
    for i, p in enumerate(fast):
        off, on = b["paced_off"]["pages"][i], b["paced_on"]["pages"][i]
        lines.append(f"| {i + 1} | {p['ended']:.1f} | {p['named']:.1f} | {p['rss_kb'] / 1024:.1f} | "
                     f"{p['helper_rss_kb'] / 1024:.1f} | {off['ended']:.1f} | {on['ended']:.1f} | "
                     f"{on['named']:.1f} | {on['rss_kb'] / 1024:.1f} | {on['helper_rss_kb'] / 1024:.1f} |")
    idle_on, idle_off = scanner_idle(b["paced_on"]), scanner_idle(b["paced_off"])
    missing = sum(p["text"] == "missing" for run in ("fast", "paced_on") for p in b[run]["pages"])
    notes = [f"tesseract alone: {b['tesseract']['seconds']:.1f} s for the {BATCH} pages, "
             f"{b['tesseract']['words']} words; ours: {b['fast']['words']} words in its PDFs (pdftotext).",
             f"The paced scanner stood between pages for a median {statistics.median(idle_off):.2f} s with text "
             f"off and {statistics.median(idle_on):.2f} s with text on (from sending a page to being asked "
             "for the next).",
             f"Pages whose text the helper failed to read: {missing}."]
    checks = b["fast"]["checks"] + b["paced_on"]["checks"]
    notes.append("qpdf --check: " + ("; ".join(checks) if checks else "every file passes."))
    return lines + [""] + [f"- {n}" for n in notes]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    run_part_alone(args.build, "bench-text-", run_searchable_pdf, searchable_pdf_targets, searchable_pdf_section,
                   args.keep)


if __name__ == "__main__":
    main()
