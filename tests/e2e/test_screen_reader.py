"""What a screen reader says: Orca, headless, listens to the window while a
person walks to Scan with Tab and presses Space."""

import shutil

import harness
from harness import SCAN_TIMEOUT, WINDOW_TIMEOUT, click_center, is_enabled, poll, pyatspi
from keyboard import Orca, focus_of, sane_config
from test_window_scan import ScanWindowTest


def tearDownModule():
    harness.stop_session()


class ScreenReaderTest(ScanWindowTest):
    def setUp(self):
        super().setUp()
        self.orca = Orca(self.session)
        self.addCleanup(self.orca.stop)
        # Kept with the test's folder when it fails.
        self.addCleanup(lambda: shutil.copy(self.orca.log, self.tmp))

    def test_tab_to_scan_and_space_is_heard_with_what_the_scan_gave(self):
        p = self.open()
        scan = p.find("Scan", pyatspi.ROLE_PUSH_BUTTON)
        poll(lambda: is_enabled(scan), WINDOW_TIMEOUT, "the first scanner to be ready")
        _, items = self.scanner_list(p)
        click_center(self.session, items[self.devices["test:0"]])
        focus_of(p, self.devices["test:0"])
        self.orca.listen_from_now()

        # Each stop is heard by name as the person gets there; a choice with its value.
        for stop, said in (("Refresh", r"Refresh push button"), ("Preview", r"Preview push button"),
                           ("Clear area", r"Clear area push button"), ("Simple", r"Simple page tab"),
                           ("Source", r"Source combo box\. Flatbed\."),
                           ("Mode", r"Mode combo box\. Grey\."),
                           ("Resolution", r"Resolution combo box\. 50 dpi\."),
                           ("Paper size", r"Paper size combo box\. Custom\."),
                           ("Format", r"Format combo box\. PNG\."), ("Scan", r"Scan push button")):
            self.orca.listen_from_now()
            self.session.key(self.wid, "Tab")
            focus_of(p, stop)
            self.orca.wait_to_hear(said)

        self.orca.listen_from_now()
        self.session.key(self.wid, "space")
        poll(lambda: p.find("Insert (1)", pyatspi.ROLE_PUSH_BUTTON, timeout=SCAN_TIMEOUT), SCAN_TIMEOUT,
             "the scan to finish")
        # Space is heard, the focus moves to Cancel, the scan's start and its
        # outcome are announced, and the focus comes back to Scan.
        self.orca.wait_to_hear(r"Saved scan\.png", SCAN_TIMEOUT)
        print("\nheard after Space:", self.orca.heard())

    def test_a_slow_scan_is_heard_from_start_to_outcome(self):
        # The longest delay the virtual scanner allows after each buffer, on a page of 4 MB.
        self.env = {"SANE_CONFIG_DIR": str(sane_config(self.session, resolution="600.0", read__delay="true",
                                                       read__delay__duration=200000))}
        p = self.open()
        scan = p.find("Scan", pyatspi.ROLE_PUSH_BUTTON)
        poll(lambda: is_enabled(scan), WINDOW_TIMEOUT, "the first scanner to be ready")
        scan.queryComponent().grabFocus()
        focus_of(p, "Scan")
        self.orca.listen_from_now()
        self.session.key(self.wid, "space")
        self.orca.wait_to_hear(r"Cancel push button.*Scanner status\. Scanning\u2026", WINDOW_TIMEOUT)
        # Back on Scan, the button says what the scan gave; so does the status.
        self.orca.wait_to_hear(r"Scanning\u2026.*\d+ percent.*Scan push button\. Saved scan\.png\.", SCAN_TIMEOUT * 3)
        self.orca.wait_to_hear(r"Scan push button\. Saved scan\.png\..*Scanner status\. Saved scan\.png\.")
        print("\nheard during a slow scan:", self.orca.heard())
