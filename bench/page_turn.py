"""How a sheet lay, measured on the real page (bench/scanned_page.py) as a
feeder delivers it: level, 1.6 degrees askew, upside down and 4 degrees off,
on its side. For each, the measure alone, recognition of the page as it came
and recognition straightened first, through one kept helper; beside them the
orientation check people run by hand, `tesseract <page> - --psm 0`. The
clean-up (measuring, and turning the page before it is read) costs at most a
tenth of what recognising the page costs, and over a batch of straightened
pages neither the program nor the helper grows.
    /usr/bin/python3 bench/page_turn.py <build folder> [pages]"""

import json
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from part_alone import run_part_alone  # noqa: E402
from program_cost import log  # noqa: E402
from scanned_page import PAPER, make_page  # noqa: E402

ENV = {"QT_QPA_PLATFORM": "offscreen", "PATH": "/usr/bin:/bin", "OMP_THREAD_LIMIT": "1"}
PAGES = 6          # per sheet and way of reading; the first pays the engine's start
BATCH = 8          # straightened pages one after another, for growth
SHARE_LIMIT = 0.10
GROWTH_LIMIT_MB = 2.0


def run(build: Path, image: Path, mode: str, pages: int) -> list:
    program = build / "bin" / "korvi-scan-bench-ocr"
    args = [str(program)] + ([mode] if mode else []) + [str(image), "300", "eng", str(pages)]
    out = subprocess.run(args, check=True, capture_output=True, text=True, env=ENV, timeout=1800)
    return [json.loads(line) for line in out.stdout.splitlines()]


def parts_alone(build: Path, image: Path, turn: dict) -> dict:
    """The blank check and the turn of the engine's copy, each timed alone."""
    args = [str(build / "bin" / "korvi-scan-bench-turn"), str(image), "300", str(turn["quarter_turns"]),
            str(turn["skew_degrees"])]
    out = subprocess.run(args, check=True, capture_output=True, text=True, env=ENV, timeout=300)
    return json.loads(out.stdout)


def tesseract_osd(image: Path) -> tuple:
    if not shutil.which("tesseract", path=ENV["PATH"]):
        return None, "not installed (Debian tesseract-ocr)"
    started = time.monotonic()
    out = subprocess.run(["tesseract", str(image), "-", "--psm", "0"], capture_output=True, text=True, env=ENV)
    rotate = next((line.split(":")[1].strip() for line in out.stdout.splitlines() if line.startswith("Rotate")), "?")
    return time.monotonic() - started, rotate


def cpu(rows):
    """The helper's CPU per page, the engine's first start left out."""
    return statistics.median(r["helper_cpu_seconds"] for r in rows[1:] or rows)


def run_page_turn(build: Path, work: Path, pages: int = PAGES) -> dict:
    from PIL import Image
    work.mkdir(parents=True, exist_ok=True)
    colour = work / "colour.png"
    make_page(colour, work / "grey.png")
    page = Image.open(colour)
    # Pillow turns counter-clockwise: positive angles make lines rise.
    sheets = {
        "level": page,
        "askew -1.6°": page.rotate(-1.6, resample=Image.BICUBIC, fillcolor=PAPER),
        "upside down, +4°": page.rotate(184, resample=Image.BICUBIC, fillcolor=PAPER),
        "on its side": page.rotate(90, expand=True),
    }
    result = {"sheets": {}}
    for name, sheet in sheets.items():
        path = work / "sheet.png"
        sheet.save(path)
        measure = run(build, path, "--measure", pages)
        plain = run(build, path, "", pages)
        straight = run(build, path, "--straighten", pages)
        if not all(r["ok"] for r in measure + plain + straight):
            result["sheets"][name] = {"error": "a call failed"}
            continue
        osd_seconds, osd_rotate = tesseract_osd(path)
        parts = parts_alone(build, path, measure[0])
        result["sheets"][name] = {
            "quarter_turns": measure[0]["quarter_turns"], "skew": measure[0]["skew_degrees"],
            "measure": cpu(measure), "turn": parts["turn_seconds"], "blank": parts["blank_seconds"],
            "plain": cpu(plain), "straight": cpu(straight),
            "plain_words": plain[0]["words"], "straight_words": straight[0]["words"],
            "osd_seconds": osd_seconds, "osd_rotate": osd_rotate,
        }
        log(f"page turn, {name}: {result['sheets'][name]}")
    path = work / "batch.png"
    sheets["upside down, +4°"].save(path)
    batch = run(build, path, "--straighten", BATCH)
    result["batch"] = [{"window": r["window_rss_kib"] / 1024, "helper": r["helper_rss_kib"] / 1024} for r in batch]
    return result


