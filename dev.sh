#!/usr/bin/env bash
# Sets up a Debian 12 machine for korvi-scan, then runs the demo or the tests.
#   ./dev.sh demo [output folder]   the program with a demo scanner of sample paper
#   ./dev.sh install [package...]   only the set-up, with any extra packages
#   ./dev.sh test                   every test, a Release build with warnings as
#                                   errors and its Debian package checked, every
#                                   test again under ASan, LSan and UBSan, then
#                                   a minute of fuzzing
set -euo pipefail
cd "$(dirname "$0")"

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-private-dev libsane-dev libsane1 sane-utils sane-airscan
  libpng-dev libjpeg-dev libtiff-dev zlib1g-dev libgtest-dev
  xvfb xauth openbox xdotool x11-utils wmctrl poppler-utils qpdf libtiff-tools
  python3 python3-pyatspi python3-pil fonts-dejavu-core at-spi2-core dbus-x11 util-linux iproute2 orca
  clang libclang-rt-14-dev dpkg-dev libqpdf-dev lintian man-db
  sway qt6-wayland
  qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n
  dosfstools fusefat fuse3
  libtesseract-dev libleptonica-dev tesseract-ocr-eng tesseract-ocr-deu tesseract-ocr-fra tesseract-ocr-osd
  tesseract-ocr
  jbig2dec libjbig2dec0-dev
  mupdf-tools python3-pdfminer ghostscript nodejs libjs-pdf
  mate-backgrounds
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
  local missing=()
  for package in "${packages[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    as_root apt-get update
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

# Settings given after the directory come later on cmake's line, so they win.
build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir"
}

# The package as a distribution would take it: lintian finds no error or
# warning, and man finds nothing to say about the manual page.
check_package() {
  local dir=$1 deb warnings
  rm -rf "$dir/package"
  (cd "$dir" && cpack -G DEB -B "$PWD/package" >/dev/null)
  deb=$(echo "$dir"/package/korvi-scan_*.deb)
  lintian --fail-on error,warning "$deb"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$dir/packaging/korvi-scan.1" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "korvi-scan.1:"; echo "$warnings"; return 1
  fi
}

run_tests() {
  local dir=$1
  ctest --test-dir "$dir" --output-on-failure --timeout 900 -j2
}

case "${1:-}" in
  packages)
    echo "${packages[@]}"
    ;;
  install)
    shift
    install_packages "$@"
    ;;
  demo)
    install_packages
    build build
    folder=${2:-$HOME/korvi-scans}
    mkdir -p "$folder"
    # The window on the demo's own eSCL scanner on 127.0.0.1, through the
    # project's own SANE configuration (tests/data/sane-demo): nothing of
    # the machine's, nothing that searches the network. It ends with the window.
    exec demo/run_demo.py build/bin/korvi-scan "$folder"
    ;;
  test)
    install_packages
    build build
    run_tests build
    # The unit tests four times each, eight at once: a verdict that leans on
    # the machine's speed shows here, not in a newcomer's first run.
    ctest --test-dir build --output-on-failure --timeout 900 -L core -j8 --repeat until-fail:4
    # Once as the package is built, where the optimiser finds more to warn
    # about: the tests and benchmarks too, since their warnings count as
    # much. The package holds only what the program installs.
    build build-release -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
      -DKORVI_TESTS=ON -DKORVI_BENCH=ON
    check_package build-release
    # The same suite with the sanitizers. The program sends its own standard
    # error nowhere, so reports go to files that must stay absent. Leaks are
    # checked; tests/lsan.supp names the system libraries' own.
    build build-sanitize -DKORVI_SANITIZE=ON
    reports=$(mktemp -d)
    KORVI_TEST_TIME_SCALE=3 \
    ASAN_OPTIONS="detect_leaks=1:exitcode=86:log_path=$reports/asan" \
    LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=87:log_path=$reports/ubsan" \
      run_tests build-sanitize
    if compgen -G "$reports/*" >/dev/null; then
      echo "sanitizer reports:"; cat "$reports"/*; exit 1
    fi
    tests/fuzz/run.sh 60
    ;;
  *)
    echo "usage: $0 demo [output folder] | test | install [package...] | packages" >&2
    exit 2
    ;;
esac
