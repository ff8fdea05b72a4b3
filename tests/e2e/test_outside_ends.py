"""Ends that come from outside the window: no display to show it on, and the
display server going away under it. Each is an exit with status 1 and both
standard streams empty, never a signal. (Signals from the session, during a
scan, are in test_fat_folder, where the page has a hidden file to remove.)"""

import os
import subprocess
import time

import harness
from harness import E2ETestCase, EXIT_TIMEOUT, WINDOW_TIMEOUT, HarnessError, poll, program_path


def tearDownModule():
    harness.stop_session()


def unused_display():
    for number in range(400, 700):
        if not os.path.exists(f"/tmp/.X{number}-lock") and not os.path.exists(f"/tmp/.X11-unix/X{number}"):
            return f":{number}"
    raise HarnessError("no free X display number")


class PrivateXServer:
    """An X server of the test's own, which it may kill without taking the
    session's down with it."""

    def __init__(self, workdir):
        self.log = open(workdir / "xvfb-private.log", "wb")
        for _ in range(5):
            self.display = unused_display()
            self.proc = subprocess.Popen(["Xvfb", self.display, "-screen", "0", "800x600x24", "-nolisten", "tcp",
                                          "-noreset"],
                                         stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                                         preexec_fn=harness._die_with_parent)
            try:
                poll(lambda: self.proc.poll() is not None or self.answers(), WINDOW_TIMEOUT, f"Xvfb on {self.display}")
            except HarnessError:
                self.stop()
                raise
            if self.proc.poll() is None:
                return
        raise HarnessError("Xvfb did not start")

    def run(self, argv):
        return subprocess.run(argv, env={"DISPLAY": self.display, "PATH": os.environ["PATH"]},
                              capture_output=True, timeout=10)

    def answers(self):
        return self.run(["xprop", "-root", "-len", "0", "_NET_WM_NAME"]).returncode == 0

    def windows_of(self, pid):
        return self.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", ".*"]).stdout.split()

    def stop(self):
        harness.end_process(self.proc, EXIT_TIMEOUT)
        self.log.close()


class DisplayTest(E2ETestCase):
    def run_without_window(self, env):
        """The program started with this environment, which shows no window."""
        run_env = {k: v for k, v in self.session.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        run_env.update(env)
        r = subprocess.run([program_path(), str(self.tmp), "Scan documents", "Insert"], env=run_env,
                           stdin=subprocess.DEVNULL, capture_output=True, cwd=self.tmp, timeout=EXIT_TIMEOUT)
        return os.waitstatus_to_exitcode(r.returncode) if r.returncode > 255 else r.returncode, r.stdout, r.stderr

    def test_no_display_to_show_the_window_on(self):
        cases = [
            ("no DISPLAY at all", {}),
            ("a display nobody serves", {"DISPLAY": unused_display()}),
            ("the X platform asked for without a display", {"QT_QPA_PLATFORM": "xcb"}),
        ]
        for case, env in cases:
            with self.subTest(case):
                self.assertEqual(self.run_without_window(env), (1, b"", b""))
        self.assertEqual(os.listdir(self.tmp), [], "something was written into the folder")

    def test_display_server_goes_away_under_the_window(self):
        server = PrivateXServer(self.tmp)
        self.addCleanup(server.stop)
        p = self.start([str(self.tmp / "out"), "Scan documents", "Insert"], env={"DISPLAY": server.display})
        poll(lambda: server.windows_of(p.pid) or (p._exited_early() and None), WINDOW_TIMEOUT,
             "the window on the private display")
        # The window's event loop runs: it answers on the accessibility bus.
        p.find("Scanners")
        server.proc.kill()
        started = time.monotonic()
        r = p.wait()
        self.assertEqual((r.status, r.out, r.err), (1, b"", b""))
        self.assertLess(time.monotonic() - started, EXIT_TIMEOUT)
