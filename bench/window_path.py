"""From the press of Scan in the real window to the file under its name,
against scanimage making the same scan.

korvi-scan runs as people run it: its own window under Xvfb and openbox, with
the accessibility bridge off (most people have no screen reader running). The
device's defaults, from a copy of the project's test configuration, are the
scan; the window picks the first local scanner by itself. Scan is pressed with
its mnemonic (Alt+S) through XTEST, and the format is chosen with the keyboard
too (Alt+F, then Home and Down in the combo box). The clock starts at the key
press and stops when inotify reports the new name in the output folder: the
program writes into an unnamed file and links it in only when it is whole, so
the name is the moment the file is there for the parent. Each window first
makes one scan that is not counted. scanimage is timed from process start to
exit, writing with -o; the two take turns run by run and the disks are synced
before every run.

The "first scan" cases measure what most people meet: a fresh window for
every run, left alone until it has settled and a person would press Scan
(PERSON_PAUSE), then the one scan, with the accessibility bridge off and on.
What the first scan pays once (library loading, set-up on the scanner thread,
the first live picture) shows here and not in the cases above.

The "scanner at real speed" cases pace SANE's test backend with its
read-limit and read-delay options (in the configuration copy for the window,
on the command line for scanimage, the same values). The backend sleeps once
per internal buffer, so the delay is calibrated against a short scanimage run
and the rate both programs actually got is reported. A small library preloaded
into both programs (libkorvi-read-clock.so) notes when sane_read last returned
data: the tail is from that moment to the name (ours) or to the exit
(scanimage).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from process_watch import NameWatch, cpu_spent, read_clock_entry, scan_started, thread_cpu, wait_idle
from program_cost import image_size, log, median
from scan_pairs import AREA_MM, PICTURE
from window_memory import WINDOW_TITLE, harness_module, window_scan_config

# The window's format combo box, in its order (Home, then Down this often).
FORMAT_POSITION = {"png": 0, "jpeg": 1, "tiff": 2, "pdf": 3}
EXTENSIONS = {"png": {"png"}, "jpeg": {"jpg", "jpeg"}, "tiff": {"tif", "tiff"}, "pdf": {"pdf"}}

FAST = {"name": "fast", "dpi": 600, "formats": ["png", "jpeg"], "paced": False}
PACED = {"name": "paced", "dpi": 300, "formats": ["png", "jpeg", "tiff", "pdf"], "paced": True}
FIRST = {"name": "first", "dpi": FAST["dpi"], "formats": ["png"], "paced": False, "accessible": False}
FIRST_A11Y = dict(FIRST, name="first-a11y", accessible=True)
TARGETS = {("fast", "png"): 0.7, ("fast", "jpeg"): 1.0,
           ("paced", "png"): 1.0, ("paced", "jpeg"): 1.0, ("paced", "tiff"): 1.0, ("paced", "pdf"): 1.0,
           ("first", "png"): 0.7, ("first-a11y", "png"): 0.7}
# From the window settling to the press of Scan in the first-scan cases: a
# person finds the button after the window is up.
PERSON_PAUSE = 1.0

PACED_RATE = 5e6  # bytes per second, as a USB scanner delivers
READ_LIMIT_SIZE = 32768  # bytes a sane_read returns at most, a USB bulk transfer's order
# Where our work differs from scanimage's, said next to the number.
# The folder's own sync follows the name, outside the time measured.
SYNC = "ours fdatasyncs the file before naming it, scanimage syncs nothing"
DIFFERENCES = {
    "png": SYNC,
    "jpeg": SYNC + "; quality 75 in both",
    "tiff": SYNC + "; colour is uncompressed in both (line art would be Group 4 in ours, uncompressed in "
                   "scanimage's)",
    "pdf": SYNC + "; ours is Flate (lossless), scanimage's embeds JPEG",
}


class Keys:
    """Key presses through XTEST from this process, so that the moment of the
    press is known to within a round trip to the X server."""

    def __init__(self, display_name):
        from Xlib import X, XK, display
        from Xlib.ext import xtest
        self.X, self.xtest = X, xtest
        self.d = display.Display(display_name)
        self.alt = self.d.keysym_to_keycode(XK.string_to_keysym("Alt_L"))
        self.s = self.d.keysym_to_keycode(XK.string_to_keysym("s"))

    def alt_s(self):
        """Presses Alt+S; returns the time the S went down."""
        self.xtest.fake_input(self.d, self.X.KeyPress, self.alt)
        self.d.sync()
        pressed = time.monotonic()
        self.xtest.fake_input(self.d, self.X.KeyPress, self.s)
        self.d.sync()
        self.xtest.fake_input(self.d, self.X.KeyRelease, self.s)
        self.xtest.fake_input(self.d, self.X.KeyRelease, self.alt)
        self.d.sync()
        return pressed

    def close(self):
        self.d.close()


class Window:
    """korvi-scan started as its parent starts it, on the session's display,
    with the read clock preloaded and, unless asked for, without the
    accessibility bridge."""

    def __init__(self, session, build, work, config, clock_lib, clock_file, accessible=False):
        self.session = session
        self.out = work / "window-out"
        self.out.mkdir(parents=True, exist_ok=True)
        for f in self.out.iterdir():
            f.unlink()
        env = {k: v for k, v in session.env.items()
               if accessible or k not in ("QT_ACCESSIBILITY", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON")}
        env.update({"SANE_CONFIG_DIR": str(config), "LD_PRELOAD": str(clock_lib),
                    "KORVI_READ_CLOCK": str(clock_file)})
        self.clock_file = clock_file
        self.stdout = open(work / "window.stdout", "wb")
        self.stderr_path = work / "window.stderr"
        with open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen([str(build / "bin" / "korvi-scan"), str(self.out), WINDOW_TITLE, "Insert"],
                                         env=env, stdin=subprocess.DEVNULL, stdout=self.stdout, stderr=err)
        self.pid = self.proc.pid
        self.watch = self.keys = None
        try:
            self.watch = NameWatch(self.out)
            self.keys = Keys(session.display)
            self.wid = self._shown_window()
            self.focus()
        except BaseException:
            self.close()
            raise

    def _shown_window(self):
        deadline = time.monotonic() + 30
        while True:
            if self.proc.poll() is not None:
                raise RuntimeError(f"korvi-scan ended ({self.proc.returncode}): {self.stderr()}")
            if time.monotonic() > deadline:
                raise RuntimeError("korvi-scan showed no window")
            found = self.session.windows(pid=self.pid)
            if found:
                return found[0]
            time.sleep(0.05)

    def stderr(self):
        return self.stderr_path.read_text(errors="replace")[-2000:]

    def focus(self):
        self.session.x(["xdotool", "windowactivate", "--sync", str(self.wid)], check=False)
        self.session.x(["xdotool", "windowfocus", "--sync", str(self.wid)], check=False)

    def choose_format(self, fmt):
        self.focus()
        self.session.x(["xdotool", "key", "--clearmodifiers", "alt+f", "Home",
                        *(["Down"] * FORMAT_POSITION[fmt])])
        time.sleep(0.3)

    def clear(self):
        for f in self.out.iterdir():
            f.unlink()

    def warm_up(self):
        """Scans one page, pressing Scan again while the device is not ready
        yet; this also proves that the window scans at all."""
        wait_idle(self.pid)
        for _ in range(20):
            self.watch.drain()
            self.keys.alt_s()
            deadline = time.monotonic() + 3
            named = None
            while not named and not scan_started(self.pid, self.out) and time.monotonic() < deadline:
                named = self.watch.wait(time.monotonic() + 0.05)
            if not named and not scan_started(self.pid, self.out):
                continue  # the device was not open yet: Scan was still disabled
            if not named and self.watch.wait(time.monotonic() + 300) is None:
                raise RuntimeError(f"the warm-up scan named no file: {self.stderr()}")
            wait_idle(self.pid)
            self.clear()
            return
        raise RuntimeError(f"Scan did not start a scan: {self.stderr()}")

    def first_scan(self, timeout=300):
        """The window's first scan, pressed once it has settled and a person
        would have found Scan."""
        wait_idle(self.pid)
        time.sleep(PERSON_PAUSE)
        run = self.scan(timeout, settle=False)
        return run

    def scan(self, timeout=300, settle=True):
        self.focus()
        if settle:
            wait_idle(self.pid)
        self.watch.drain()
        before = thread_cpu(self.pid)
        pressed = self.keys.alt_s()
        got = self.watch.wait(pressed + timeout)
        if got is None:
            raise RuntimeError(f"no file was named within {timeout} s of the press: {self.stderr()}")
        named, name = got
        cpu = cpu_spent(before, thread_cpu(self.pid))
        return Timed(pressed, named, self.out / name, read_clock_entry(self.clock_file, self.pid, pressed), cpu)

    def close(self):
        for part in (self.keys, self.watch):
            if part is not None:
                part.close()
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.stdout.close()


# --- scanimage -----------------------------------------------------------------

class Timed:
    """One run: from its start (press or process start) to its end (name or
    exit), the file, the read clock's entry and the CPU it took."""

    def __init__(self, start, end, path, entry, cpu):
        self.start, self.end, self.path, self.entry, self.cpu = start, end, path, entry, cpu

    @property
    def seconds(self):
        return self.end - self.start


