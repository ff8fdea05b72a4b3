"""Scanning in the real window, against SANE's virtual test scanners, driven
through the accessibility interface and the keyboard as a person would."""

import re
import signal
import socket
import subprocess
import time

import harness
from harness import (E2ETestCase, SCAN_TIMEOUT, WINDOW_TIMEOUT, choose, click_center, is_enabled, poll, press,
                     pyatspi, text_of, value_of)
from keyboard import sane_config

DEVICES = {
    "test:0": "Noname frontend-tester (test:0)",
    "test:1": "Noname frontend-tester (test:1)",
}
LIST_ROLES = (pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE,
              pyatspi.ROLE_TREE_TABLE)
ALERT_ROLES = (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG)
MM_PER_INCH = 25.4


def tearDownModule():
    harness.stop_session()


def default_scan_area(session):
    """The test backend's default scan area (left, top, width, height) in mm,
    as SANE reports it with the configuration the program gets."""
    out = subprocess.run(["scanimage", "-d", "test:0", "-A"], env=session.env, capture_output=True,
                         text=True, timeout=WINDOW_TIMEOUT).stdout

    def default(option):
        m = re.search(rf"^\s+-{option} \S+.*\[([\d.]+)\]\s*$", out, re.M)
        if not m:
            raise harness.HarnessError(f"scanimage -A shows no default for -{option}:\n{out}")
        return float(m.group(1))
    return tuple(default(o) for o in "ltxy")


class ScanWindowTest(E2ETestCase):
    caption = "Insert"
    devices = DEVICES
    env = None

    def setUp(self):
        super().setUp()
        self.out = self.tmp / "out"
        self.out.mkdir()

    # Steps a person takes, each waiting until the window has answered.

    def open(self, folder=None, caption=None, under_parent=False):
        args = [str(folder or self.out), "Scan documents", caption or self.caption]
        p = self.start_under_parent(args, "stay", env=self.env) if under_parent else self.start(args, env=self.env)
        self.wid = p.window()
        return p

    def scanner_list(self, p):
        """The list and its scanner entries by name. Headings that group the
        entries (local, network) cannot be selected and are left out."""
        lst = p.find("Scanners", LIST_ROLES)

        def items():
            kids = [lst.getChildAtIndex(i) for i in range(lst.childCount)]
            names = {k.name: k for k in kids if k.getState().contains(pyatspi.STATE_SELECTABLE)}
            return names if set(self.devices.values()) <= set(names) else None
        return lst, poll(items, WINDOW_TIMEOUT, f"the scanner list to show {sorted(self.devices.values())}")

    def select_scanner(self, p, device="test:0"):
        _, items = self.scanner_list(p)
        click_center(self.session, items[self.devices[device]])
        scan = p.find("Scan", pyatspi.ROLE_PUSH_BUTTON)
        poll(lambda: is_enabled(scan), WINDOW_TIMEOUT, "the Scan button to be enabled once the device is open")
        return scan

    def scan(self, p, scan_button, count, caption=None):
        """Presses Scan and waits until the insert button counts `count` scans."""
        poll(lambda: is_enabled(scan_button), SCAN_TIMEOUT, "the Scan button to be enabled again")
        press(scan_button)
        button = p.find(f"{caption or self.caption} ({count})", pyatspi.ROLE_PUSH_BUTTON, timeout=SCAN_TIMEOUT)
        poll(lambda: is_enabled(button), WINDOW_TIMEOUT, "the insert button to be enabled")
        return button

    def resolution(self, p):
        """The dpi the window will scan at, whether it offers a spin box or a
        list of resolutions."""
        control = p.find_control("Resolution", (pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_COMBO_BOX,
                                                pyatspi.ROLE_SLIDER))
        try:
            return value_of(control)
        except NotImplementedError:
            m = re.search(r"\d+(\.\d+)?", control.name)
            self.assertIsNotNone(m, f"no resolution in {control.name!r}")
            return float(m.group())

    def assertScanImage(self, path, dpi, fmt):
        from PIL import Image
        _, _, width_mm, height_mm = default_scan_area(self.session)
        with Image.open(path) as im:
            im.load()  # decodes every byte: a truncated file fails here
            self.assertEqual(im.format, fmt, path)
            want = (width_mm / MM_PER_INCH * dpi, height_mm / MM_PER_INCH * dpi)
            # SANE devices round the pixel count either way.
            for got, expected, side in zip(im.size, want, ("width", "height")):
                self.assertLessEqual(abs(got - expected), 1, f"{side} of {path.name} at {dpi} dpi: {im.size}")

    def assertExit(self, p, status, stdout):
        r = p.wait()
        self.assertEqual((r.status, r.out, r.err), (status, stdout, b""))


