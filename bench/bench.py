"""Runs korvi-scan's benchmarks and prints (and optionally records) the results.

Every comparison is made inside one invocation, the two programs taking turns
run by run, so that a machine busy with something else slows both alike.
Scanners are SANE's virtual test devices, through the project's own SANE
configuration only.
"""

import argparse
import datetime
import json
import os
import platform
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

from results_section import replace_section

ROOT = Path(__file__).resolve().parent.parent
SANE_TEST = ROOT / "tests" / "data" / "sane-test"
RESULTS_BEGIN = "<!-- bench-results:begin -->"
RESULTS_END = "<!-- bench-results:end -->"

FORMATS = ["png", "jpeg", "tiff", "pdf"]
RESOLUTIONS = [300, 600, 1200]
MODES = {
    "colour": ["--mode", "Color", "--depth", "8"],
    "line art": ["--mode", "Gray", "--depth", "1"],
}
AREA_MM = 200
PICTURE = "Color pattern"

# The targets, as ratios ours/scanimage.
TIME_LIMIT = {"png": 0.8, "jpeg": 1.0, "tiff": 1.0}
PNG_SIZE_LIMIT = 1.15
MEMORY_LIMIT_MB = 40
STARTUP_LIMIT = 1.5

WINDOW_TITLE = "Bench scan window"


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)


def median(values):
    return statistics.median(values) if values else None


# --- running one program and reading what it cost ---------------------------------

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


# --- scan to file, ours against scanimage -----------------------------------------

def our_formats(bench_scan):
    out = subprocess.run([str(bench_scan), "--list-formats"], capture_output=True, text=True, check=True).stdout
    return set(out.split())


def scanimage_formats(env):
    # -h without -d would open the default device; -d names the virtual one.
    out = subprocess.run(["scanimage", "-d", "test:0", "--help"], env=env, capture_output=True, text=True).stdout
    m = re.search(r"--format=(\S+)", out)
    return set(m.group(1).split("|")) if m else set()


def scan_pairs(build, runs_for, work):
    bench_scan = build / "bench" / "korvi-scan-bench-scan"
    env = clean_env()
    ours_can = our_formats(bench_scan)
    theirs_can = scanimage_formats(env)
    log(f"formats: ours {sorted(ours_can)}, scanimage {sorted(theirs_can)}")
    ours_dir = work / "ours"
    theirs_dir = work / "scanimage"
    for d in (ours_dir, theirs_dir):
        d.mkdir(parents=True, exist_ok=True)

    rows = []
    for fmt in FORMATS:
        for mode, mode_args in MODES.items():
            for dpi in RESOLUTIONS:
                row = {"format": fmt, "mode": mode, "dpi": dpi}
                rows.append(row)
                if fmt == "jpeg" and mode == "line art":
                    row["skip"] = "n/a (no 1-bit JPEG; ours writes PNG)"
                    continue
                if fmt not in ours_can:
                    row["skip"] = "skipped (this build writes no " + fmt.upper() + ")"
                    continue
                if fmt not in theirs_can:
                    row["skip"] = "n/a (scanimage has no " + fmt + ")"
                    continue
                common = [*mode_args, "--resolution", str(dpi), "--test-picture", PICTURE,
                          "-x", str(AREA_MM), "-y", str(AREA_MM)]
                ours = [str(bench_scan), "-d", "test:0", *common, "--format", fmt, str(ours_dir)]
                theirs = ["scanimage", "-d", "test:0", *common, f"--format={fmt}",
                          "-o", str(theirs_dir / f"scan.{fmt}")]
                try:
                    row.update(measure_pair(ours, theirs, env, ours_dir, theirs_dir, runs_for(dpi)))
                except RuntimeError as e:
                    row["skip"] = "failed: " + " ".join(str(e).split())[:300]
                    row["error"] = True
                    log(f"{fmt:5} {mode:8} {dpi:5} dpi: {row['skip']}")
                    continue
                log(f"{fmt:5} {mode:8} {dpi:5} dpi: ours {row['ours_wall']:.3f} s, "
                    f"scanimage {row['theirs_wall']:.3f} s, ratio {row['wall_ratio']:.2f}")
    return rows


