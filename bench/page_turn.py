"""How a sheet lay, measured on the real page (bench/scanned_page.py) as a
feeder delivers it: level, 1.6 degrees askew, upside down and 4 degrees off,
on its side. For each, the measure alone, recognition of the page as it came
and recognition straightened first, through one kept helper; beside them the
orientation check people run by hand, `tesseract <page> - --psm 0`. The
clean-up's target is at most a tenth of what recognition costs.
    /usr/bin/python3 bench/page_turn.py <build folder> [pages]"""

import json
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from PIL import Image

sys.path.insert(0, str(Path(__file__).resolve().parent))
from scanned_page import PAPER, make_page  # noqa: E402

ENV = {"QT_QPA_PLATFORM": "offscreen", "PATH": "/usr/bin:/bin", "OMP_THREAD_LIMIT": "1"}


def run(build: Path, image: Path, mode: str, pages: int) -> list:
    program = build / "bin" / "korvi-scan-bench-ocr"
    args = [str(program)] + ([mode] if mode else []) + [str(image), "300", "eng", str(pages)]
    out = subprocess.run(args, check=True, capture_output=True, text=True, env=ENV)
    return [json.loads(line) for line in out.stdout.splitlines()]


def tesseract_osd(image: Path) -> tuple:
    if not shutil.which("tesseract", path=ENV["PATH"]):
        return float("nan"), "not installed (Debian tesseract-ocr)"
    started = time.monotonic()
    out = subprocess.run(["tesseract", str(image), "-", "--psm", "0"], capture_output=True, text=True, env=ENV)
    rotate = next((line.split(":")[1].strip() for line in out.stdout.splitlines() if line.startswith("Rotate")), "?")
    return time.monotonic() - started, rotate


def main():
    build = Path(sys.argv[1])
    pages = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    with tempfile.TemporaryDirectory() as work:
        colour = Path(work) / "colour.png"
        make_page(colour, Path(work) / "grey.png")
        page = Image.open(colour)
        # Pillow turns counter-clockwise: positive angles make lines rise.
        sheets = {
            "level": page,
            "askew -1.6": page.rotate(-1.6, resample=Image.BICUBIC, fillcolor=PAPER),
            "upside down +4": page.rotate(184, resample=Image.BICUBIC, fillcolor=PAPER),
            "on its side": page.rotate(90, expand=True),
        }
        for name, sheet in sheets.items():
            path = Path(work) / "sheet.png"
            sheet.save(path)
            measure = run(build, path, "--measure", pages)
            plain = run(build, path, "", pages)
            straight = run(build, path, "--straighten", pages)
            if not all(r["ok"] for r in measure + plain + straight):
                print(f"{name}: a call failed")
                continue
            m = statistics.median(r["helper_cpu_seconds"] for r in measure[1:] or measure)
            p = statistics.median(r["helper_cpu_seconds"] for r in plain[1:] or plain)
            s = statistics.median(r["helper_cpu_seconds"] for r in straight[1:] or straight)
            osd_seconds, osd_rotate = tesseract_osd(path)
            print(f"{name}: turn {measure[0]['quarter_turns']} quarter(s), {measure[0]['skew_degrees']:.2f} deg; "
                  f"helper CPU median: measure {m:.3f} s, recognition {p:.2f} s ({plain[0]['words']} words), "
                  f"straightened {s:.2f} s ({straight[0]['words']} words), measure / recognition "
                  f"{100 * m / p:.1f} %, straightening in all {100 * (s - p) / p:+.1f} %; "
                  f"tesseract --psm 0 {osd_seconds:.2f} s (rotate {osd_rotate})")


if __name__ == "__main__":
    main()