class SettingsDuringAScanTest(ScanWindowTest):
    """While the device works, the shown settings are drawn disabled, and an
    edit that reaches an option all the same is refused: the control shows
    the device's value again, the device keeps it, and the status line says
    why. Advanced mode's list of every option is not disabled (too many
    controls for a screen reader to hear change at once): there a person's
    edit takes the refusing path."""

    SHOWN = ("Source", "Mode", "Resolution", "Paper size", "Format")
    REFUSED = "Options can be changed when the scanner is done."

    def setUp(self):
        super().setUp()
        # A page of many buffers, each a fifth of a second late: seconds of scan.
        self.env = {"SANE_CONFIG_DIR": str(sane_config(
            self.session, resolution="300.0", read__delay="true", read__delay__duration=200000))}

    def shown_enabled(self, p):
        return {name: is_enabled(p.find_control(name, pyatspi.ROLE_COMBO_BOX)) for name in self.SHOWN}

    def tab(self, p, name):
        press(p.find(name, pyatspi.ROLE_PAGE_TAB), ("press",))

    def test_settings_are_held_and_an_edit_is_refused_while_a_scan_runs(self):
        p = self.open()
        scan = self.select_scanner(p)
        dpi = self.resolution(p)
        status = p.find("Scanner status", pyatspi.ROLE_NOTIFICATION)
        self.assertEqual(self.shown_enabled(p), dict.fromkeys(self.SHOWN, True))

        press(scan)
        poll(lambda: not is_enabled(scan), WINDOW_TIMEOUT, "the scan to start")
        poll(lambda: not any(self.shown_enabled(p).values()), WINDOW_TIMEOUT, "the shown settings to be disabled")

        self.tab(p, "Advanced")
        right = p.find_control("Bottom-right x", pyatspi.ROLE_SPIN_BUTTON)
        width = value_of(right)
        self.assertFalse(is_enabled(p.find_control("Format", pyatspi.ROLE_COMBO_BOX)))
        right.queryValue().currentValue = width / 2
        poll(lambda: status.description == self.REFUSED, WINDOW_TIMEOUT, "the status to tell the edit was refused")
        self.assertFalse(is_enabled(scan), "the scan ended before the edit came: the test proves nothing")
        poll(lambda: value_of(right) == width, WINDOW_TIMEOUT, "the refused value to be shown back")

        p.find("Insert (1)", pyatspi.ROLE_PUSH_BUTTON, timeout=SCAN_TIMEOUT)
        poll(lambda: is_enabled(scan), WINDOW_TIMEOUT, "the Scan button to be enabled after the scan")
        self.assertEqual(value_of(right), width)
        self.assertEqual(status.description, "Saved scan.png")
        self.tab(p, "Simple")
        self.assertEqual(self.shown_enabled(p), dict.fromkeys(self.SHOWN, True))
        # The device kept its area: the next scan is as wide as the first.
        self.scan(p, scan, 2)
        for name in ("scan.png", "scan-2.png"):
            self.assertScanImage(self.out / name, dpi, "PNG")


