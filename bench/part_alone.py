"""One part of the benchmarks run on its own, outside bench.py: a work
folder of its own under the build folder, the part's targets and section
printed as bench.py would print them."""

import shutil
import tempfile
from pathlib import Path

from program_cost import log


def run_part_alone(build: Path, prefix, run, targets, section, keep=False):
    """run(build, work) -> result; targets(result) and section(result) -> lines."""
    build = build.resolve()
    work = Path(tempfile.mkdtemp(prefix=prefix, dir=build))
    try:
        result = run(build, work)
    except Exception as e:
        result = {"error": f"{type(e).__name__}: {e}"}
        log(f"{prefix.strip('-')}: {result['error']}")
    finally:
        if keep:
            log(f"work folder kept: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)
    print("\n".join(["| Target | Measured | Result |", "|---|---|---|", *targets(result), "", *section(result)]))
    return result
