"""The demo as a newcomer meets it: the launcher that `./dev.sh demo` runs
after building, on the built program, in a real X window. The window opens
on the demo scanner with its sample paper, a first Scan at the scanner's own
settings gives a page on which tesseract reads the words printed there, and
however the run ends, its eSCL scanner and configuration go with it."""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
from pathlib import Path

import fault_window
import harness
import waits_and_exits
from e2e_basics import _children_of, _is_zombie, wait_pid
from folder_checks import entries
from harness import HarnessError, poll, press, pyatspi
from programs import Program, _ProgramBase
from waits_and_exits import exit_timeout, scan_timeout, window_timeout

DEMO = Path(__file__).resolve().parents[2] / "demo"
sys.path.insert(0, str(DEMO))
import demo_paper  # noqa: E402
from demo_scanner import NAME  # noqa: E402


def tearDownModule():
    waits_and_exits.end_suite()


def gone(pid):
    """Ended: no such process, or one that only waits to be reaped."""
    return not os.path.exists(f"/proc/{pid}") or _is_zombie(pid)


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().split(b"\0")
    except OSError:
        return []


def environment(pid):
    with open(f"/proc/{pid}/environ", "rb") as f:
        return dict(entry.split(b"=", 1) for entry in f.read().split(b"\0") if b"=" in entry)


def words_read(path):
    """What tesseract reads on the page, as words without the punctuation around them."""
    tesseract = shutil.which("tesseract")
    if not tesseract:
        raise HarnessError("tesseract is not installed (Debian's tesseract-ocr; ./dev.sh install)")
    text = subprocess.run([tesseract, str(path), "-", "-l", "eng"], capture_output=True, check=True,
                          timeout=scan_timeout()).stdout.decode()
    return {word.strip(".,;:!?()'\"") for word in text.split()} - {""}


def poll_gone(pid, timeout):
    try:
        return poll(lambda: gone(pid), timeout, f"process {pid} to end")
    except HarnessError:
        return False


class DemoWindow(_ProgramBase):
    """The window the launcher started: the launcher's child, whose status is
    the launcher's to read; ours only once the launcher is gone (the test
    process is the subreaper). Its output is the launcher's."""

    def __init__(self, session, pid, launcher):
        self.session, self.pid = session, pid
        self.stdout_path, self.stderr_path = launcher.stdout_path, launcher.stderr_path

    def _reap(self, timeout):
        if not poll_gone(self.pid, timeout):
            return None
        try:
            status = wait_pid(self.pid, exit_timeout())
        except ChildProcessError:
            status = None
        # Reaped by the launcher, which passes the status on as its own.
        return 0 if status is None else status

    def __str__(self):
        return f"the demo's korvi-scan (pid {self.pid})"


class Launcher(Program):
    def __str__(self):
        return f"run_demo.py (pid {self.pid})"


class DemoCase(fault_window.FaultCase):
    devices = {"demo": NAME}

    def launch(self):
        """The launcher on the built program, as dev.sh runs it, with its
        window and its scanner once both are up: (launcher, window, scanner pid)."""
        launcher = Launcher(self.session, [harness.program_path(), str(self.out)], self.tmp,
                           executable=str(DEMO / "run_demo.py"), name="run-demo")
        self.programs.append(launcher)
        program = harness.program_path().encode()

        def children():
            kids = {"window": None, "scanner": None}
            for pid in _children_of(launcher.pid):
                argv = command_line(pid)
                if argv[:1] == [program]:
                    kids["window"] = pid
                elif any(arg.endswith(b"demo_scanner.py") for arg in argv):
                    kids["scanner"] = pid
            if launcher.proc.poll() is not None:
                raise HarnessError(f"the launcher ended: {launcher.wait(0)!r}")
            return kids if all(kids.values()) else None
        kids = poll(children, window_timeout(), "the launcher to start the window and the scanner")
        window = DemoWindow(self.session, kids["window"], launcher)
        # After a failure: the launcher first, whose end takes the scanner and
        # its configuration away as a person's run would; force only what stays.
        self.addCleanup(lambda: poll_gone(kids["scanner"], exit_timeout()) or os.kill(kids["scanner"], signal.SIGKILL))
        self.addCleanup(lambda: poll_gone(window.pid, exit_timeout()) or os.kill(window.pid, signal.SIGKILL))
        self.addCleanup(launcher.kill)
        window.wid = window.window(timeout=window_timeout())
        window.caption = self.caption
        self.config = Path(environment(window.pid)[b"SANE_CONFIG_DIR"].decode())
        return launcher, window, kids["scanner"]

    def scanner_port(self, launcher):
        """The port the launcher told the person the scanner is on."""
        found = poll(lambda: re.search(rb"at http://127\.0\.0\.1:(\d+)/eSCL", launcher.stderr()),
                     window_timeout(), "the launcher to say where the scanner is")
        return int(found.group(1))

    def assertScannerGone(self, scanner, port):
        self.assertTrue(poll_gone(scanner, exit_timeout()), "the demo scanner outlived the window")
        with self.assertRaises(ConnectionRefusedError, msg="the scanner's port still answers"):
            socket.create_connection(("127.0.0.1", port), timeout=exit_timeout()).close()
        self.assertFalse(self.config.exists(), f"the demo's SANE configuration {self.config} stayed")

    def scanner_rows(self, window):
        lst = self.find(window, "Scanners", fault_window.LIST_ROLES)
        try:
            kids = [lst.getChildAtIndex(i) for i in range(lst.childCount)]
            return [(k.name, k.getState().contains(pyatspi.STATE_SELECTED)) for k in kids]
        except Exception:
            return None


