"""A searchable batch read by the pool of recognition helpers, side by side
with the tools people would use instead, on the cores given.

The ten pages of bench/searchable_pdf.py's batch (the German letter, the
French notice, the English form, the blank back and six real pages) come
from the project's eSCL scanner on 127.0.0.1 at full speed, 300 dpi colour,
sent as JPEG, through airscan with the project's own SANE configuration:
- ours: korvi-scan-bench-scan --text eng, a PDF per page: Scan to the last
  name, each page's arrival (its last line) and name, the CPU time of the
  program and its helpers, and the helpers' memory sampled from outside;
- `tesseract` alone (OMP_THREAD_LIMIT=1) reading the same pages from PNG
  files, one after another;
- OCRmyPDF --jobs = the cores, on the same pages scanned without text into
  one PDF, as a person runs it after the scan;
- one page's recognition alone: korvi-scan-bench-ocr reading the last page
  again and again through one kept helper, as the pool's helpers are kept.

With cpus ("0,1") every one of them runs under `taskset -c cpus`, and the
helpers inherit it, so that the pool sizes itself to those cores. The runs
take turns, round after round; each figure is the median of its rounds.
"""

import json
import os
import re
import statistics
import subprocess
import tempfile
import time
from pathlib import Path

from helper_pool_watch import HelperPoolWatch
from program_cost import ROOT, bench_scan_program, clean_env, log
from searchable_pdf import (BATCH, DPI, PAGE_LINE, TESSERACT_ENV, escl_config, escl_window, fresh, pdftotext,
                            qpdf_check, sheets, words_in)
from escl_scanner import EsclScanner

LANGUAGE = "eng"


def pool_constant(name):
    """One of the pool's own figures, read from its header so that the budget
    held here is the one the program sizes itself by."""
    text = (ROOT / "pages" / "text" / "RecognitionPool.h").read_text()
    match = re.search(rf"\b{name}\s*=\s*(\d+)(?:ull)?(?:\s*<<\s*(\d+))?;", text)
    if not match:
        raise RuntimeError(f"{name} not found in pages/text/RecognitionPool.h")
    return int(match[1]) << int(match[2] or 0)


HELPER_BYTES = pool_constant("helperBytes")
BYTES_PER_FURTHER_LANGUAGE = pool_constant("bytesPerFurtherLanguage")
MEMORY_SHARE = pool_constant("memoryShare")
MAX_HELPERS = pool_constant("maxHelpers")
# The targets.
TIME_FACTOR = 1.2
TIME_FLOOR = 0.25
TAIL_LIMIT = 1.5
WINDOW_GROWTH_MB = 10


def pinned(cpus):
    return ["taskset", "-c", cpus] if cpus else []


def usable_cores(cpus):
    return int(subprocess.run([*pinned(cpus), "nproc"], capture_output=True, text=True, check=True).stdout)


def memory_available():
    for line in Path("/proc/meminfo").read_text().splitlines():
        if line.startswith("MemAvailable:"):
            return int(line.split()[1]) * 1024
    return 0