def measure_pair(ours, theirs, env, ours_dir, theirs_dir, runs):
    results = {"ours": [], "theirs": []}
    in_process = []
    to_file = []
    hwm_growth = []
    dims = {}
    for i in range(runs):
        order = [("ours", ours, ours_dir), ("theirs", theirs, theirs_dir)]
        if i % 2:
            order.reverse()
        for who, argv, folder in order:
            os.sync()  # the previous run's dirty pages must not be written back during this one
            run, files = timed(argv, env, folder)
            if run.status != 0 or run.size is None:
                raise RuntimeError(f"{argv} failed ({run.status}): {run.stderr}")
            results[who].append(run)
            if who == "ours":
                m = re.search(r"rss_before_kb=(\d+) hwm_before_kb=(\d+) hwm_scan_kb=(\d+) peak_reset=1 "
                              r"scan_seconds=([\d.e-]+) saved_seconds=([\d.e-]+)", run.stderr)
                if m:
                    in_process.append(float(m.group(4)))
                    to_file.append(float(m.group(5)))
                    hwm_growth.append(int(m.group(3)) - int(m.group(1)))
            if i == 0:
                dims[who] = image_size(files[0])
            for f in files:
                f.unlink()
    row = {"runs": runs}
    for who in ("ours", "theirs"):
        rs = results[who]
        row[f"{who}_wall"] = median([r.wall for r in rs])
        row[f"{who}_cpu"] = median([r.cpu for r in rs])
        row[f"{who}_peak_kb"] = median([r.peak_kb for r in rs])
        row[f"{who}_size"] = median([r.size for r in rs])
        walls = [r.wall for r in rs]
        row[f"{who}_spread"] = (max(walls) - min(walls)) / median(walls)
    row["ours_in_process"] = median(in_process)
    row["ours_to_file"] = median(to_file)
    row["ours_scan_growth_kb"] = max(hwm_growth) if hwm_growth else None
    row["wall_ratio"] = row["ours_wall"] / row["theirs_wall"]
    row["cpu_ratio"] = row["ours_cpu"] / row["theirs_cpu"] if row["theirs_cpu"] > 0 else None
    row["size_ratio"] = row["ours_size"] / row["theirs_size"]
    if dims.get("ours") and dims.get("theirs") and dims["ours"] != dims["theirs"]:
        row["note"] = f"image sizes differ: ours {dims['ours']}, scanimage {dims['theirs']}"
    return row


def row_verdict(row):
    """PASS/FAIL of one row against its format's target, or None without a target."""
    if "skip" in row or row["format"] not in TIME_LIMIT:
        return None
    ok = row["wall_ratio"] <= TIME_LIMIT[row["format"]]
    if row["format"] == "png":
        ok = ok and row["size_ratio"] <= PNG_SIZE_LIMIT
    return ok


# --- the real window, under Xvfb -------------------------------------------------

def harness_module():
    sys.path.insert(0, str(ROOT / "tests" / "e2e"))
    import harness
    return harness


def proc_status(pid):
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                values[key] = int(rest.split()[0])
    return values


