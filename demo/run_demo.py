#!/usr/bin/python3
"""The demo on a built tree, as `./dev.sh demo` runs it once it has built:
starts the demo scanner (demo_scanner.py), opens the window on it alone,
and stops the scanner when the window ends.

    run_demo.py <korvi-scan> <output folder>

The window is this process's child, so its report reaches this standard
output and its exit status is this one's (128 + the signal when one ended
it). However this process ends, the scanner ends with it: it watches the
pipe on its standard input, whose other end only this process holds. The
window, whose parent this is, ends by its own parent watch.
"""

import os
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
TITLE = "Scan documents"
INSERT = "Insert"


def start_scanner():
    """The demo scanner, once it answers: (process, URL, SANE configuration folder)."""
    scanner = subprocess.Popen([sys.executable, str(HERE / "demo_scanner.py")], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, start_new_session=True)
    line = scanner.stdout.readline().decode()
    if not line.strip():
        scanner.stdin.close()
        raise SystemExit(f"run_demo: the demo scanner did not start (status {scanner.wait()})")
    url, config = line.rstrip("\n").split("\t")
    return scanner, url, config


def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: run_demo.py <korvi-scan> <output folder>")
    program, folder = sys.argv[1:]
    if not os.access(program, os.X_OK):
        raise SystemExit(f"run_demo: {program} is not a program; build the tree first")
    print("Making the demo scanner's sample paper\u2026", file=sys.stderr, flush=True)
    scanner, url, config = start_scanner()
    try:
        print(f"Demo scanner (sample paper) at {url}: a letter, a notice and a form in its feeder, "
              "a leaflet and a till receipt on its glass. It stops when the window closes.",
              file=sys.stderr, flush=True)
        window = subprocess.Popen([program, folder, TITLE, INSERT], env=dict(os.environ, SANE_CONFIG_DIR=config))
        try:
            status = window.wait()
        except KeyboardInterrupt:
            # The window had the terminal's Ctrl-C too, or sees its parent go.
            status = 130
    finally:
        scanner.stdin.close()
        scanner.wait()
    sys.exit(status if status >= 0 else 128 - status)


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(130)