def scanimage(argv, env, folder):
    for f in folder.iterdir():
        f.unlink()
    err_path = folder.parent / "scanimage.stderr"
    with open(err_path, "wb") as err:
        start = time.monotonic()
        proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err,
                                cwd=folder)
        _, status, usage = os.wait4(proc.pid, 0)
        ended = time.monotonic()
    proc.returncode = os.waitstatus_to_exitcode(status)
    files = list(folder.iterdir())
    if proc.returncode != 0 or len(files) != 1:
        raise RuntimeError(f"scanimage failed ({proc.returncode}): {err_path.read_text(errors='replace')[-500:]}")
    return Timed(start, ended, files[0], read_clock_entry(env["KORVI_READ_CLOCK"], proc.pid, start),
                 {"total": usage.ru_utime + usage.ru_stime})


def scanimage_env(config, clock_lib, clock_file):
    return {"PATH": "/usr/local/bin:/usr/bin:/bin", "LC_ALL": "C.UTF-8", "LANG": "C.UTF-8",
            "HOME": os.environ.get("HOME", "/tmp"), "SANE_CONFIG_DIR": str(config),
            "LD_PRELOAD": str(clock_lib), "KORVI_READ_CLOCK": str(clock_file)}


def scanimage_argv(dpi, pacing, fmt, target):
    argv = ["scanimage", "-d", "test:0", "--mode", "Color", "--depth", "8", "--resolution", str(dpi),
            "--test-picture", PICTURE, "-x", str(AREA_MM), "-y", str(AREA_MM)]
    if pacing:
        argv += ["--read-limit=yes", f"--read-limit-size={pacing['limit']}",
                 "--read-delay=yes", f"--read-delay-duration={pacing['delay_us']}"]
    return argv + [f"--format={fmt}", "-o", str(target)]


