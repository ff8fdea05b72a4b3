#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds a Release tree in build-bench/, runs every
# benchmark, prints the results and rewrites the results section of
# BENCHMARKS.md. Extra arguments go to bench/bench.py (see --help there).
set -euo pipefail
cd "$(dirname "$0")/.."

# The project's own packages as dev.sh lists them, so that a new dependency of
# the build reaches the benchmarks too; then what measuring needs.
mapfile -t packages < <(bash -c 'source <(sed -n "/^packages=(/,/^)/p" dev.sh) && printf "%s\n" "${packages[@]}"' || true)
if [ ${#packages[@]} -eq 0 ]; then
  packages=(cmake ninja-build g++ pkg-config qt6-base-dev libsane-dev libsane1 sane-utils libpng-dev libjpeg-dev
            xvfb xauth openbox xdotool x11-utils wmctrl python3 python3-pyatspi python3-pil at-spi2-core dbus-x11)
fi
packages+=(time python3-xlib)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root apt-get update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVI_TESTS=OFF -DKORVI_BENCH=ON >/dev/null
# Everything, not named targets: the program may start helpers built beside it.
cmake --build build-bench

# Debian's interpreter: the accessibility bindings, PIL and Xlib are its packages.
exec /usr/bin/python3 bench/bench.py --build build-bench --write BENCHMARKS.md "$@"
