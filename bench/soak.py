"""A long day in one window: a few hundred scans of the day that
tests/e2e/soak_day.py describes (its short form is the e2e_soak test).

It checks that every finished page is reported once, that every file in the
folder is whole and reported, and that the program's open file descriptors,
threads and resident memory stay flat from the first 30 scans to the last.
It takes minutes; bench/run.sh runs it. It runs in a network
namespace of its own (saned needs port 6566), so it needs root.

    /usr/bin/python3 bench/soak.py [--build build] [--scans 300] [--write BENCHMARKS.md]
"""

import argparse
import datetime
import os
import shutil
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "bench"))
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

BEGIN = "<!-- soak:begin -->"
END = "<!-- soak:end -->"
# How far the figures may move from the 30th scan to the last and still count as flat.
FD_SLACK = 2
THREAD_SLACK = 2
RSS_SLACK_KB = 20 * 1024
# A page of these test scanners takes a second or two; a scan still going
# after this long is stuck.
PAGE_TIMEOUT = 120


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)


def in_own_network():
    """Re-runs this script in a network namespace of its own, loopback up."""
    if os.environ.get("KORVI_SOAK_NETNS"):
        return
    argv = [sys.executable, *sys.argv]
    os.environ["KORVI_SOAK_NETNS"] = "1"
    os.execvp("unshare", ["unshare", "-n", "sh", "-c", 'ip link set lo up && exec "$@"', "sh", *argv])


def figures(pid):
    """(open fds, threads, resident kB) of a process."""
    fds = len(os.listdir(f"/proc/{pid}/fd"))
    status = dict(line.split(":", 1) for line in Path(f"/proc/{pid}/status").read_text().splitlines())
    return fds, int(status["Threads"]), int(status["VmRSS"].split()[0])


def program_in(build):
    """The program as the build tree lays it out, the way it is installed."""
    return (build / "bin" / "korvi-scan").resolve()


def run(scans, build):
    os.environ["KORVI_SCAN"] = str(program_in(build))
    import harness
    import soak_day

    class Day(soak_day.DayCase):
        def runTest(self):
            pass

    day = Day()
    day.setUp()
    try:
        p, scanner = day.start_day()
        samples = []          # (scans so far, seconds, fds, threads, rss kB)
        started = time.monotonic()

        def sample(round_number):
            samples.append((day.count(p), time.monotonic() - started, *figures(p.pid)))
            log(f"round {round_number}: {day.count(p)} scans, fds/threads/rss {samples[-1][2:]}")

        result = soak_day.drive(day, p, scanner, scans, PAGE_TIMEOUT, after_round=sample)
        result["samples"] = samples
        day.session.stop_saned()
        return result
    finally:
        day.doCleanups()
        harness.stop_session()


def flat(result):
    """The sample at 30 scans or just past it, the last, and whether they match."""
    first = next((s for s in result["samples"] if s[0] >= 30), result["samples"][0])
    last = result["samples"][-1]
    ok = abs(last[2] - first[2]) <= FD_SLACK and abs(last[3] - first[3]) <= THREAD_SLACK and \
        last[4] - first[4] <= RSS_SLACK_KB
    return first, last, ok


def write_up(result):
    first, last, ok = flat(result)
    files = ", ".join(f"{n} {ext.upper()}" for ext, n in result["files"].items())
    f = result["faults"]
    rows = "\n".join(f"| {s[0]} | {s[1]:.0f} | {s[2]} | {s[3]} | {s[4] / 1024:.1f} |" for s in result["samples"])
    load = os.getloadavg()[0]
    return (f"Produced by `/usr/bin/python3 bench/soak.py --write BENCHMARKS.md` on "
            f"{datetime.datetime.utcnow():%Y-%m-%d %H:%M} UTC; load average at the end: {load:.2f}.\n\n"
            f"{result['scans']} pages in one window in {result['seconds'] / 60:.1f} minutes, "
            f"{result['rounds']} rounds; files: {files}. Faults met and survived: {f['jam']} jams after a "
            f"feeder page, {f['dropped']} connections dropped in a page, {f['busy']} busy refusals, "
            f"{f['cancelled']} cancels of a slow page, {f['quick cancels']} cancels as a page started; "
            f"{f['pages the backend dropped at a fault']} jams that cost the page before them (the backend "
            f"had fetched the jam's answer before handing that page over); "
            f"{f['batches']} feeder batches of 3 pages. Every page "
            f"was reported once; the report and the folder held the same names; every file was whole.\n\n"
            f"From scan {first[0]} to scan {last[0]}: open files {first[2]} → {last[2]}, threads "
            f"{first[3]} → {last[3]}, resident memory {first[4] / 1024:.1f} → {last[4] / 1024:.1f} MiB: "
            f"{'flat' if ok else 'NOT flat'} (allowed: ±{FD_SLACK} files, ±{THREAD_SLACK} threads, "
            f"+{RSS_SLACK_KB // 1024} MiB).\n\n"
            f"| Scans | Seconds | Open files | Threads | Resident MiB |\n|---|---|---|---|---|\n{rows}\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=ROOT / "build")
    parser.add_argument("--scans", type=int, default=300)
    parser.add_argument("--write", type=Path, help="rewrite the soak section of this Markdown file")
    args = parser.parse_args()
    if not shutil.which("unshare") or os.geteuid() != 0:
        sys.exit("the soak needs root and unshare: saned takes port 6566 in a network namespace of its own")
    if not os.access(program_in(args.build), os.X_OK):
        sys.exit(f"{program_in(args.build)} is missing: build the tree first")
    in_own_network()
    result = run(args.scans, args.build)
    text = write_up(result)
    print(text)
    if args.write:
        from results_section import replace_section
        replace_section(args.write, BEGIN, END, "A long day (soak)", text)
    sys.exit(0 if flat(result)[2] else 1)


if __name__ == "__main__":
    main()