class FirstScanTest(DemoCase):
    def test_scan_as_the_window_opens_reads_as_words_and_closing_ends_the_scanner(self):
        launcher, window, scanner = self.launch()
        port = self.scanner_port(launcher)
        want = [("Network", False), (NAME, True)]
        try:
            poll(lambda: self.scanner_rows(window) == want, window_timeout(), "the demo scanner to be selected")
        except HarnessError:
            self.assertEqual(self.scanner_rows(window), want)
        self.scan(window)
        saved = entries(self.out)
        self.assertEqual(len(saved), 1, saved)
        printed = set(demo_paper.glass_words())
        read = words_read(self.out / saved[0]) & printed
        # Every word the leaflet's title and the receipt's shop name hold, and most of the rest.
        self.assertLessEqual({"Open", "Garden", "Day", "MILL", "STREET", "BAKERY"}, read)
        self.assertGreater(len(read), 0.8 * len(printed), f"read only {sorted(read)} of {sorted(printed)}")

        self.session.close_window(window.wid)
        self.assertEqual((launcher.wait(exit_timeout()).status, launcher.result.out), (1, b""))
        self.assertScannerGone(scanner, port)


class FeederTest(DemoCase):
    def test_the_feeder_is_filled_again_and_insert_reports_through_the_launcher(self):
        launcher, window, scanner = self.launch()
        port = self.scanner_port(launcher)
        self.choose(window, "Source", "Feeder")
        self.choose(window, "Resolution", "75 dpi")
        sheets = len(demo_paper.feeder_sheets())
        for batch in (1, 2):
            press(self.ready(window))
            poll(lambda: self.count(window) == batch * sheets or self.alerts(window), scan_timeout(),
                 f"batch {batch} of {sheets} sheets")
            self.assertEqual([self.alert_text(window, a) for a in self.alerts(window)], [])
        names = ["scan.png"] + [f"scan-{n}.png" for n in range(2, 2 * sheets + 1)]
        self.assertEqual(entries(self.out), sorted(names))
        self.insert(window)
        result = launcher.wait(exit_timeout())
        self.assertEqual((result.status, result.out), (0, "".join(n + "\n" for n in names).encode()))
        self.assertScannerGone(scanner, port)


class OtherEndsTest(DemoCase):
    # (how the run ends, the launcher's status)
    ENDS = [
        ("the launcher is killed", lambda launcher, window: launcher.send_signal(signal.SIGKILL), -signal.SIGKILL),
        ("the launcher is asked to end", lambda launcher, window: launcher.send_signal(signal.SIGTERM),
         -signal.SIGTERM),
        ("the window is killed", lambda launcher, window: window.send_signal(signal.SIGKILL), 128 + signal.SIGKILL),
    ]

    def test_each_end_takes_the_scanner_with_it(self):
        for how, end, status in self.ENDS:
            with self.subTest(how):
                launcher, window, scanner = self.launch()
                port = self.scanner_port(launcher)
                self.ready(window)
                end(launcher, window)
                self.assertEqual(launcher.wait(exit_timeout()).status, status)
                self.assertScannerGone(scanner, port)
                # A window whose parent went ends by its parent watch.
                self.assertTrue(poll_gone(window.pid, exit_timeout()), f"{window} outlived the launcher")
