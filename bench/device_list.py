"""How soon the window lists this computer's scanners when the network search
is slow, next to scanimage -L with the same SANE configuration.

The configuration is tests/data/sane-local-and-net: the test backend's two
scanners, and the net backend pointed at 127.0.0.1:6566. There a listener
either takes connections and never answers (a network host that stalls) or
resets them at once (a search that fails fast). Either way the port stays
taken, so that no test's saned slips in between runs.

For korvi-scan the time runs from its window becoming viewable (X events) to
the list's first row being drawn (its pixels, read from the X server, so the
watching costs the program nothing); the rows are then checked over the
accessibility bus. scanimage prints only once its whole search is over, so
for it the total time is taken.

    /usr/bin/python3 bench/device_list.py [--build build] [--runs 7] [--write BENCHMARKS.md]
"""

import argparse
import datetime
import os
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

from results_section import replace_section

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "bench"))
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

CONFIG = ROOT / "tests" / "data" / "sane-local-and-net"
PORT = 6566
BEGIN = "<!-- device-list:begin -->"
END = "<!-- device-list:end -->"
FIRST_ROW_TIMEOUT = 30.0
CHECK_TIMEOUT = 10.0
SCANIMAGE_CAP = 60.0
PORT_WAIT = 60.0


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)


def listening(port):
    want = f"0100007F:{port:04X}"
    with open("/proc/net/tcp") as f:
        return any(line.split()[1] == want and line.split()[3] == "0A" for line in list(f)[1:])


class StalledHost:
    """Takes connections on 127.0.0.1:6566 and never says a word."""

    name = "stalls (takes the connection, never answers)"

    def __enter__(self):
        deadline = time.monotonic() + PORT_WAIT
        while listening(PORT):
            if time.monotonic() > deadline:
                raise SystemExit(f"127.0.0.1:{PORT} stayed taken for {PORT_WAIT:g} s (a test's saned?)")
            time.sleep(0.5)
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", PORT))
        self.sock.listen(64)
        return self

    def __exit__(self, *exc):
        self.sock.close()


