"""The core of the program's contract on a Wayland desktop (a headless sway,
no X server anywhere), driven through the accessibility interface."""

import signal
import time

import harness
import wayland_session
from harness import (E2ETestCase, EXIT_TIMEOUT, SCAN_TIMEOUT, WINDOW_TIMEOUT, is_enabled, poll, press,
                     pyatspi)
from test_window_scan import ALERT_ROLES, DEVICES, LIST_ROLES


def setUpModule():
    wayland_session.session()


def tearDownModule():
    harness.stop_session()


class WaylandWindowTest(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.out = self.tmp / "out"
        self.out.mkdir()

    def open(self, folder=None):
        p = self.start_under_parent([str(folder or self.out), "Scan documents", "Insert"], "stay")
        p.app()
        return p

    def choose_scanner(self, p, device="test:0"):
        lst = p.find("Scanners", LIST_ROLES)

        def item():
            kids = [lst.getChildAtIndex(i) for i in range(lst.childCount)]
            return next((k for k in kids if k.name == DEVICES[device]), None)
        # Selecting a row is its one action there.
        press(poll(item, WINDOW_TIMEOUT, f"{DEVICES[device]} in the list"), ("toggle", "press"))
        scan = p.find("Scan", pyatspi.ROLE_PUSH_BUTTON)
        poll(lambda: is_enabled(scan), WINDOW_TIMEOUT, "the Scan button to be enabled once the device is open")
        return scan

    def test_runs_on_wayland_itself(self):
        p = self.open()
        with open(f"/proc/{p.pid}/environ", "rb") as env:
            variables = env.read().split(b"\0")
        self.assertIn(b"QT_QPA_PLATFORM=wayland", variables)
        self.assertFalse([v for v in variables if v.startswith(b"DISPLAY=")])
        p.kill_parent(signal.SIGKILL)
        self.assertEqual(tuple(p.wait()), (1, b"", b""))

    def test_scan_then_insert_reports_the_file(self):
        p = self.open()
        scan = self.choose_scanner(p)
        press(scan)
        insert = p.find("Insert (1)", pyatspi.ROLE_PUSH_BUTTON, timeout=SCAN_TIMEOUT)
        poll(lambda: is_enabled(insert), WINDOW_TIMEOUT, "the insert button to be enabled")
        press(insert)
        self.assertEqual(tuple(p.wait()), (0, b"scan.png\n", b""))
        self.assertEqual([f.name for f in self.out.iterdir()], ["scan.png"])

    def test_the_parents_death_ends_the_program(self):
        p = self.open()
        self.choose_scanner(p)
        started = time.monotonic()
        p.kill_parent(signal.SIGKILL)
        self.assertEqual(tuple(p.wait()), (1, b"", b""))
        self.assertLess(time.monotonic() - started, EXIT_TIMEOUT)

    def test_an_error_shows_a_sheet_and_the_program_goes_on(self):
        p = self.open(folder=self.tmp / "missing")
        press(self.choose_scanner(p))
        alert = p.find_where(lambda acc: acc.getRole() in ALERT_ROLES, "an error sheet", SCAN_TIMEOUT)
        text = " ".join(harness.text_of(a) for a in p.descendants(alert))
        self.assertIn("missing", text)
        self.assertStillRunning(p)
        p.kill_parent(signal.SIGKILL)
        self.assertEqual(tuple(p.wait()), (1, b"", b""))
        self.assertFalse((self.tmp / "missing").exists())

    def test_closing_the_window_ends_the_run_whatever_is_open_on_it(self):
        # The toolkit drops the close of a window a sheet blocks (on X11
        # always, on Wayland with the toolkit releases whose Wayland plugin
        # hands the request on like X11's does); the program must hear it all
        # the same. A page scanned before the close is no answer to the parent.
        for case in ("after a scan", "while an error sheet is open"):
            with self.subTest(case):
                sheet = case != "after a scan"
                out = self.tmp / case.replace(" ", "-")
                if not sheet:
                    out.mkdir()
                p = self.open(folder=out)
                press(self.choose_scanner(p))
                if sheet:
                    p.find_where(lambda acc: acc.getRole() in ALERT_ROLES, "an error sheet", SCAN_TIMEOUT)
                else:
                    p.find("Insert (1)", pyatspi.ROLE_PUSH_BUTTON, timeout=SCAN_TIMEOUT)
                self.assertEqual(len(self.session.views(p.pid)), 2 if sheet else 1)
                self.session.close_view(p.pid, "Scan documents")
                self.assertEqual(tuple(p.wait()), (1, b"", b""))
