"""The window with the keyboard alone, as a person who does not use a mouse
meets it: Return, Tab, Escape and mnemonics, a focus that survives updates,
a scanner list that keeps its place, paper sizes, and a first scanner that
is ready without a click."""

import re
import subprocess
import time

import harness
from harness import SCAN_TIMEOUT, WINDOW_TIMEOUT, choose, click_center, is_enabled, is_showing, poll, pyatspi
from keyboard import ConfigReads, describe, focus_of, focused, sane_config, tab_walk, wait_searches_ended
from test_window_scan import ScanWindowTest

COMBO = pyatspi.ROLE_COMBO_BOX
BUTTON = pyatspi.ROLE_PUSH_BUTTON
TESTER = "Noname frontend-tester"
# The local watch searches every 5 s; two searches fit in this with room.
TWO_SEARCHES = 30.0 * harness.TIME_SCALE


def scanimage_size(session, *args):
    """The pixel size scanimage gets from the first virtual scanner."""
    out = subprocess.run(["scanimage", "-d", "test:0", "-v", *args], env=session.env, capture_output=True,
                         text=True, timeout=WINDOW_TIMEOUT)
    m = re.search(r"size (\d+)x(\d+) pixels", out.stderr)
    if not m:
        raise harness.HarnessError(f"scanimage told no size: {out.stderr}")
    return int(m.group(1)), int(m.group(2))


def tearDownModule():
    harness.stop_session()


class KeyboardTest(ScanWindowTest):
    def ready(self, p):
        """The Scan button, once the scanner chosen for the person is open."""
        scan = p.find("Scan", BUTTON)
        poll(lambda: is_enabled(scan), WINDOW_TIMEOUT, "the Scan button to be enabled without a click")
        return scan

    def keys(self, *keys):
        """Keys as typed, to whatever has the keyboard now (an open list has it
        grabbed: activating the window first would close the list)."""
        self.session.x(["xdotool", "key", "--clearmodifiers", *keys])

    def open_list(self, combo, entry):
        """Opens a combo box's list with the mouse, as a person would."""
        click_center(self.session, combo)
        popup = combo.getChildAtIndex(0)
        poll(lambda: any(is_showing(popup.getChildAtIndex(i)) and popup.getChildAtIndex(i).name == entry
                         for i in range(popup.childCount)), WINDOW_TIMEOUT, f"the list with {entry!r} to open")

    def entries(self, combo):
        popup = combo.getChildAtIndex(0)
        return [popup.getChildAtIndex(i).name for i in range(popup.childCount)]


class ReturnTest(KeyboardTest):
    def test_return_in_an_open_list_chooses_and_the_program_keeps_running(self):
        p = self.open()
        scan = self.ready(p)
        self.scan(p, scan, 1)
        mode = p.find_control("Mode", COMBO)
        self.assertEqual(mode.name, "Grey")
        self.open_list(mode, "Colour")
        self.keys("Up", "Return")
        poll(lambda: mode.name == "Colour", WINDOW_TIMEOUT, "Return to choose Colour")
        self.assertStillRunning(p)
        insert = p.find("Insert (1)", BUTTON)
        self.assertTrue(is_enabled(insert))
        # With the list closed, Return is the window's insert key again.
        self.ready(p)
        self.assertEqual(describe(focused(p)), "Mode")
        self.session.key(self.wid, "Return")
        self.assertExit(p, 0, b"scan.png\n")

    def test_return_on_a_focused_button_presses_that_button(self):
        p = self.open()
        scan = self.ready(p)
        self.scan(p, scan, 1)
        scan.queryComponent().grabFocus()
        focus_of(p, "Scan")
        self.session.key(self.wid, "Return")
        # Return alone makes the second scan; nothing else presses Scan.
        p.find("Insert (2)", BUTTON, timeout=SCAN_TIMEOUT)
        self.assertStillRunning(p)
        self.session.close_window(self.wid)
        self.assertExit(p, 1, b"")