def fmt_ms(seconds):
    return "—" if seconds is None else f"{seconds * 1000:.0f} ms"


# --- configuration -------------------------------------------------------------

def case_config(into, dpi, pacing):
    """The project's test configuration with the measured scan as the device's
    defaults, and the pacing if any."""
    paced = [(r"^read-limit .*$", "read-limit true"),
             (r"^read-limit-size .*$", f"read-limit-size {pacing['limit']}"),
             (r"^read-delay .*$", "read-delay true"),
             (r"^read-delay-duration .*$", f"read-delay-duration {pacing['delay_us']}")] if pacing else []
    return window_scan_config(into, resolution=dpi, more=paced)


def calibrate_pacing(dpi, clock_lib, work):
    """The read delay that brings the test backend to about PACED_RATE. The
    backend sleeps once per internal buffer whose size is its own, so the
    number of sleeps is measured: a run with no delay and one with a known
    delay differ by that many delays."""
    config = case_config(work / "sane-calibrate", dpi, None)
    folder = work / "calibrate-out"
    folder.mkdir(parents=True, exist_ok=True)
    clock = work / "calibrate-clock.txt"
    env = scanimage_env(config, clock_lib, clock)

    def read_span(pacing):
        entry = scanimage(scanimage_argv(dpi, pacing, "pnm", folder / "scan.pnm"), env, folder).entry
        if entry is None:
            raise RuntimeError("the preloaded read clock noted nothing for scanimage")
        first, last, _, size, _ = entry
        return last - first, size
    free, size = read_span(None)
    trial_us = 20000
    slowed, _ = read_span({"limit": READ_LIMIT_SIZE, "delay_us": trial_us})
    sleeps = max(1.0, (slowed - free) / (trial_us / 1e6))
    wanted = size / PACED_RATE
    delay_us = int(round(max(0.001, (wanted - free) / sleeps) * 1000)) * 1000
    delay_us = min(200000, max(1000, delay_us))
    return {"limit": READ_LIMIT_SIZE, "delay_us": delay_us, "sleeps": round(sleeps), "bytes": size}


# --- measuring -----------------------------------------------------------------

