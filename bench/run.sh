#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds a Release tree in build-bench/, runs every
# benchmark, prints the results and rewrites the results section of
# BENCHMARKS.md. Extra arguments go to bench/bench.py (see --help there).
set -euo pipefail
cd "$(dirname "$0")/.."

# The project's own packages, so that a new dependency of the build reaches
# the benchmarks too; then what measuring needs, and the tools our searchable
# PDFs are compared with (pngquant is what OCRmyPDF's -O3 uses when present;
# djvulibre's c44 and cjb2 make the DjVu beside our layered pages), and three
# more recognition languages, so that "Automatic" chooses among six.
./dev.sh install time python3-xlib mate-backgrounds fonts-dejavu-core tesseract-ocr ocrmypdf pngquant \
  djvulibre-bin tesseract-ocr-spa tesseract-ocr-ita tesseract-ocr-nld

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVI_TESTS=OFF -DKORVI_BENCH=ON >/dev/null
# Everything, not named targets: the program may start helpers built beside it.
cmake --build build-bench

# Debian's interpreter: the accessibility bindings, PIL and Xlib are its packages.
/usr/bin/python3 bench/bench.py --build build-bench --write BENCHMARKS.md "$@"
# Text on all the cores and on two, and in each page's language: a section of its own.
/usr/bin/python3 bench/text_speed.py --build build-bench --write BENCHMARKS.md
# Layered pages against one picture a page, OCRmyPDF -O3 and DjVu: a section of its own.
/usr/bin/python3 bench/layered_pages.py --build build-bench --write BENCHMARKS.md
# The window's memory over layered batches against one picture a page.
/usr/bin/python3 bench/layered_window_memory.py --build build-bench

# The long day in one window. It takes a port in a network namespace of its
# own, which needs root.
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo --preserve-env=PATH)
exec "${as_root[@]}" /usr/bin/python3 bench/soak.py --build build-bench --write BENCHMARKS.md
