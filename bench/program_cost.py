"""Running one program to its end and reading what it cost: wall clock, CPU
time, peak memory and the file it wrote."""

import os
import re
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SANE_TEST = ROOT / "tests" / "data" / "sane-test"


def bench_scan_program(build: Path) -> Path:
    """korvi-scan-bench-scan, built beside the window's program."""
    return build / "bin" / "korvi-scan-bench-scan"


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)


def median(values):
    return statistics.median(values) if values else None



class Run:
    def __init__(self, wall, cpu, peak_kb, size, status, stderr):
        self.wall, self.cpu, self.peak_kb, self.size, self.status, self.stderr = \
            wall, cpu, peak_kb, size, status, stderr


def timed(argv, env, folder):
    """Runs argv to its end under /usr/bin/time. Peak RSS is time's %M: a child
    forked from this interpreter would start with the interpreter's pages as its
    peak. Wall clock and CPU time are taken here, without time's 10 ms rounding;
    the CPU time is wait4's for time and what it waited for."""
    for entry in folder.iterdir():
        entry.unlink()
    err_path = folder.parent / "stderr.txt"
    rss_path = folder.parent / "rss.txt"
    with open(err_path, "wb") as err:
        start = time.monotonic()
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", str(rss_path), *argv], env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err, cwd=folder)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    files = [f for f in folder.iterdir() if not f.name.endswith(".part")]
    size = files[0].stat().st_size if len(files) == 1 else None
    rss = re.findall(r"^(\d+)$", rss_path.read_text(), re.M)
    return Run(wall, usage.ru_utime + usage.ru_stime, int(rss[-1]) if rss else None, size, proc.returncode,
               err_path.read_text(errors="replace")), files


def image_size(path):
    try:
        from PIL import Image
        with Image.open(path) as im:
            return im.size
    except Exception:
        return None


def clean_env(extra=None):
    env = {
        "PATH": "/usr/local/bin:/usr/bin:/bin",
        "LC_ALL": "C.UTF-8",
        "LANG": "C.UTF-8",
        "HOME": os.environ.get("HOME", "/tmp"),
        "SANE_CONFIG_DIR": str(SANE_TEST),
    }
    env.update(extra or {})
    return env