def measure_case(h, session, build, work, case, runs, clock_lib):
    dpi = case["dpi"]
    pacing = calibrate_pacing(dpi, clock_lib, work) if case["paced"] else None
    if pacing:
        log(f"pacing: read-limit-size {pacing['limit']}, read-delay-duration {pacing['delay_us']} us "
            f"({pacing['sleeps']} sleeps of the backend per page)")
    config = case_config(work / f"sane-{case['name']}", dpi, pacing)
    theirs_dir = work / "scanimage-out"
    theirs_dir.mkdir(parents=True, exist_ok=True)
    their_clock = work / f"clock-scanimage-{case['name']}.txt"
    env = scanimage_env(config, clock_lib, their_clock)
    result = {"dpi": dpi, "area_mm": AREA_MM, "picture": PICTURE, "pacing": pacing, "formats": {}}
    window = Window(session, build, work, config, clock_lib, work / f"clock-window-{case['name']}.txt")
    try:
        window.choose_format(case["formats"][0])
        window.warm_up()
        for fmt in case["formats"]:
            row = {"difference": DIFFERENCES[fmt]}
            result["formats"][fmt] = row
            try:
                row.update(measure_format(window, env, theirs_dir, dpi, pacing, fmt, runs))
            except Exception as e:  # the other formats are still worth measuring
                row["error"] = f"{type(e).__name__}: {e}"
                log(f"{case['name']} {fmt}: {row['error']}")
                continue
            log(f"{case['name']:5} {fmt:4}: ours {row['ours']:.3f} s, scanimage {row['theirs']:.3f} s, "
                f"ratio {row['ratio']:.2f}; to first data {fmt_ms(row['ours_to_first_data'])} / "
                f"{fmt_ms(row['theirs_to_first_data'])}, reading {fmt_ms(row['ours_reading'])} / "
                f"{fmt_ms(row['theirs_reading'])}, tail {fmt_ms(row['ours_tail'])} / {fmt_ms(row['theirs_tail'])}, "
                f"cpu {fmt_ms(row['ours_cpu_total'])} (gui {fmt_ms(row['ours_cpu_gui'])}, "
                f"scanner {fmt_ms(row['ours_cpu_scanner'])}) / {fmt_ms(row['theirs_cpu_total'])}")
    finally:
        window.close()
    return result


def measure_format(window, env, theirs_dir, dpi, pacing, fmt, runs):
    window.choose_format(fmt)
    # One scanimage run first, as the window has had its warm-up.
    scanimage(scanimage_argv(dpi, pacing, fmt, theirs_dir / f"scan.{fmt}"), env, theirs_dir)
    times = {"ours": [], "theirs": []}
    tails = {"ours": [], "theirs": []}
    # Where the time goes: start to the first data, the reading, and the tail.
    starts = {"ours": [], "theirs": []}
    spans = {"ours": [], "theirs": []}
    rates = {"ours": [], "theirs": []}
    sizes = {"ours": [], "theirs": []}
    cpu = {"ours": [], "theirs": []}
    dims = {}
    for i in range(runs):
        order = ["ours", "theirs"] if i % 2 == 0 else ["theirs", "ours"]
        for who in order:
            os.sync()  # the previous run's dirty pages must not be written back during this one
            if who == "ours":
                run = window.scan()
                if run.path.suffix.lstrip(".").lower() not in EXTENSIONS[fmt]:
                    raise RuntimeError(f"the window wrote {run.path.name}, not {fmt.upper()}: "
                                       "the keyboard did not choose the format")
            else:
                run = scanimage(scanimage_argv(dpi, pacing, fmt, theirs_dir / f"scan.{fmt}"), env, theirs_dir)
            times[who].append(run.seconds)
            sizes[who].append(run.path.stat().st_size)
            cpu[who].append(run.cpu)
            if run.entry:
                first, last, _, size, _ = run.entry
                tails[who].append(run.end - last)
                starts[who].append(first - run.start)
                spans[who].append(last - first)
                if last > first:
                    rates[who].append(size / (last - first))
            if i == 0 and fmt != "pdf":
                dims[who] = image_size(run.path)
            run.path.unlink()
    row = {"runs": runs}
    for who in ("ours", "theirs"):
        row[who] = median(times[who])
        row[f"{who}_spread"] = (max(times[who]) - min(times[who])) / median(times[who])
        row[f"{who}_tail"] = median(tails[who])
        row[f"{who}_to_first_data"] = median(starts[who])
        row[f"{who}_reading"] = median(spans[who])
        for part in cpu[who][0]:
            row[f"{who}_cpu_{part}"] = median([c[part] for c in cpu[who]])
        row[f"{who}_rate"] = median(rates[who])
        row[f"{who}_size"] = median(sizes[who])
    row["ratio"] = row["ours"] / row["theirs"]
    if dims.get("ours") and dims.get("theirs") and dims["ours"] != dims["theirs"]:
        row["note"] = f"image sizes differ: ours {dims['ours']}, scanimage {dims['theirs']}"
    return row


