"""The recognition helpers of a running program, seen from outside: how many
ran at once and what they held together, sampled while the program runs.
The program does not say which processes its pool started, so they are found
as its descendants by name."""

import threading
import time
from pathlib import Path

HELPER = "korvi-scan-ocr"
SAMPLE_SECONDS = 0.02


def children(pid):
    found = []
    for task in Path(f"/proc/{pid}/task").glob("*"):
        try:
            found += [int(c) for c in (task / "children").read_text().split()]
        except OSError:
            pass
    return found


def descendants(pid):
    seen, todo = [], [pid]
    while todo:
        for child in children(todo.pop()):
            seen.append(child)
            todo.append(child)
    return seen


def status_kb(pid, keys):
    """{key: kB} from /proc/PID/status or smaps_rollup lines "Key:  N kB"."""
    values = {}
    for source in ("status", "smaps_rollup"):
        try:
            for line in Path(f"/proc/{pid}/{source}").read_text().splitlines():
                key, _, rest = line.partition(":")
                if key in keys and rest.split():
                    values[key] = int(rest.split()[0])
        except OSError:
            pass
    return values


def is_helper(pid):
    try:
        return Path(f"/proc/{pid}/comm").read_text().strip() == HELPER
    except OSError:
        return False


class HelperPoolWatch:
    """Samples the helpers under one process until stop(): the peak of their
    resident memory summed (VmRSS, and Pss, which shares the engine's libraries
    fairly among them), the most alive at once, and each one's own peak."""

    def __init__(self, pid):
        self.pid = pid
        self.peak_rss_kb = 0
        self.peak_pss_kb = 0
        self.most_at_once = 0
        self.own_peak_kb = {}
        self.samples = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            helpers = [p for p in descendants(self.pid) if is_helper(p)]
            rss = pss = 0
            for helper in helpers:
                kb = status_kb(helper, ("VmRSS", "Pss"))
                rss += kb.get("VmRSS", 0)
                pss += kb.get("Pss", 0)
                self.own_peak_kb[helper] = max(self.own_peak_kb.get(helper, 0), kb.get("VmRSS", 0))
            self.peak_rss_kb = max(self.peak_rss_kb, rss)
            self.peak_pss_kb = max(self.peak_pss_kb, pss)
            self.most_at_once = max(self.most_at_once, len(helpers))
            self.samples += 1
            time.sleep(SAMPLE_SECONDS)

    def stop(self):
        self._stop.set()
        self._thread.join()
        return {"peak_rss_kb": self.peak_rss_kb, "peak_pss_kb": self.peak_pss_kb, "most_at_once": self.most_at_once,
                "helpers_started": len(self.own_peak_kb),
                "largest_helper_kb": max(self.own_peak_kb.values(), default=0),
                "samples": self.samples}