class FocusTest(KeyboardTest):
    def test_focus_stays_on_the_source_after_the_options_reload(self):
        p = self.open()
        self.ready(p)
        source = p.find_control("Source", COMBO)
        self.open_list(source, "Feeder")
        self.keys("Down", "Return")
        poll(lambda: source.name == "Feeder", WINDOW_TIMEOUT, "the feeder to be chosen")
        self.ready(p)
        focus_of(p, "Source")
        time.sleep(0.5)  # a late rebuild would take the focus away now
        self.assertEqual(describe(focused(p)), "Source")
        # The reloaded controls kept their place in the tab order.
        self.session.key(self.wid, "Tab")
        focus_of(p, "Mode")

    def test_tab_visits_the_controls_in_the_order_they_are_shown(self):
        p = self.open()
        self.ready(p)
        _, items = self.scanner_list(p)
        click_center(self.session, items[self.devices["test:0"]])
        poll(lambda: focused(p) is not None, WINDOW_TIMEOUT, "the list to take the focus")
        walk = tab_walk(self.session, self.wid, p)
        # Disabled controls (Cancel, Quality, Insert) are no stops.
        self.assertEqual(walk[1:], ["Refresh", "Preview", "Clear area", "Simple", "Source", "Mode", "Resolution",
                                    "Paper size", "Format", "Scan"])
        self.assertIn("test:0", walk[0])
        self.assertTrue(all(walk), f"a stop without a name: {walk}")

    def test_mnemonics_reach_the_controls(self):
        p = self.open()
        self.ready(p)
        for keys, control in (("alt+z", "Paper size"), ("alt+f", "Format"), ("alt+o", "Source"),
                              ("alt+n", None), ("alt+e", "Resolution")):
            with self.subTest(keys):
                self.session.key(self.wid, keys)
                if control:
                    focus_of(p, control)
                else:  # the list's own heading
                    poll(lambda: focused(p) is not None and focused(p).getRole() == pyatspi.ROLE_LIST_ITEM,
                         WINDOW_TIMEOUT, "the scanner list to take the focus")
                    self.assertIn("test:0", describe(focused(p)))

    def test_escape_stops_a_running_scan_and_keeps_the_window(self):
        # Slow reads: the scan is still running when Escape comes.
        # The longest delay the virtual scanner allows after each buffer, on a
        # page of 4 MB: some 15 s.
        self.env = {"SANE_CONFIG_DIR": str(sane_config(self.session, resolution="600.0", read__delay="true",
                                                       read__delay__duration=200000))}
        p = self.open()
        scan = self.ready(p)
        scan.queryComponent().grabFocus()
        focus_of(p, "Scan")
        self.session.key(self.wid, "space")
        cancel = p.find("Cancel", BUTTON)
        poll(lambda: is_enabled(cancel), WINDOW_TIMEOUT, "Cancel to be enabled while scanning")
        focus_of(p, "Cancel")
        self.session.key(self.wid, "Escape")
        status = p.find("Scanner status", pyatspi.ROLE_NOTIFICATION)
        poll(lambda: status.description == "Scan cancelled.", SCAN_TIMEOUT, "the scan to be cancelled")
        focus_of(p, "Scan")
        self.assertStillRunning(p)
        self.assertEqual(list(self.out.iterdir()), [])
        self.session.key(self.wid, "Escape")
        self.assertStillRunning(p)

    def test_scanning_from_a_setting_keeps_the_focus_in_the_panel(self):
        # Seconds of scan, during which the settings are held disabled: the
        # one the focus was on must not send it elsewhere in the window.
        self.env = {"SANE_CONFIG_DIR": str(sane_config(self.session, resolution="300.0", read__delay="true",
                                                       read__delay__duration=200000))}
        p = self.open()
        self.ready(p)
        self.session.key(self.wid, "alt+m")
        focus_of(p, "Mode")
        self.session.key(self.wid, "alt+s")
        focus_of(p, "Cancel")
        mode = p.find_control("Mode", COMBO)
        self.assertFalse(is_enabled(mode))
        p.find("Insert (1)", BUTTON, timeout=SCAN_TIMEOUT)
        focus_of(p, "Scan")
        self.assertTrue(is_enabled(mode))


class ScannerListTest(KeyboardTest):
    devices = {f"test:{n}": f"{TESTER} (test:{n})" for n in range(4)}

    def setUp(self):
        super().setUp()
        self.config = self.session.copy_sane_config("sane-four")
        self.env = {"SANE_CONFIG_DIR": str(self.config)}

    def selected(self, items):
        return [name for name, item in items.items() if item.getState().contains(pyatspi.STATE_SELECTED)]

    def test_down_after_two_background_searches_lands_on_the_next_scanner(self):
        p = self.open()
        _, items = self.scanner_list(p)
        click_center(self.session, items[self.devices["test:1"]])
        poll(lambda: self.selected(items) == [self.devices["test:1"]], WINDOW_TIMEOUT, "the second to be selected")
        searches = ConfigReads(self.config / "test.conf")
        self.addCleanup(searches.close)
        searches.wait_for(2, TWO_SEARCHES)
        wait_searches_ended(p)
        self.session.key(self.wid, "Down")
        _, now = self.scanner_list(p)
        poll(lambda: self.selected(now) == [self.devices["test:2"]], WINDOW_TIMEOUT,
             f"Down to select the third; selected: {self.selected(now)}")
        self.assertEqual(list(now), list(items), "the rows changed although the devices did not")


class ReadyAtOnceTest(KeyboardTest):
    devices = {"test:0": TESTER}

    def test_with_one_scanner_scan_is_enabled_without_a_click(self):
        self.env = {"SANE_CONFIG_DIR": str(sane_config(self.session, number_of_devices=1))}
        p = self.open()
        self.ready(p)
        _, items = self.scanner_list(p)
        self.assertTrue(items[TESTER].getState().contains(pyatspi.STATE_SELECTED))


class PaperSizeTest(KeyboardTest):
    def test_a6_at_50_dpi_on_the_200_mm_bed(self):
        p = self.open()
        scan = self.ready(p)
        paper = p.find_control("Paper size", COMBO)
        offered = self.entries(paper)
        self.assertIn("Whole bed", offered)
        self.assertIn("A6", offered)
        self.assertNotIn("A4", offered)
        self.assertNotIn("A5", offered)
        self.assertEqual(self.resolution(p), 50)
        choose(self.session, paper, "A6")
        preview = p.find("Scan area preview")
        poll(lambda: "105 \u00d7 148 mm" in preview.description, WINDOW_TIMEOUT,
             f"the preview to describe the A6 area: {preview.description!r}")
        # The chosen paper survives a change of mode.
        choose(self.session, p.find_control("Mode", COMBO), "Colour")
        self.ready(p)
        self.assertEqual(paper.name, "A6")
        self.scan(p, scan, 1)
        # The virtual scanner drops the part pixel: 105 mm at 50 dpi is 206.7.
        self.assertEqual(scanimage_size(self.session, "-x", "105", "-y", "148", "--resolution", "50"), (206, 291))
        from PIL import Image
        with Image.open(self.out / "scan.png") as im:
            self.assertEqual((im.size, im.mode), ((206, 291), "RGB"))