def measure_first(session, build, work, case, runs, clock_lib):
    """Each run a fresh window's first scan, turn about with scanimage."""
    dpi = case["dpi"]
    config = case_config(work / f"sane-{case['name']}", dpi, None)
    theirs_dir = work / "scanimage-out"
    theirs_dir.mkdir(parents=True, exist_ok=True)
    env = scanimage_env(config, clock_lib, work / f"clock-scanimage-{case['name']}.txt")
    argv = scanimage_argv(dpi, None, "png", theirs_dir / "scan.png")
    scanimage(argv, env, theirs_dir)  # the disk's cache holds the programs for both alike
    times = {"ours": [], "theirs": []}
    starts = {"ours": [], "theirs": []}
    cpu = {"ours": [], "theirs": []}
    for i in range(runs):
        for who in (["ours", "theirs"] if i % 2 == 0 else ["theirs", "ours"]):
            os.sync()
            if who == "ours":
                window = Window(session, build, work, config, clock_lib,
                                work / f"clock-window-{case['name']}-{i}.txt", accessible=case["accessible"])
                try:
                    run = window.first_scan()
                finally:
                    window.close()
            else:
                run = scanimage(argv, env, theirs_dir)
            times[who].append(run.seconds)
            cpu[who].append(run.cpu["total"])
            if run.entry:
                starts[who].append(run.entry[0] - run.start)
            run.path.unlink()
    row = {"runs": runs, "difference": DIFFERENCES["png"]}
    for who in ("ours", "theirs"):
        row[who] = median(times[who])
        row[f"{who}_spread"] = (max(times[who]) - min(times[who])) / median(times[who])
        row[f"{who}_to_first_data"] = median(starts[who])
        row[f"{who}_cpu_total"] = median(cpu[who])
    row["ratio"] = row["ours"] / row["theirs"]
    log(f"{case['name']}: ours {row['ours']:.3f} s, scanimage {row['theirs']:.3f} s, ratio {row['ratio']:.2f}; "
        f"to first data {fmt_ms(row['ours_to_first_data'])} / {fmt_ms(row['theirs_to_first_data'])}")
    return {"dpi": dpi, "area_mm": AREA_MM, "picture": PICTURE, "pacing": None, "first": True,
            "formats": {"png": row}}


CASES = (FAST, PACED, FIRST, FIRST_A11Y)


def run_window_path(build: Path, work: Path, runs=5, session=None, names=None) -> dict:
    """The cases (all, or those named); a case that fails records its error.
    Starts (and stops) an X session of its own unless one is given."""
    build, work = Path(build).resolve(), Path(work)
    work.mkdir(parents=True, exist_ok=True)
    clock_lib = build / "bench" / "libkorvi-read-clock.so"
    result = {"runs": runs}
    if not clock_lib.exists():
        return {"error": f"{clock_lib} is missing: build with -DKORVI_BENCH=ON"}
    h = harness_module()
    own = session is None
    try:
        if own:
            session = h.session()
        for case in CASES:
            if names and case["name"] not in names:
                continue
            try:
                if case in (FIRST, FIRST_A11Y):
                    result[case["name"]] = measure_first(session, build, work, case, runs, clock_lib)
                else:
                    result[case["name"]] = measure_case(h, session, build, work, case, runs, clock_lib)
            except Exception as e:
                result[case["name"]] = {"error": f"{type(e).__name__}: {e}"}
                log(f"window path, {case['name']}: {result[case['name']]['error']}")
    finally:
        if own:
            h.stop_session()
    return result


def main():
    from window_path_report import window_path_section, window_path_targets
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cases", help="only these, comma-separated: " + ", ".join(c["name"] for c in CASES))
    args = parser.parse_args()
    work = Path(tempfile.mkdtemp(prefix="bench-window-path-", dir=args.build.resolve()))
    try:
        result = run_window_path(args.build, work, args.runs, names=args.cases and args.cases.split(","))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("\n".join(["| Target | Measured | Result |", "|---|---|---|", *window_path_targets(result), "",
                     *window_path_section(result)]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