class ScanAndInsertTest(ScanWindowTest):
    def test_two_scans_then_return_reports_both(self):
        p = self.open()
        _, items = self.scanner_list(p)
        self.assertEqual(set(items), set(self.devices.values()))
        insert = p.find("Insert", pyatspi.ROLE_PUSH_BUTTON)
        self.assertFalse(is_enabled(insert))

        scan = self.select_scanner(p, "test:0")
        dpi = self.resolution(p)
        self.scan(p, scan, 1)
        self.scan(p, scan, 2)
        self.session.key(self.wid, "Return")
        self.assertExit(p, 0, b"scan.png\nscan-2.png\n")
        self.assertEqual(sorted(f.name for f in self.out.iterdir()), ["scan-2.png", "scan.png"])
        for name in ("scan.png", "scan-2.png"):
            self.assertScanImage(self.out / name, dpi, "PNG")

    def test_jpeg_format_gives_jpg_file(self):
        p = self.open()
        scan = self.select_scanner(p)
        choose(self.session, p.find_control("Format", pyatspi.ROLE_COMBO_BOX), "JPEG")
        dpi = self.resolution(p)
        insert = self.scan(p, scan, 1)
        press(insert)
        self.assertExit(p, 0, b"scan.jpg\n")
        self.assertScanImage(self.out / "scan.jpg", dpi, "JPEG")

    def test_return_before_any_scan_does_nothing(self):
        p = self.open()
        self.select_scanner(p)
        self.session.key(self.wid, "Return")
        self.assertStillRunning(p)
        insert = p.find("Insert", pyatspi.ROLE_PUSH_BUTTON)
        self.assertFalse(is_enabled(insert))
        self.session.close_window(self.wid)
        self.assertExit(p, 1, b"")
        self.assertEqual(list(self.out.iterdir()), [])


class RunEndsWithoutInsertTest(ScanWindowTest):
    """Scans are kept in the folder but never reported when the run ends any
    other way than through the insert button."""

    def test_closing_after_scans(self):
        p = self.open()
        scan = self.select_scanner(p)
        self.scan(p, scan, 1)
        self.scan(p, scan, 2)
        self.session.close_window(self.wid)
        self.assertExit(p, 1, b"")
        self.assertEqual(sorted(f.name for f in self.out.iterdir()), ["scan-2.png", "scan.png"])

    def test_parent_exit_after_scans(self):
        p = self.open(under_parent=True)
        scan = self.select_scanner(p)
        self.scan(p, scan, 1)
        p.kill_parent(signal.SIGKILL)
        self.assertExit(p, 1, b"")
        self.assertEqual([f.name for f in self.out.iterdir()], ["scan.png"])


class FileNamingTest(ScanWindowTest):
    KEEP = b"written by someone else; must survive\n"

    # (files already in the folder, number of scans, names reported)
    CASES = [
        (["scan.png"], 1, ["scan-2.png"]),
        (["scan.png", "scan-2.png"], 1, ["scan-3.png"]),
        (["scan-2.png"], 2, ["scan.png", "scan-3.png"]),
        (["scan.jpg", "scan-2.jpg"], 1, ["scan.png"]),
        (["scan.png/"], 1, ["scan-2.png"]),  # a folder of that name
    ]

    def test_existing_files_are_never_replaced(self):
        for existing, scans, reported in self.CASES:
            with self.subTest(existing=existing):
                folder = self.tmp / f"out-{len(list(self.tmp.iterdir()))}"
                folder.mkdir()
                for name in existing:
                    if name.endswith("/"):
                        (folder / name).mkdir()
                        (folder / name / "inside").write_bytes(self.KEEP)
                    else:
                        (folder / name).write_bytes(self.KEEP)
                p = self.open(folder)
                scan = self.select_scanner(p)
                for n in range(1, scans + 1):
                    insert = self.scan(p, scan, n)
                press(insert)
                self.assertExit(p, 0, "".join(n + "\n" for n in reported).encode())
                for name in existing:
                    kept = folder / name / "inside" if name.endswith("/") else folder / name
                    self.assertEqual(kept.read_bytes(), self.KEEP, f"{name} was changed")


