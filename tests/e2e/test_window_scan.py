"""Scanning in the real window, against SANE's virtual test scanners, driven
through the accessibility interface and the keyboard as a person would."""

import re
import signal
import subprocess

import harness
from harness import (E2ETestCase, SCAN_TIMEOUT, WINDOW_TIMEOUT, choose, extents, is_enabled, poll, press,
                     pyatspi, text_of, value_of)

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

    def setUp(self):
        super().setUp()
        self.out = self.tmp / "out"
        self.out.mkdir()

    # Steps a person takes, each waiting until the window has answered.

    def open(self, folder=None, caption=None, under_parent=False):
        args = [str(folder or self.out), "Scan documents", caption or self.caption]
        p = self.start_under_parent(args, "stay") if under_parent else self.start(args)
        self.wid = p.window()
        return p

    def scanner_list(self, p):
        lst = p.find("Scanners", LIST_ROLES)

        def items():
            names = {lst.getChildAtIndex(i).name: lst.getChildAtIndex(i) for i in range(lst.childCount)}
            return names if set(DEVICES.values()) <= set(names) else None
        return lst, poll(items, WINDOW_TIMEOUT, f"the scanner list to show {sorted(DEVICES.values())}")

    def select_scanner(self, p, device="test:0"):
        _, items = self.scanner_list(p)
        x, y, w, h = extents(items[DEVICES[device]])
        self.session.click(x + w // 2, y + h // 2)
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
        return value_of(p.find("Resolution", pyatspi.ROLE_SPIN_BUTTON))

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


class ScanAndInsertTest(ScanWindowTest):
    def test_two_scans_then_return_reports_both(self):
        p = self.open()
        lst, items = self.scanner_list(p)
        self.assertEqual(set(items), set(DEVICES.values()))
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


class ErrorTest(ScanWindowTest):
    def alerts(self, p):
        app = p.app()
        return [a for a in p.descendants(app) if a.getRole() in ALERT_ROLES]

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
                self.assertIn(folder.name, text)
                self.assertFalse(is_enabled(p.find("Insert", pyatspi.ROLE_PUSH_BUTTON)))

        folder.mkdir()
        self.scan(p, scan, 1)
        self.assertTrue((folder / "scan.png").is_file())
        self.session.close_window(self.wid)
        self.assertExit(p, 1, b"")


if __name__ == "__main__":
    import unittest
    unittest.main()