class HangUpHost(StalledHost):
    """Resets every connection at once."""

    name = "hangs up at once (connection reset)"

    def __enter__(self):
        super().__enter__()
        threading.Thread(target=self._reset_all, daemon=True).start()
        return self

    def _reset_all(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            conn.close()


class RowWatcher:
    """Reads the pixels of the list's first row straight from the X server."""

    def __init__(self, display_name, rect):
        from Xlib import X, display
        self.X = X
        self.d = display.Display(display_name)
        self.root = self.d.screen().root
        self.rect = rect

    def drawn(self):
        x, y, w, h = self.rect
        data = self.root.get_image(x, y, w, h, self.X.ZPixmap, 0xFFFFFFFF).data
        light = dark = 0
        for i in range(0, len(data) - 3, 4):
            level = (data[i] + data[i + 1] + data[i + 2]) // 3
            if level > 230:
                light += 1
            elif level < 100:
                dark += 1
        # Text on the list's light base: neither the screen before the window
        # is drawn nor the empty list.
        return light > w * h // 2 and dark >= 10

    def wait(self, deadline, proc):
        while time.monotonic() < deadline:
            if self.drawn():
                return time.monotonic()
            if proc.poll() is not None:
                raise RuntimeError(f"korvi-scan ended ({proc.returncode}) before listing a scanner")
            time.sleep(0.002)
        raise RuntimeError("no scanner was listed in time")


def start_program(program, env, work):
    return subprocess.Popen([str(program), str(work), "Device list bench", "Insert"], env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def list_state(h, session, pid):
    """(row names, the first row's visible rectangle, the search status) read
    over the accessibility bus once this computer's scanners are listed."""
    def look():
        app = session.a11y_app(pid, timeout=1)
        lst, status = None, None
        for a in h._walk(app):
            if a.name == "Scanners" and a.getRole() == h.pyatspi.ROLE_LIST:
                lst = a
            elif a.name == "Search status":
                status = a.description
        if lst is None or lst.childCount == 0:
            return None
        rows = [lst.getChildAtIndex(i) for i in range(lst.childCount)]
        names = [r.name for r in rows]
        if not any(n.endswith(("(test:0)", "(test:1)")) for n in names):
            return None
        lx, _, lw, _ = h.extents(lst)
        rx, ry, rw, rh = h.extents(rows[0])
        left, right = max(lx, rx) + 2, min(lx + lw, rx + rw) - 2
        return names, (left, ry, right - left, rh), status
    return h.poll(look, CHECK_TIMEOUT, "this computer's scanners in the list")


def window_runs(h, session, program, runs, work):
    from window_startup import MapWatcher
    env = dict(session.env)
    env["SANE_CONFIG_DIR"] = str(CONFIG)
    maps = MapWatcher(session.display)

    # An unmeasured start first: it reads everything from disk, and shows
    # where the list's first row is drawn.
    proc = start_program(program, env, work)
    try:
        _, rect, _ = list_state(h, session, proc.pid)
    finally:
        proc.send_signal(signal.SIGKILL)
        proc.wait()
    rows = RowWatcher(session.display, rect)
    time.sleep(0.3)

    results = []
    for _ in range(runs):
        maps.drain()
        start = time.monotonic()
        proc = start_program(program, env, work)
        mapped = {}

        def watch():
            try:
                mapped["at"] = maps.wait_viewable(proc.pid, start + FIRST_ROW_TIMEOUT, proc)
            except Exception as e:  # raised again below, in this thread
                mapped["error"] = e
        watcher = threading.Thread(target=watch)
        watcher.start()
        try:
            drawn = rows.wait(start + FIRST_ROW_TIMEOUT, proc)
            watcher.join(FIRST_ROW_TIMEOUT)
            if "error" in mapped:
                raise mapped["error"]
            names, where, status = list_state(h, session, proc.pid)
            if where != rect or names[0] != "This computer":
                raise RuntimeError(f"the list moved or changed: {where} {names} (first run: {rect})")
        finally:
            proc.send_signal(signal.SIGKILL)
            proc.wait()
            watcher.join()
        results.append({"window": mapped["at"] - start, "listed": drawn - start,
                        "after_window": drawn - mapped["at"], "status": status})
        time.sleep(0.3)
    return results


def scanimage_runs(runs, cap):
    env = {k: v for k, v in os.environ.items() if not k.startswith("SANE_")}
    env["SANE_CONFIG_DIR"] = str(CONFIG)
    times = []
    for _ in range(runs):
        start = time.monotonic()
        try:
            subprocess.run(["scanimage", "-L"], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=cap)
        except subprocess.TimeoutExpired:
            return {"times": times, "finished": False}
        times.append(time.monotonic() - start)
    return {"times": times, "finished": True}


def ms(v):
    return f"{v * 1000:.0f}"


def summary(values):
    return f"{ms(statistics.median(values))} ({ms(min(values))}–{ms(max(values))})"


def report(cases, command, started, load):
    lines = [
        f"Produced by `{command}` on {started:%Y-%m-%d %H:%M} UTC; load average before/after: "
        f"{load[0]:.2f} / {load[1]:.2f}.",
        "",
        "Milliseconds, median (min–max). korvi-scan: from its window becoming viewable to the first row of "
        "the scanner list drawn (\"This computer\", with its scanners), and for reference from process "
        "start to each; the search status is read just after. scanimage -L: the whole run, since it prints "
        "nothing before its search ends. A negative time would mean the row was drawn before the window "
        "manager made the window viewable.",
        "",
        "| Host on 127.0.0.1:6566 | Runs | Window → first local scanner | Start → window | "
        "Start → first local scanner | Search status then | scanimage -L runs | scanimage -L total |",
        "|---|---|---|---|---|---|---|---|",
    ]
    for name, (ours, theirs) in cases.items():
        statuses = "; ".join(sorted({r["status"] for r in ours}))
        if theirs["finished"]:
            total, their_runs = summary(theirs["times"]), str(len(theirs["times"]))
        else:
            total, their_runs = f"did not finish in {SCANIMAGE_CAP:g} s (killed)", "1"
        lines.append(f"| {name} | {len(ours)} | {summary([r['after_window'] for r in ours])} | "
                     f"{summary([r['window'] for r in ours])} | {summary([r['listed'] for r in ours])} | "
                     f"{statuses} | {their_runs} | {total} |")
    return "\n".join(lines) + "\n"


def write_section(path, text):
    replace_section(path, BEGIN, END, "Device list", text)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build", help="build tree holding bin/korvi-scan and its probe")
    parser.add_argument("--runs", type=int, default=7, help="measured runs per case, at least 5")
    parser.add_argument("--write", metavar="FILE", help="put the table into FILE's \"Device list\" section")
    args = parser.parse_args()
    if args.runs < 5:
        parser.error("--runs must be at least 5")
    program = (ROOT / args.build / "bin" / "korvi-scan").resolve()
    probe = program.parent.parent / "libexec" / "korvi-scan" / "korvi-scan-probe"
    if not os.access(program, os.X_OK) or not os.access(probe, os.X_OK):
        parser.error(f"{program} and {probe} must be built first")
    if shutil.which("scanimage") is None:
        parser.error("scanimage is missing (Debian package sane-utils)")

    started = datetime.datetime.now(datetime.timezone.utc)
    load_before = os.getloadavg()[0]
    os.environ["KORVI_SCAN"] = str(program)
    import harness as h
    session = h.session()
    work = Path(tempfile.mkdtemp(prefix="korvi-bench-devices-"))
    cases = {}
    try:
        for host in (StalledHost, HangUpHost):
            log(f"{host.name}: korvi-scan, {args.runs} runs")
            with host():
                ours = window_runs(h, session, program, args.runs, work)
                stalled = host is StalledHost
                log(f"{host.name}: scanimage -L" + (f", capped at {SCANIMAGE_CAP:g} s" if stalled else ""))
                theirs = scanimage_runs(1 if stalled else args.runs, SCANIMAGE_CAP)
            cases[host.name] = (ours, theirs)
    finally:
        h.stop_session()
        shutil.rmtree(work, ignore_errors=True)

    command = " ".join(["/usr/bin/python3 bench/device_list.py"]
                       + ([f"--build {args.build}"] if args.build != "build" else [])
                       + ([f"--runs {args.runs}"] if args.runs != 7 else [])
                       + ([f"--write {args.write}"] if args.write else []))
    text = report(cases, command, started, (load_before, os.getloadavg()[0]))
    print(text)
    if args.write:
        write_section(Path(args.write), text)


if __name__ == "__main__":
    main()