def page_turn_targets(result: dict) -> list:
    if "error" in result:
        return [f"| Page clean-up | {result['error']} | FAIL |"]
    rows = []
    # What recognising the page costs: the page read as printed, level and
    # upright. A turned sheet read as it came is no baseline: the engine
    # reads other (wrong) words in another time.
    level = result["sheets"].get("level", {})
    if "plain" not in level:
        return [f"| Page clean-up | the level page was not read | FAIL |"]
    for name, s in result["sheets"].items():
        if "error" in s:
            rows.append(f"| Clean-up, {name} | {s['error']} | FAIL |")
            continue
        # The verdict rests on the clean-up's parts timed alone: a whole
        # recognition's time swings by more than the turn costs (the level
        # page, which no turn touches, reads up to a quarter slower or faster
        # from one run to the next).
        clean_up = s["measure"] + s["turn"] + s["blank"]
        share = clean_up / level["plain"]
        rows.append(f"| Clean-up of a 300 dpi A4 page, {name}: ≤ {SHARE_LIMIT:.0%} of recognising it | "
                    f"measure {s['measure']:.3f} s + turn {s['turn']:.3f} s + blank check {s['blank']:.3f} s "
                    f"= {clean_up:.3f} s = {share:.1%} of reading the level page ({level['plain']:.2f} s); "
                    f"measured, turned and read {s['straight']:.2f} s | "
                    f"{'PASS' if share <= SHARE_LIMIT else 'FAIL'} |")
    b = result["batch"]
    if len(b) >= 3:
        grew = {who: b[-1][who] - b[1][who] for who in ("window", "helper")}
        rows.append(f"| Nothing grows over {len(b)} straightened pages (page 2 → {len(b)}, ≤ +{GROWTH_LIMIT_MB:g} MB) | "
                    f"program {b[1]['window']:.1f} → {b[-1]['window']:.1f} MB, helper {b[1]['helper']:.1f} → "
                    f"{b[-1]['helper']:.1f} MB | "
                    f"{'PASS' if max(grew.values()) <= GROWTH_LIMIT_MB else 'FAIL'} |")
    return rows


def page_turn_section(result: dict) -> list:
    if "error" in result:
        return []
    lines = ["### How a sheet lay", "",
             "The helper's CPU per page (median after the engine's first start) on the real page, 300 dpi A4, "
             "one engine thread. The measure is Leptonica's, on a copy reduced to about 150 dpi; a straightened "
             "reading also turns the full page before the engine reads it (the turn, timed alone, best of nine, "
             "by korvi-scan-bench-turn, as is the blank-page rule on the window's small copy). "
             "`tesseract --psm 0` is the "
             "orientation check people run by hand: it finds the quarter turn only, and loads its engine each "
             "time.", "",
             "| Sheet | Measured turn | Measure | Turn | Blank check | Reading | Straightened reading "
             "| Words (as fed / straightened) | tesseract --psm 0 |", "|---|---|---|---|---|---|---|---|---|"]
    for name, s in result["sheets"].items():
        if "error" in s:
            lines.append(f"| {name} | {s['error']} | | | | | | | |")
            continue
        osd = f"{s['osd_seconds']:.2f} s, rotate {s['osd_rotate']}" if s["osd_seconds"] else s["osd_rotate"]
        lines.append(f"| {name} | {s['quarter_turns']} quarter turns, {s['skew']:+.2f}° | {s['measure']:.3f} s | "
                     f"{s['turn']:.3f} s | {s['blank']:.3f} s | "
                     f"{s['plain']:.2f} s | {s['straight']:.2f} s | {s['plain_words']} / {s['straight_words']} "
                     f"| {osd} |")
    return lines + [""]


if __name__ == "__main__":
    run_part_alone(Path(sys.argv[1]), "page-turn-",
                   lambda build, work: run_page_turn(build, work, int(sys.argv[2]) if len(sys.argv) > 2 else PAGES),
                   page_turn_targets, page_turn_section)