class NetworkScannerTest(ScanWindowTest):
    """A scanner shared by saned on this machine, reached over loopback."""

    devices = {
        "net:127.0.0.1:test:0": "Noname frontend-tester (net:127.0.0.1:test:0)",
        "net:127.0.0.1:test:1": "Noname frontend-tester (net:127.0.0.1:test:1)",
    }

    def setUp(self):
        super().setUp()
        self.env = {"SANE_CONFIG_DIR": str(self.session.start_saned())}
        self.addCleanup(self.session.stop_saned)

    def test_scan_through_saned(self):
        p = self.open()
        _, items = self.scanner_list(p)
        self.assertEqual(set(items), set(self.devices.values()))
        scan = self.select_scanner(p, "net:127.0.0.1:test:0")
        dpi = self.resolution(p)
        self.scan(p, scan, 1)
        self.session.key(self.wid, "Return")
        self.assertExit(p, 0, b"scan.png\n")
        self.assertScanImage(self.out / "scan.png", dpi, "PNG")


class StalledSearchTest(ScanWindowTest):
    """A network host that takes the connection and never answers keeps the
    scanner search from finishing. The window must not wait for it."""

    def setUp(self):
        super().setUp()
        port = self.session.SANE_PORT
        if self.session._listening(port):
            self.skipTest(f"127.0.0.1:{port} is taken")
        self.server = socket.socket()
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", port))
        self.server.listen(8)  # the kernel completes the handshake; nobody ever reads
        self.addCleanup(self.server.close)
        self.env = {"SANE_CONFIG_DIR": str(self.session.copy_sane_config("sane-net"))}

    def test_search_status_says_searching(self):
        p = self.open()
        status = p.find("Search status", pyatspi.ROLE_NOTIFICATION)
        # Read as a screen reader would: the label's name is taken by
        # "Search status", so its words must come through description or text.
        poll(lambda: "Searching" in text_of(status) and "scanners…" in text_of(status), WINDOW_TIMEOUT,
             "the search status to say it is still searching, on the accessibility bus")

    def test_window_answers_while_the_search_hangs(self):
        endings = [
            ("window closed", False, lambda p: self.session.close_window(self.wid)),
            ("parent killed", True, lambda p: p.kill_parent(signal.SIGKILL)),
        ]
        for label, under_parent, end in endings:
            with self.subTest(label):
                p = self.open(under_parent=under_parent)
                lst = p.find("Scanners", LIST_ROLES)
                self.assertEqual(lst.childCount, 0)
                started = time.monotonic()
                end(p)
                self.assertExit(p, 1, b"")
                self.assertLess(time.monotonic() - started, 1.0 * harness.TIME_SCALE,
                                "seconds to end with the search hanging")


class ErrorTest(ScanWindowTest):
    def alerts(self, p):
        app = p.app()
        # A dismissed box may stay in the tree, hidden, for reuse, or vanish
        # while the tree is being read.
        found = []
        for a in p.descendants(app):
            try:
                if a.getRole() in ALERT_ROLES and harness.is_showing(a):
                    found.append(a)
            except Exception:
                pass
        return found

    def dismiss_alert(self, p):
        alert = poll(lambda: (self.alerts(p) or [None])[0], SCAN_TIMEOUT, "an error alert")
        text = "\n".join(text_of(a) for a in p.descendants(alert))
        press(p.find("OK", pyatspi.ROLE_PUSH_BUTTON, root=alert))
        poll(lambda: not self.alerts(p), WINDOW_TIMEOUT, "the alert to close after OK")
        return text

    def test_missing_output_folder(self):
        folder = self.tmp / "gone folder ü"
        p = self.open(folder)
        scan = self.select_scanner(p)

        # Every attempt reports the error, and the window goes on working.
        for attempt in (1, 2):
            with self.subTest(attempt=attempt):
                poll(lambda: is_enabled(scan), SCAN_TIMEOUT, "the Scan button to be enabled")
                press(scan)
                text = self.dismiss_alert(p)
                self.assertIn(folder.name, text, "the alert does not name the folder")
                self.assertFalse(is_enabled(p.find("Insert", pyatspi.ROLE_PUSH_BUTTON)))

        folder.mkdir()
        self.scan(p, scan, 1)
        self.assertTrue((folder / "scan.png").is_file())
        self.session.close_window(self.wid)
        self.assertExit(p, 1, b"")


if __name__ == "__main__":
    import unittest
    unittest.main()
