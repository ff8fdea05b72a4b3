"""The device in use is left alone: no search for scanners runs while a
scanner of this computer scans or previews, and a preview on a network
scanner whose host went away ends in one alert, not in a crash."""

import shlex
import shutil
import time
from pathlib import Path

import fault_window
import harness
import waits_and_exits
from fault_window import FaultCase, pyatspi
from vanishing_host import VanishingHost

DEVICE_NAME = "Noname frontend-tester"
PROBE = "korvi-scan-probe"
PROBE_DIR = "libexec/korvi-scan"
# The window searches this computer's scanners this often by itself.
LOCAL_WATCH_SECONDS = 5.0


def tearDownModule():
    waits_and_exits.end_suite()


def watched_program(folder):
    """A copy of the program whose device searches note when they start in
    folder/searches: the program runs the search program it finds where an
    installation keeps it, relative to itself."""
    real = Path(harness.program_path())
    real_probe = real.parent.parent / PROBE_DIR / PROBE
    (folder / "bin").mkdir(parents=True)
    (folder / PROBE_DIR).mkdir(parents=True)
    shutil.copy2(real, folder / "bin" / real.name)
    log = folder / "searches"
    log.touch()
    probe = folder / PROBE_DIR / PROBE
    probe.write_text(f'#!/bin/sh\necho "$(date +%s.%N)" >> {shlex.quote(str(log))}\n'
                     f'exec {shlex.quote(str(real_probe))} "$@"\n')
    probe.chmod(0o755)
    return folder / "bin" / real.name, log


def searches_started(log):
    """Wall-clock times at which searches started."""
    return [float(line) for line in log.read_text().split()]


class SlowDeviceCase(FaultCase):
    def make_slow(self, p, mode="Gray", resolution=None):
        """Sixteen bits a sample, and a fifth of a second for every buffer the device fills."""
        self.advanced(p)
        self.choose(p, "Scan mode", mode)
        self.choose(p, "Bit depth", "16")
        if resolution:
            self.choose(p, "Scan resolution", resolution)
        self.check(p, "Read delay")
        self.set_number(p, "Duration of read-delay", 200000)

    def search_status(self, p):
        return self.fixed(p, "Search status", pyatspi.ROLE_NOTIFICATION).description


class LocalDeviceInUseTest(SlowDeviceCase):
    # (what runs, its button, how it is made slow, the seconds it must last
    # to show anything: the window's own timer fires within a scan, a person
    # presses Refresh within either)
    JOBS = [
        ("scan", "Scan", {"resolution": "300 dpi"}, LOCAL_WATCH_SECONDS + 1),
        ("preview", "Preview", {"mode": "Color"}, 1.0),
    ]

    def test_no_search_runs_while_a_local_device_works(self):
        for job, button, slow, at_least in self.JOBS:
            with self.subTest(job):
                program, log = watched_program(self.tmp / f"bin-{job}")
                p = self.open(executable=str(program))
                self.select_scanner(p, "test:0")
                self.make_slow(p, **slow)
                harness.poll(lambda: self.search_status(p) == "2 scanners found.", waits_and_exits.window_timeout(),
                             "the first search to end")
                scan = self.ready(p)
                harness.press(self.fixed(p, button, pyatspi.ROLE_PUSH_BUTTON))
                harness.poll(lambda: not harness.is_enabled(scan), waits_and_exits.window_timeout(),
                             f"the {job} to start")
                started = time.time()
                harness.press(self.fixed(p, "Refresh", pyatspi.ROLE_PUSH_BUTTON))
                # The last moment the job was surely still running: the
                # searches put off start together with the button's return.
                still_running = started

                def over():
                    nonlocal still_running
                    asked = time.time()
                    if harness.is_enabled(scan):
                        return True
                    still_running = asked
                    return False
                harness.poll(over, waits_and_exits.scan_timeout(), f"the {job} to end")
                ended = still_running
                self.assertGreater(ended - started, at_least, f"the {job} was too short to prove anything")
                during = [t - started for t in searches_started(log) if started <= t <= ended]
                self.assertEqual(during, [], f"seconds into the {job} at which searches started")
                self.assertNoAlert(p)
                # The search put off is made once the device is free.
                harness.poll(lambda: self.search_status(p) == "2 scanners found.", waits_and_exits.window_timeout(),
                             "the search asked for meanwhile to end")
                self.session.close_window(p.wid)
                self.assertEqual(self.ended(p).status, 1)


class PreviewOnVanishedHostTest(VanishingHost, SlowDeviceCase):
    NET_DEVICE = "net:127.0.0.1:test:0"
    devices = dict(fault_window.DEVICES, **{NET_DEVICE: f"{DEVICE_NAME} ({NET_DEVICE})"})

    def test_server_killed_during_a_preview(self):
        # As with a connection cut in the option traffic (test_faults): the
        # network backend's bad free on the dropped connection is worked
        # around by clearing its stack, which a sanitized build's frames do
        # not let reach the library.
        if waits_and_exits.program_is_sanitized():
            self.skipTest("the network backend's own bad free on a dropped connection is not worked around in a sanitized build")
        p = self.open(env=self.serve())
        self.select_scanner(p, self.NET_DEVICE)
        self.make_slow(p, mode="Color")
        status = self.fixed(p, "Scanner status", pyatspi.ROLE_NOTIFICATION)
        harness.press(self.fixed(p, "Preview", pyatspi.ROLE_PUSH_BUTTON))
        harness.poll(lambda: status.description == "Previewing\u2026", waits_and_exits.window_timeout(),
                     "the preview to start")
        # The bed is being read: the options are set, and the loss comes
        # while the image does.
        harness.poll(self.sending_an_image, waits_and_exits.scan_timeout(), "the bed to be read", interval=0.02)
        self.kill_server()
        text = self.expect_alert(p, timeout=10.0 * waits_and_exits.slowness(), settle=1.0)
        self.assertIn(DEVICE_NAME, text)
        self.go_on_locally(p, 0)
        self.close(p)


if __name__ == "__main__":
    import unittest
    unittest.main()
