#!/usr/bin/python3
"""The demo's scanner: the tests' own eSCL scanner on a free port of
127.0.0.1, named so that a newcomer sees what it is, with the sample sheets
of demo_paper in its feeder (loaded again as the last one goes) and its
leaflet and receipt on the glass; and a SANE configuration that reaches it
alone (tests/data/sane-demo, with the line naming it by URL added).

It lives exactly as long as its standard input stays open. The process that
started it holds the pipe's other end, so however that process ends, a
SIGKILL included, the kernel closes it and the scanner stops, removing its
configuration. Once it answers, it writes one line: its URL, a tab and the
configuration's folder.

    demo_scanner.py [--name NAME]
"""

import argparse
import shutil
import signal
import sys
import tempfile
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(SOURCE / "tests" / "e2e"))

import demo_paper  # noqa: E402
from escl_scanner import EsclScanner  # noqa: E402

NAME = "Demo scanner (sample paper)"
CONFIG = SOURCE / "tests" / "data" / "sane-demo"


def sane_config(name, url):
    """A private copy of the demo's configuration that names the scanner by URL."""
    folder = Path(tempfile.mkdtemp(prefix="korvi-demo-sane-"))
    shutil.copytree(CONFIG, folder, dirs_exist_ok=True)
    with open(folder / "airscan.conf", "a") as conf:
        conf.write(f'"{name}" = {url}, eSCL\n')
    return folder


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--name", default=NAME)
    args = parser.parse_args()
    # A terminal's Ctrl-C is for the window; this ends with its pipe.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    scanner = EsclScanner(make_and_model=args.name, bed=demo_paper.BED, feeder_pages=demo_paper.feeder_sheets())
    scanner.glass = demo_paper.glass()
    scanner.refill = True
    scanner.start()
    folder = sane_config(args.name, scanner.url)
    try:
        print(f"{scanner.url}\t{folder}", flush=True)
        while sys.stdin.buffer.read(4096):
            pass
    finally:
        scanner.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
