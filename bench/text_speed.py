"""Text as fast as the cores allow, and in each page's own language, in one
run: the searchable batch read by the pool of helpers on all the machine's
cores and on two (bench/pool_batch.py), then "Automatic" against each page's
language chosen by hand (bench/page_languages.py). Writes its own section of
BENCHMARKS.md.

    /usr/bin/python3 bench/text_speed.py --build build-bench [--write BENCHMARKS.md]

TESSDATA_PREFIX, where set, names a language folder of the run's own, given
to our helpers and to the tools alike (bench/run.sh installs the six
languages machine-wide instead).
"""

import argparse
import datetime
import os
import platform
import shutil
import tempfile
from pathlib import Path

from page_languages import choices, page_languages_section, page_languages_targets, run_page_languages
from pool_batch import pool_batch_section, pool_batch_targets, run_pool_batch
from program_cost import log
from results_section import replace_section

BEGIN = "<!-- text-speed:begin -->"
END = "<!-- text-speed:end -->"
HEADING = "Text as fast as the cores allow, in each page's language"
FEW_CORES = "0,1"


def processor():
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            return line.partition(":")[2].strip()
    return platform.processor()


def guarded(what, run, **about):
    try:
        return run()
    except Exception as e:
        log(f"{what}: {type(e).__name__}: {e}")
        return about | {"error": f"{type(e).__name__}: {' '.join(str(e).split())[:300]}"}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--write", type=Path, help="rewrite this section of this Markdown file")
    parser.add_argument("--rounds", type=int, default=2, help="rounds of each batch run")
    parser.add_argument("--only", default="pool,few,languages", help="any of pool, few (two cores), languages")
    args = parser.parse_args()
    build = args.build.resolve()
    parts = set(args.only.split(","))
    started, load_before = datetime.datetime.now(datetime.timezone.utc), os.getloadavg()
    work = Path(tempfile.mkdtemp(prefix="bench-text-speed-", dir=build))
    results = []
    # The batch is scanned in "Automatic" too, for the helpers' memory.
    found = guarded("installed languages", lambda: choices()[0])
    automatic = found.get("six") or found.get("three")
    try:
        if "pool" in parts:
            results.append(guarded("pool batch",
                                   lambda: run_pool_batch(build, work / "all", None, args.rounds, automatic),
                                   cpus="all"))
        if "few" in parts:
            results.append(guarded("pool batch on two cores",
                                   lambda: run_pool_batch(build, work / "few", FEW_CORES, args.rounds, automatic),
                                   cpus=FEW_CORES))
        languages = guarded("page languages", lambda: run_page_languages(build, work / "languages")) \
            if "languages" in parts else None
    finally:
        shutil.rmtree(work, ignore_errors=True)
    finished, load_after = datetime.datetime.now(datetime.timezone.utc), os.getloadavg()
    targets, sections = [], []
    rounds = f" --rounds {args.rounds}" if args.rounds != 2 else ""
    for result in results:
        targets += pool_batch_targets(result)
        sections += [""] + pool_batch_section(result)
    if languages is not None:
        targets += page_languages_targets(languages)
        sections += [""] + page_languages_section(languages)
    text = "\n".join([
        f"Produced by `/usr/bin/python3 bench/text_speed.py --build build-bench{rounds} --write BENCHMARKS.md` "
        f"from {started:%Y-%m-%d %H:%M} to {finished:%H:%M} UTC on a machine of {os.cpu_count()} cores "
        f"(`nproc`), {processor()}; load average before / after {load_before[0]:.2f} / {load_after[0]:.2f}.", "",
        "| Target | Measured | Result |", "|---|---|---|", *targets, *sections, ""])
    print(text)
    if args.write:
        replace_section(args.write, BEGIN, END, HEADING, text)


if __name__ == "__main__":
    main()
