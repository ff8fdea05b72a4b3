"""Text recognition alone on the real page (bench/scanned_page.py), in colour
and grey, ten pages one after another through one kept helper, as a
searchable batch would: seconds per page and the resident memory of the
window's process and of the helper after each page.
    /usr/bin/python3 bench/recognition.py <build folder> [pages]"""

import json
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from scanned_page import make_page  # noqa: E402


def run(build: Path, image: Path, pages: int) -> list:
    program = build / "bin" / "korvi-scan-bench-ocr"
    out = subprocess.run([str(program), str(image), "300", "eng", str(pages)], check=True,
                         capture_output=True, text=True, env={"QT_QPA_PLATFORM": "offscreen", "PATH": "/usr/bin:/bin"})
    return [json.loads(line) for line in out.stdout.splitlines()]


def main():
    build = Path(sys.argv[1])
    pages = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    with tempfile.TemporaryDirectory() as work:
        colour, grey = Path(work) / "colour.png", Path(work) / "grey.png"
        make_page(colour, grey)
        for name, image in (("colour", colour), ("grey", grey)):
            rows = run(build, image, pages)
            failed = [r for r in rows if not r["ok"]]
            seconds = [r["seconds"] for r in rows]
            print(f"{name}: {len(rows)} pages, {len(failed)} failed, median {statistics.median(seconds):.2f} s "
                  f"(first {seconds[0]:.2f} s, grey copy {rows[0]['copy_seconds']:.2f} s), "
                  f"helper CPU median {statistics.median(r['helper_cpu_seconds'] for r in rows[1:] or rows):.2f} s, "
                  f"{rows[0]['words']} words; resident after page 2 / {pages}: "
                  f"window {rows[1]['window_rss_kib'] // 1024} / {rows[-1]['window_rss_kib'] // 1024} MiB, "
                  f"helper {rows[1]['helper_rss_kib'] // 1024} / {rows[-1]['helper_rss_kib'] // 1024} MiB")


if __name__ == "__main__":
    main()