def reset_peak(pid):
    try:
        with open(f"/proc/{pid}/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


def window_scan_config(into):
    """The project's test configuration with the device's defaults turned to the
    scan being measured, so the window needs only a device choice and Scan."""
    shutil.copytree(SANE_TEST, into, dirs_exist_ok=True)
    conf = into / "test.conf"
    text = conf.read_text()
    for pattern, value in ((r"^mode .*$", "mode Color"), (r"^depth .*$", "depth 8"),
                           (r"^resolution .*$", "resolution 1200.0"),
                           (r"^test-picture .*$", f'test-picture "{PICTURE}"'),
                           (r"^br_x .*$", f"br_x {AREA_MM}.0"), (r"^br_y .*$", f"br_y {AREA_MM}.0")):
        text, count = re.subn(pattern, value, text, count=1, flags=re.M)
        if count != 1:
            raise RuntimeError(f"{conf} has no line matching {pattern}")
    conf.write_text(text)
    return into


def window_memory(h, session, build, work):
    """VmRSS of the idle window with the device open, then the peak (VmHWM, reset
    just before Scan) while it scans one 1200 dpi colour page of 200x200 mm."""
    korvi = build / "bin" / "korvi-scan"
    out = work / "window-out"
    out.mkdir(parents=True, exist_ok=True)
    for f in out.iterdir():
        f.unlink()
    config = window_scan_config(work / "sane-window")
    program = session.start_program([str(out), WINDOW_TITLE, "Insert"], work,
                                    env={"SANE_CONFIG_DIR": str(config)}, executable=str(korvi))
    result = {}
    try:
        program.window()
        time.sleep(1.0)
        result["shown_rss_kb"] = proc_status(program.pid)["VmRSS"]

        lst = program.find("Scanners", (h.pyatspi.ROLE_LIST, h.pyatspi.ROLE_LIST_BOX, h.pyatspi.ROLE_TABLE,
                                        h.pyatspi.ROLE_TREE, h.pyatspi.ROLE_TREE_TABLE))

        def test0():
            for i in range(lst.childCount):
                item = lst.getChildAtIndex(i)
                if item is not None and (item.name or "").endswith("(test:0)"):
                    return item
            return None
        item = h.poll(test0, h.WINDOW_TIMEOUT, "test:0 in the scanner list")
        x, y, w, hh = h.extents(item)
        session.click(x + w // 2, y + hh // 2)
        scan = program.find("Scan", h.pyatspi.ROLE_PUSH_BUTTON)
        h.poll(lambda: h.is_enabled(scan), h.WINDOW_TIMEOUT, "the Scan button to be enabled")
        time.sleep(1.5)  # let the option panel settle
        idle = proc_status(program.pid)
        result["idle_rss_kb"] = idle["VmRSS"]
        result["idle_hwm_kb"] = idle["VmHWM"]

        samples = []
        stop = threading.Event()

        def sample():
            while not stop.is_set():
                try:
                    samples.append(proc_status(program.pid)["VmRSS"])
                except (OSError, KeyError):
                    return
                time.sleep(0.01)
        result["peak_reset"] = reset_peak(program.pid)
        sampler = threading.Thread(target=sample, daemon=True)
        start = time.monotonic()
        sampler.start()
        h.press(scan)
        program.find("Insert (1)", h.pyatspi.ROLE_PUSH_BUTTON, timeout=300)
        result["scan_seconds"] = time.monotonic() - start
        stop.set()
        sampler.join()
        after = proc_status(program.pid)
        # The kernel raises VmHWM lazily; a sample can catch a moment it missed.
        result["scan_hwm_kb"] = max(samples + ([after["VmHWM"]] if result["peak_reset"] else []))
        result["scan_sampled_peak_kb"] = max(samples) if samples else None
        files = list(out.iterdir())
        result["file"] = files[0].name if len(files) == 1 else None
        result["image"] = image_size(files[0]) if len(files) == 1 else None
        result["accessibility"] = True
    finally:
        program.kill()
        for f in out.iterdir():
            f.unlink()
    return result


def bench_scan_memory(build, work):
    """The same measure on the windowless driver of the same scan code."""
    bench_scan = build / "bench" / "korvi-scan-bench-scan"
    folder = work / "bench-memory"
    folder.mkdir(parents=True, exist_ok=True)
    run, files = timed([str(bench_scan), "-d", "test:0", *MODES["colour"], "--resolution", "1200",
                        "--test-picture", PICTURE, "-x", str(AREA_MM), "-y", str(AREA_MM), "--format", "png",
                        str(folder)], clean_env(), folder)
    for f in files:
        f.unlink()
    m = re.search(r"rss_before_kb=(\d+) hwm_before_kb=(\d+) hwm_scan_kb=(\d+)", run.stderr)
    if run.status != 0 or not m:
        raise RuntimeError(f"korvi-scan-bench-scan failed: {run.stderr}")
    return {"idle_rss_kb": int(m.group(1)), "scan_hwm_kb": int(m.group(3))}


# --- start-up to a mapped window ---------------------------------------------------

class MapWatcher:
    """Tells when a top-level window of a given process becomes viewable, from X
    events rather than polling so that the watcher takes little of the CPU."""

    def __init__(self, display_name):
        from Xlib import X, display
        self.X = X
        self.d = display.Display(display_name)
        self.root = self.d.screen().root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask | X.PropertyChangeMask)
        self.client_list = self.d.intern_atom("_NET_CLIENT_LIST")
        self.wm_pid = self.d.intern_atom("_NET_WM_PID")
        self.d.sync()

    def drain(self):
        while self.d.pending_events():
            self.d.next_event()

    def _clients(self):
        prop = self.root.get_full_property(self.client_list, self.X.AnyPropertyType)
        return list(prop.value) if prop else []

    def _pid_of(self, wid):
        try:
            prop = self.d.create_resource_object("window", wid).get_full_property(self.wm_pid,
                                                                                   self.X.AnyPropertyType)
            return prop.value[0] if prop and len(prop.value) else None
        except Exception:
            return None

    def wait_viewable(self, pid, deadline, proc):
        import select
        from Xlib import error
        known = {}
        while True:
            for wid in self._clients():
                if wid not in known:
                    known[wid] = self._pid_of(wid)
                    if known[wid] == pid:
                        self.d.create_resource_object("window", wid).change_attributes(
                            event_mask=self.X.StructureNotifyMask)
                        self.d.sync()
            for wid, owner in known.items():
                if owner != pid:
                    continue
                try:
                    attrs = self.d.create_resource_object("window", wid).get_attributes()
                except error.XError:
                    continue
                if attrs.map_state == self.X.IsViewable:
                    return time.monotonic()
            if proc.poll() is not None:
                raise RuntimeError(f"the program ended ({proc.returncode}) before it showed a window")
            if not self.d.pending_events():
                left = deadline - time.monotonic()
                if left <= 0:
                    raise RuntimeError("no window was mapped in time")
                # Events wake this up; the timeout only guards against a missed one.
                select.select([self.d.fileno()], [], [], min(left, 0.02))
            self.drain()


def startup(session, build, work, runs):
    env = {k: v for k, v in session.env.items()
           if k not in ("QT_ACCESSIBILITY", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON")}
    env["SANE_CONFIG_DIR"] = str(SANE_TEST)
    out = work / "startup-out"
    out.mkdir(parents=True, exist_ok=True)
    programs = {
        "korvi-scan": [str(build / "bin" / "korvi-scan"), str(out), WINDOW_TITLE, "Insert"],
        "bare window": [str(build / "bench" / "korvi-bare-window"), WINDOW_TITLE],
    }
    watcher = MapWatcher(session.display)
    times = {name: [] for name in programs}
    # One unmeasured start of each first: the first start reads everything from disk.
    for i in range(runs + 1):
        order = list(programs.items())
        if i % 2:
            order.reverse()
        for name, argv in order:
            watcher.drain()
            start = time.monotonic()
            proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            try:
                mapped = watcher.wait_viewable(proc.pid, start + 30, proc)
            finally:
                proc.send_signal(signal.SIGKILL)
                proc.wait()
            if i > 0:
                times[name].append(mapped - start)
            time.sleep(0.3)
    return {name: {"median": median(t), "min": min(t), "max": max(t), "runs": len(t)}
            for name, t in times.items()}


# --- the report ----------------------------------------------------------------

def fmt_s(v):
    return "—" if v is None else (f"{v:.3f}" if v < 10 else f"{v:.1f}")


def fmt_ratio(v):
    return "—" if v is None else f"{v:.2f}×"


def fmt_mb_kb(kb):
    return "—" if kb is None else f"{kb / 1024:.1f}"


def fmt_bytes(n):
    if n is None:
        return "—"
    if n >= 1 << 20:
        return f"{n / (1 << 20):.2f} MiB"
    return f"{n / 1024:.1f} KiB"


def verdict(ok):
    return "—" if ok is None else ("PASS" if ok else "FAIL")


def target_rows(rows, memory, startup_times):
    lines = ["| Target | Measured | Result |", "|---|---|---|"]
    for fmt in ("png", "jpeg", "tiff"):
        mine = [r for r in rows if r["format"] == fmt and "skip" not in r]
        broken = [r for r in rows if r["format"] == fmt and r.get("error")]
        limit = TIME_LIMIT[fmt]
        if fmt == "png":
            name = f"PNG scan-to-file time ≤ {limit}× scanimage's, file size ≤ {PNG_SIZE_LIMIT}×"
        else:
            name = f"{fmt.upper()} scan-to-file time ≤ {limit}× scanimage's"
        if broken:
            lines.append(f"| {name} | {len(broken)} case(s) failed to run | FAIL |")
            continue
        if not mine:
            skipped = [r for r in rows if r["format"] == fmt]
            why = skipped[0].get("skip", "skipped") if skipped else "not run"
            lines.append(f"| {name} | {why} | — |")
            continue
        worst = max(mine, key=lambda r: r["wall_ratio"])
        measured = (f"time {min(r['wall_ratio'] for r in mine):.2f}–{worst['wall_ratio']:.2f}× "
                    f"(worst: {worst['mode']} {worst['dpi']} dpi)")
        if fmt == "png":
            big = max(mine, key=lambda r: r["size_ratio"])
            measured += (f"; size {min(r['size_ratio'] for r in mine):.2f}–{big['size_ratio']:.2f}× "
                         f"(worst: {big['mode']} {big['dpi']} dpi)")
        failing = [r for r in mine if not row_verdict(r)]
        result = "PASS" if not failing else f"FAIL ({len(failing)} of {len(mine)} cases)"
        lines.append(f"| {name} | {measured} | {result} |")

    win = memory.get("window")
    if win and "error" not in win:
        growth = win["scan_hwm_kb"] - win["idle_rss_kb"]
        lines.append(f"| Window program: peak memory during a 1200 dpi colour 200×200 mm scan ≤ idle + "
                     f"{MEMORY_LIMIT_MB} MB | idle {fmt_mb_kb(win['idle_rss_kb'])} MB, peak "
                     f"{fmt_mb_kb(win['scan_hwm_kb'])} MB (+{growth / 1024:.1f} MB) | "
                     f"{verdict(growth <= MEMORY_LIMIT_MB * 1024)} |")
    else:
        lines.append(f"| Window program: peak memory during the 1200 dpi colour scan ≤ idle + {MEMORY_LIMIT_MB} MB | "
                     f"not measured: {(win or {}).get('error', 'no X session')} | — |")
    drv = memory.get("bench_scan")
    if drv:
        growth = drv["scan_hwm_kb"] - drv["idle_rss_kb"]
        lines.append(f"| Same scan code without a window (korvi-scan-bench-scan): peak ≤ before + "
                     f"{MEMORY_LIMIT_MB} MB | before {fmt_mb_kb(drv['idle_rss_kb'])} MB, peak "
                     f"{fmt_mb_kb(drv['scan_hwm_kb'])} MB (+{growth / 1024:.1f} MB) | "
                     f"{verdict(growth <= MEMORY_LIMIT_MB * 1024)} |")
    if startup_times and "error" not in startup_times:
        ours = startup_times["korvi-scan"]["median"]
        bare = startup_times["bare window"]["median"]
        lines.append(f"| Start-up to a mapped window ≤ {STARTUP_LIMIT}× a bare Qt window's | "
                     f"{ours * 1000:.0f} ms vs {bare * 1000:.0f} ms = {ours / bare:.2f}× | "
                     f"{verdict(ours / bare <= STARTUP_LIMIT)} |")
    else:
        lines.append(f"| Start-up to a mapped window ≤ {STARTUP_LIMIT}× a bare Qt window's | not measured: "
                     f"{(startup_times or {}).get('error', 'no X session')} | — |")
    return lines


def scan_table(rows):
    lines = ["| Format | Mode | dpi | Runs | Wall ours (s) | Wall scanimage (s) | Wall ratio | "
             "Ours in-process: file published / job ended (s) | CPU ours (s) | CPU scanimage (s) | CPU ratio | Peak RSS ours (MB) | "
             "Peak RSS scanimage (MB) | Size ours | Size scanimage | Size ratio | Target |",
             "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
    notes = []
    for r in rows:
        head = f"| {r['format'].upper()} | {r['mode']} | {r['dpi']} |"
        if "skip" in r:
            lines.append(head + f" — | {r['skip']} |" + " |" * 11)
            continue
        ok = row_verdict(r)
        flag = ""
        if max(r["ours_spread"], r["theirs_spread"]) > 0.5:
            flag = " ⚠"
            notes.append(f"{r['format'].upper()} {r['mode']} {r['dpi']} dpi: run-to-run spread "
                         f"{r['ours_spread']:.0%} (ours) / {r['theirs_spread']:.0%} (scanimage) of the median")
        if "note" in r:
            notes.append(f"{r['format'].upper()} {r['mode']} {r['dpi']} dpi: {r['note']}")
        lines.append(
            head + f" {r['runs']} | {fmt_s(r['ours_wall'])} | {fmt_s(r['theirs_wall'])} | "
            f"{fmt_ratio(r['wall_ratio'])}{flag} | {fmt_s(r['ours_to_file'])} / {fmt_s(r['ours_in_process'])} | {fmt_s(r['ours_cpu'])} | "
            f"{fmt_s(r['theirs_cpu'])} | {fmt_ratio(r['cpu_ratio'])} | {fmt_mb_kb(r['ours_peak_kb'])} | "
            f"{fmt_mb_kb(r['theirs_peak_kb'])} | {fmt_bytes(r['ours_size'])} | {fmt_bytes(r['theirs_size'])} | "
            f"{fmt_ratio(r['size_ratio'])} | {verdict(ok)} |")
    return lines, notes


def machine_line():
    cpu = "unknown CPU"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    version = subprocess.run(["scanimage", "--version"], capture_output=True, text=True,
                             env=clean_env()).stdout.strip()
    return f"{os.cpu_count()} × {cpu}, {platform.release()}; {version}"


def report(rows, memory, startup_times, started, finished, load):
    lines = [f"Produced by `bench/run.sh` on {started:%Y-%m-%d %H:%M} UTC in {(finished - started).seconds // 60} min "
             f"{(finished - started).seconds % 60} s; {machine_line()}; load average before/after: "
             f"{load[0]} / {load[1]}.", "",
             "Every ratio is ours ÷ scanimage (or ÷ the bare window), both measured in this same run, "
             "taking turns run by run; values are medians.", "",
             "### Targets", ""]
    lines += target_rows(rows, memory, startup_times)
    lines += ["", f"### Scan to file: korvi-scan-bench-scan vs scanimage (test:0, \"{PICTURE}\", "
              f"{AREA_MM}×{AREA_MM} mm)", ""]
    table, notes = scan_table(rows)
    lines += table
    if notes:
        lines += [""] + [f"- {n}" for n in notes]
    lines += ["", "### Memory (1200 dpi colour, 200×200 mm, PNG)", "",
              "| Program | Before the scan | Peak during the scan | Growth |", "|---|---|---|---|"]
    win = memory.get("window")
    if win and "error" not in win:
        lines.append(f"| korvi-scan, real window under Xvfb (accessibility on, device open, idle) | "
                     f"{fmt_mb_kb(win['idle_rss_kb'])} MB (window just shown: {fmt_mb_kb(win['shown_rss_kb'])} MB) | "
                     f"{fmt_mb_kb(win['scan_hwm_kb'])} MB (sampled RSS every 10 ms: "
                     f"{fmt_mb_kb(win['scan_sampled_peak_kb'])} MB) | "
                     f"+{(win['scan_hwm_kb'] - win['idle_rss_kb']) / 1024:.1f} MB |")
    elif win:
        lines.append(f"| korvi-scan, real window | not measured: {win['error']} | | |")
    drv = memory.get("bench_scan")
    if drv:
        lines.append(f"| korvi-scan-bench-scan (same scan code, no window) | {fmt_mb_kb(drv['idle_rss_kb'])} MB | "
                     f"{fmt_mb_kb(drv['scan_hwm_kb'])} MB | +{(drv['scan_hwm_kb'] - drv['idle_rss_kb']) / 1024:.1f} MB |")
    if win and "error" not in win:
        lines += ["", f"The window's scan took {win['scan_seconds']:.1f} s and wrote {win['file']} "
                  f"({win['image'][0]}×{win['image'][1]} px)." if win.get("image") else
                  f"The window's scan took {win['scan_seconds']:.1f} s and wrote {win['file']}."]
    lines += ["", "### Start-up: process start to window mapped (Xvfb + openbox)", "",
              "| Program | Runs | Median (ms) | Min (ms) | Max (ms) |", "|---|---|---|---|---|"]
    if startup_times and "error" not in startup_times:
        for name, t in startup_times.items():
            lines.append(f"| {name} | {t['runs']} | {t['median'] * 1000:.0f} | {t['min'] * 1000:.0f} | "
                         f"{t['max'] * 1000:.0f} |")
    else:
        lines.append(f"| — | | not measured: {(startup_times or {}).get('error', '')} | | |")
    return "\n".join(lines) + "\n"


def write_results(path, text):
    replace_section(path, RESULTS_BEGIN, RESULTS_END, "Latest results", text)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--write", type=Path, help="rewrite the results section of this Markdown file")
    parser.add_argument("--runs", type=int, default=9, help="runs of each program per case up to 600 dpi")
    parser.add_argument("--runs-1200", type=int, default=5, help="runs of each program per 1200 dpi case")
    parser.add_argument("--startup-runs", type=int, default=15)
    parser.add_argument("--only", choices=["scan", "window"], help="run one part only")
    parser.add_argument("--json", type=Path, help="also save the raw numbers here")
    args = parser.parse_args()
    build = args.build.resolve()
    started = datetime.datetime.now(datetime.timezone.utc)
    load_before = os.getloadavg()[0]

    work = Path(tempfile.mkdtemp(prefix="bench-", dir=build))
    rows, memory, startup_times = [], {}, None
    try:
        if args.only in (None, "scan"):
            rows = scan_pairs(build, lambda dpi: args.runs_1200 if dpi >= 1200 else args.runs, work)
            memory["bench_scan"] = bench_scan_memory(build, work)
        if args.only in (None, "window"):
            h = harness_module()
            try:
                session = h.session()
                try:
                    memory["window"] = window_memory(h, session, build, work)
                except Exception as e:  # the rest of the report is still worth having
                    memory["window"] = {"error": f"{type(e).__name__}: {e}"}
                    log(f"window memory: {memory['window']['error']}")
                try:
                    startup_times = startup(session, build, work, args.startup_runs)
                except Exception as e:
                    startup_times = {"error": f"{type(e).__name__}: {e}"}
                    log(f"start-up: {startup_times['error']}")
            finally:
                h.stop_session()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    finished = datetime.datetime.now(datetime.timezone.utc)
    text = report(rows, memory, startup_times, started, finished,
                  (f"{load_before:.2f}", f"{os.getloadavg()[0]:.2f}"))
    print(text)
    if args.json:
        args.json.write_text(json.dumps({"scan": rows, "memory": memory, "startup": startup_times}, indent=1,
                                        default=str))
    if args.write:
        write_results(args.write, text)


if __name__ == "__main__":
    main()