def pool_sizes(cores, available):
    """As the pool sizes itself: while the scan runs the cores less one, once
    it has ended every core; at most eight, within an eighth of the memory
    available; at least one."""
    share = available // MEMORY_SHARE
    return tuple(max(1, min(MAX_HELPERS, cores - kept, share // HELPER_BYTES)) for kept in (1, 0))


def helper_bytes_for(languages):
    """What the pool counts a helper reading in these languages at
    (recognition_pool::helperBytesFor): one, several read together ("eng+fra")
    or a choice among several ("eng,deu,fra")."""
    return HELPER_BYTES + (languages.count(",") + languages.count("+")) * BYTES_PER_FURTHER_LANGUAGE


def helpers_within(share, languages, helpers):
    return max(1, min(helpers, share // helper_bytes_for(languages)))


def time_limit(cores):
    return max(TIME_FACTOR / min(cores, MAX_HELPERS), TIME_FLOOR)


def waited(argv, env, watch=False):
    """Runs argv to its end: wall seconds, CPU seconds of it and all it waited
    for, its stdout and stderr, and with watch its helpers' memory."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        started = time.monotonic()
        proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        pool = HelperPoolWatch(proc.pid) if watch else None
        try:
            _, status, usage = os.wait4(proc.pid, 0)
        finally:
            watched = pool.stop() if pool else None
        wall = time.monotonic() - started
        proc.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        stdout, stderr = out.read().decode(errors="replace"), err.read().decode(errors="replace")
    if proc.returncode != 0:
        raise RuntimeError(f"{' '.join(Path(a).name for a in argv[:5])} … failed ({proc.returncode}): "
                           f"{stderr.strip()[-400:]}")
    return {"wall": wall, "cpu": usage.ru_utime + usage.ru_stime, "stdout": stdout, "stderr": stderr,
            "pool": watched}


def scan(build, cpus, device, env, folder, more, watch=False):
    fresh(folder)
    ran = waited([*pinned(cpus), str(bench_scan_program(build)), *device, *more, str(folder)], env, watch=watch)
    ran["pages"] = [{k: (v if k == "text" else float(v)) for k, v in (f.split("=", 1) for f in line.split())}
                    for line in PAGE_LINE.findall(ran["stderr"])]
    ran["files"] = [Path(line) for line in ran["stdout"].splitlines() if line]
    return ran


def tesseract_alone(cpus, images):
    env = clean_env(TESSERACT_ENV | tessdata_env())
    wall = cpu = 0.0
    words = 0
    for image in images:
        ran = waited([*pinned(cpus), "tesseract", str(image), "stdout", "-l", LANGUAGE], env)
        wall, cpu, words = wall + ran["wall"], cpu + ran["cpu"], words + len(words_in(ran["stdout"]))
    return {"seconds": wall, "cpu": cpu, "words": words}


def ocrmypdf(cpus, cores, source, out):
    ran = waited([*pinned(cpus), "ocrmypdf", "--jobs", str(cores), "-l", LANGUAGE, str(source), str(out)],
                 clean_env(tessdata_env()))
    return {"seconds": ran["wall"], "cpu": ran["cpu"], "words": len(words_in(pdftotext(out)))}


def recognition_alone(build, cpus, image, pages=4):
    """Seconds for one page through a kept helper (the median of all but the
    first, which starts the helper), and the first."""
    ran = waited([*pinned(cpus), str(build / "bin" / "korvi-scan-bench-ocr"), str(image), str(DPI), LANGUAGE,
                  str(pages)], clean_env({"QT_QPA_PLATFORM": "offscreen"} | tessdata_env()))
    rows = [json.loads(line) for line in ran["stdout"].splitlines()]
    if not all(r["ok"] for r in rows):
        raise RuntimeError(f"korvi-scan-bench-ocr: {next(r['error'] for r in rows if not r['ok'])}")
    return {"seconds": statistics.median(r["seconds"] for r in rows[1:]), "first": rows[0]["seconds"]}


def tessdata_env():
    """A language folder of the bench's own (TESSDATA_PREFIX), passed on where set."""
    prefix = os.environ.get("TESSDATA_PREFIX")
    return {"TESSDATA_PREFIX": prefix} if prefix else {}


def one_round(build, cpus, cores, work, scanner, env, images, pages, automatic):
    device = ["-d", escl_window.DEVICE, "--source", "ADF", "--mode", "Color", "--resolution", str(DPI),
              "--format", "pdf"]
    figures = {"tesseract": tesseract_alone(cpus, images)}
    scanner.load_feeder(pages)
    ours = scan(build, cpus, device, env, work / "ours", ["--batch-of", str(BATCH), "--text", LANGUAGE], watch=True)
    if len(ours["files"]) != BATCH or len(ours["pages"]) != BATCH:
        raise RuntimeError(f"{len(ours['files'])} files of {BATCH} pages")
    ours["words"] = sum(len(words_in(pdftotext(f))) for f in ours["files"])
    ours["checks"] = [c for c in (qpdf_check(f) for f in ours["files"]) if c != "ok"]
    figures["ours"] = {k: ours[k] for k in ("wall", "cpu", "pages", "pool", "words", "checks")}
    scanner.load_feeder(pages)
    plain = scan(build, cpus, device, env, work / "plain", ["--one-file-of", str(BATCH)])
    figures["plain_named"] = max(p["named"] for p in plain["pages"])
    figures["ocrmypdf"] = ocrmypdf(cpus, cores, plain["files"][0], work / "ocrmypdf.pdf")
    figures["alone"] = recognition_alone(build, cpus, images[-1])
    if automatic:
        # The window's default where several languages are installed: each
        # helper keeps an engine for every language it chooses among.
        scanner.load_feeder(pages)
        auto = scan(build, cpus, device, env, work / "auto", ["--batch-of", str(BATCH), "--text", automatic],
                    watch=True)
        figures["automatic"] = {"named": max(p["named"] for p in auto["pages"]), "pool": auto["pool"]}
    return figures


def run_pool_batch(build: Path, work: Path, cpus=None, rounds=2, automatic=None) -> dict:
    """automatic: the choice of languages the window sends for "Automatic",
    whose batch is scanned too, for the helpers' memory."""
    work.mkdir(parents=True, exist_ok=True)
    cores = usable_cores(cpus)
    available = memory_available()
    result = {"cpus": cpus or "all", "cores": cores, "memory_available": available,
              "pool_sizes": pool_sizes(cores, available), "automatic": automatic, "rounds": []}
    stack = sheets()
    result["pages"] = [name for name, _ in stack]
    images = []
    for i, (_, image) in enumerate(stack):
        images.append(work / f"sheet-{i + 1}.png")
        image.save(images[-1], dpi=(DPI, DPI))
    scanner = EsclScanner(formats=("image/jpeg",), feeder_pages=[image for _, image in stack]).start()
    try:
        env = clean_env({"SANE_CONFIG_DIR": str(escl_config(work, scanner))} | tessdata_env())
        for n in range(rounds):
            figures = one_round(build, cpus, cores, work, scanner, env, images, [image for _, image in stack],
                                automatic)
            result["rounds"].append(figures)
            log(f"pool batch on {cores} cores, round {n + 1}: ours {last_named(figures):.1f} s, tesseract alone "
                f"{figures['tesseract']['seconds']:.1f} s, scan {figures['plain_named']:.1f} s + OCRmyPDF "
                f"{figures['ocrmypdf']['seconds']:.1f} s, one page alone {figures['alone']['seconds']:.2f} s, "
                f"{helpers(figures['ours']['pool']['most_at_once'])} at once")
    finally:
        scanner.stop()
    return result


# The report


def last_named(figures):
    return max(p["named"] for p in figures["ours"]["pages"])


def tail(figures):
    last = figures["ours"]["pages"][-1]
    return last["named"] - last["ended"]


def med(result, pick):
    return statistics.median(pick(r) for r in result["rounds"])


def figures_of(result):
    return {
        "ours": med(result, last_named),
        "tesseract": med(result, lambda r: r["tesseract"]["seconds"]),
        "ocrmypdf": med(result, lambda r: r["ocrmypdf"]["seconds"]),
        "scan_then_ocrmypdf": med(result, lambda r: r["plain_named"] + r["ocrmypdf"]["seconds"]),
        "tail": med(result, tail),
        "alone": med(result, lambda r: r["alone"]["seconds"]),
        "at_once": max(r["ours"]["pool"]["most_at_once"] for r in result["rounds"]),
        "window": max(r["ours"]["pages"][-1]["rss_kb"] - r["ours"]["pages"][1]["rss_kb"]
                      for r in result["rounds"]) / 1024,
    }


def pool_memory(result, run):
    """The peaks over the rounds of one run's helpers together, in bytes."""
    pools = [r[run]["pool"] for r in result["rounds"] if run in r]
    return {"pss": max(p["peak_pss_kb"] for p in pools) * 1024, "rss": max(p["peak_rss_kb"] for p in pools) * 1024,
            "largest": max(p["largest_helper_kb"] for p in pools) * 1024,
            "at_once": max(p["most_at_once"] for p in pools)}


def memory_row(result, on, run, languages, label):
    """The budget as the pool holds itself to it: the most helpers it runs
    (once the scan has ended) for these languages, each at what it counts a
    helper reading in them."""
    share = result["memory_available"] // MEMORY_SHARE
    each = helper_bytes_for(languages)
    size = helpers_within(share, languages, result["pool_sizes"][1])
    budget = min(size * each, share)
    m = pool_memory(result, run)
    return (f"| {on}: the pool's memory{label} ≤ its budget ({size} × {mib(each)}, within an eighth of "
            f"{mib(result['memory_available'])} available) | peak {mib(m['pss'])} proportional (Pss, each shared "
            f"page counted once), {mib(m['rss'])} resident summed, {helpers(m['at_once'])} at once; largest helper "
            f"{mib(m['largest'])} resident; vs {mib(budget)} | {within(m['pss'], budget)} |")


def helpers(n):
    return f"{n} helper{'' if n == 1 else 's'}"


def mib(n):
    return f"{n / (1 << 20):.0f} MiB"


def verdict(ok):
    return "PASS" if ok else "FAIL"


def within(value, limit):
    """PASS, or by how much the limit was missed."""
    return "PASS" if value <= limit else f"FAIL by {value / limit - 1:.0%}"


def pool_of(scanning, idle):
    return str(scanning) if idle == scanning else f"{scanning}, {idle} once the scan has ended"


def pool_batch_targets(result):
    if "error" in result:
        return [f"| Searchable batch on cores {result.get('cpus', '?')} | not measured: {result['error']} | FAIL |"]
    f, cores, (scanning, idle) = figures_of(result), result["cores"], result["pool_sizes"]
    on = f"{cores} cores" + (f" (`taskset -c {result['cpus']}`)" if result["cpus"] != "all" else "")
    limit = time_limit(cores)
    ratio = f["ours"] / f["tesseract"]
    return [
        f"| {on}: {BATCH}-page batch, Scan to the last name ≤ {limit:.2f}× `tesseract` alone | {f['ours']:.1f} s vs "
        f"{f['tesseract']:.1f} s = {ratio:.2f}× ({helpers(f['at_once'])} at once, pool of {pool_of(scanning, idle)}) | "
        f"{within(ratio, limit)} |",
        f"| {on}: the same batch ahead of scanning it, then OCRmyPDF `--jobs {cores}` | {f['ours']:.1f} s vs "
        f"{f['scan_then_ocrmypdf']:.1f} s (OCRmyPDF alone {f['ocrmypdf']:.1f} s) | "
        f"{verdict(f['ours'] < f['scan_then_ocrmypdf'])} |",
        f"| {on}: last page's arrival to its name ≤ {TAIL_LIMIT}× one page's recognition alone | {f['tail']:.2f} s "
        f"vs {f['alone']:.2f} s = {f['tail'] / f['alone']:.2f}× | {within(f['tail'], TAIL_LIMIT * f['alone'])} |",
        memory_row(result, on, "ours", LANGUAGE, f" (`{LANGUAGE}`)"),
        f"| {on}: the program's memory after page {BATCH} ≤ after page 2 + {WINDOW_GROWTH_MB} MB | "
        f"{f['window']:+.1f} MB | {verdict(f['window'] <= WINDOW_GROWTH_MB)} |",
    ] + ([memory_row(result, on, "automatic", result["automatic"], f" (\"Automatic\", `{result['automatic']}`)")]
         if result.get("automatic") else [])


def pool_batch_section(result):
    if "error" in result:
        return [f"Batch on {result.get('cpus', '?')} cores not measured: {result['error']}"]
    f, cores = figures_of(result), result["cores"]
    lines = [f"#### {cores} cores" + (f" (`taskset -c {result['cpus']}`)" if result["cpus"] != "all" else ""), "",
             f"Medians of {len(result['rounds'])} rounds. Where the time goes, per round: ours, Scan to the last "
             "page's arrival (the scanner and airscan) and on to its name (the text still being read), and the "
             "CPU time of the program and its helpers together; the others' wall and CPU time.", "",
             "| Round | Ours: last arrival / last name (s) | ours CPU (s), cores busy | helpers at once / started | "
             "tesseract alone: wall / CPU (s) | scan without text (s) | OCRmyPDF: wall / CPU (s) | "
             "one page alone: kept / first (s) | words: ours / tesseract / OCRmyPDF |",
             "|---|---|---|---|---|---|---|---|---|"]
    for n, r in enumerate(result["rounds"]):
        o, t, m, pool = r["ours"], r["tesseract"], r["ocrmypdf"], r["ours"]["pool"]
        lines.append(f"| {n + 1} | {max(p['ended'] for p in o['pages']):.1f} / {last_named(r):.1f} | {o['cpu']:.1f}, "
                     f"{o['cpu'] / o['wall']:.1f} of {cores} | "
                     f"{pool['most_at_once']} / {pool['helpers_started']} | {t['seconds']:.1f} / {t['cpu']:.1f} | "
                     f"{r['plain_named']:.1f} | {m['seconds']:.1f} / {m['cpu']:.1f} | {r['alone']['seconds']:.2f} / "
                     f"{r['alone']['first']:.2f} | {o['words']} / {t['words']} / {m['words']} |")
    first = result["rounds"][0]["ours"]["pages"]
    lines += ["", "Round 1, each page (s since Scan): " + "; ".join(
        f"{i + 1}: {p['ended']:.1f} → {p['named']:.1f}" + (" (no text)" if p["text"] == "missing" else "")
        for i, p in enumerate(first)) + "."]
    if result.get("automatic"):
        lines.append(f"The same batch in \"Automatic\" (`{result['automatic']}`), Scan to the last name: " + ", ".join(
            f"{r['automatic']['named']:.1f} s" for r in result["rounds"]) + " (rounds 1, 2, …).")
    checks = [c for r in result["rounds"] for c in r["ours"]["checks"]]
    lines.append("qpdf --check: " + ("; ".join(checks) if checks else "every file passes."))
    return lines
