"""The list of scanners: this computer's and the network's in their groups, a
network search that stalls or loses its host, and device strings from the
network shown exactly as sent. Every network peer is on 127.0.0.1:6566, the
only port this SANE release's net backend dials, so the tests here wait for
another run's saned to be done with it."""

import json
import os
import re
import select
import signal
import socket
import subprocess
import sys
import threading
import time

import harness
from harness import (E2ETestCase, EXIT_TIMEOUT, SCAN_TIMEOUT, WINDOW_TIMEOUT, click_center, extents, is_enabled,
                     is_showing, poll, press, pyatspi, text_of)

LIST_ROLES = (pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE,
              pyatspi.ROLE_TREE_TABLE)
ALERT_ROLES = (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG)
PORT = harness.Session.SANE_PORT
PORT_WAIT = 60.0
GONE_TIMEOUT = 10.0 * harness.TIME_SCALE
PROMPT_EXIT = 1.0 * harness.TIME_SCALE

LOCAL = [
    ("This computer", False),
    ("Noname frontend-tester (test:0)", True),
    ("Noname frontend-tester (test:1)", True),
]
NETWORK = [
    ("Network", False),
    ("Noname frontend-tester (net:127.0.0.1:test:0)", True),
    ("Noname frontend-tester (net:127.0.0.1:test:1)", True),
]
FOUND = re.compile(r"^\d+ scanners? found\.$")


def tearDownModule():
    harness.stop_session()


def wait_for_free_port(test):
    """Another suite's saned may hold the port for a while; give it that."""
    try:
        poll(lambda: not harness.Session._listening(PORT), PORT_WAIT, f"127.0.0.1:{PORT} to be free", interval=0.5)
    except harness.HarnessError:
        test.skipTest(f"127.0.0.1:{PORT} stayed taken for {PORT_WAIT:g} s")


def stop_saned_entirely(session):
    """saned serves each connection from a child of its own, which outlives
    its parent; a scanner host that goes away takes them all."""
    saned = session.procs.get("saned")
    if saned is None:
        return
    children = harness._children_of(saned.pid)
    session.stop_saned()
    for pid in children:
        try:
            os.kill(pid, signal.SIGKILL)
            harness.wait_pid(pid, EXIT_TIMEOUT)
        except (ProcessLookupError, ChildProcessError):
            pass


class SlowEmptyHost:
    """Takes connections on the saned port and, after `delay`, drops each
    without a word: a host whose saned is gone, slow to say so."""

    def __init__(self, delay):
        self.delay = delay
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", PORT))
        self.sock.listen(8)
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Timer(self.delay, conn.close).start()

    def close(self):
        # A blocked accept() keeps the port listening past a plain close().
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()


class DeviceListTest(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.out = self.tmp / "out"
        self.out.mkdir()

    def open(self, config):
        p = self.start([str(self.out), "Scan documents", "Insert"], env={"SANE_CONFIG_DIR": str(config)})
        self.wid = p.window()
        return p

    def scanner_list(self, p):
        return p.find("Scanners", LIST_ROLES)

    def entries(self, p):
        """(name, selectable) of every row, headings included, top to bottom;
        None while the list is being rebuilt under the reader."""
        lst = self.scanner_list(p)
        try:
            kids = [lst.getChildAtIndex(i) for i in range(lst.childCount)]
            return [(k.name, k.getState().contains(pyatspi.STATE_SELECTABLE)) for k in kids]
        except Exception:
            return None

    def item(self, p, name):
        lst = self.scanner_list(p)
        for i in range(lst.childCount):
            kid = lst.getChildAtIndex(i)
            if kid is not None and kid.name == name:
                return kid
        raise harness.HarnessError(f"no row {name!r} in the scanner list: {self.entries(p)}")

    def status(self, p):
        # The status line's name is "Search status"; its words are in the description.
        return p.find("Search status", pyatspi.ROLE_NOTIFICATION).description

    def wait_entries(self, p, expected, timeout=WINDOW_TIMEOUT):
        try:
            poll(lambda: self.entries(p) == expected, timeout, "the scanner list to settle")
        except harness.HarnessError:
            self.assertEqual(self.entries(p), expected)

    def select(self, p, name):
        click_center(self.session, self.item(p, name))
        scan = p.find("Scan", pyatspi.ROLE_PUSH_BUTTON)
        poll(lambda: is_enabled(scan), WINDOW_TIMEOUT, f"the Scan button once {name!r} is open")
        return scan

    def alerts(self, p):
        if not p.running():
            self.fail(f"the program ended: {p.wait(0)!r}")
        found = []
        for a in p.descendants(p.app()):
            try:
                if a.getRole() in ALERT_ROLES and is_showing(a):
                    found.append(a)
            except Exception:
                pass
        return found

    def assertClosesPromptly(self, p):
        started = time.monotonic()
        self.session.close_window(self.wid)
        r = p.wait()
        self.assertEqual((r.status, r.out), (1, b""))
        self.assertLess(time.monotonic() - started, PROMPT_EXIT, "seconds from closing the window to the exit")


class SanedTest(DeviceListTest):
    """The test backend's scanners on this computer and, through saned on
    127.0.0.1, the same ones again as network scanners."""

    def setUp(self):
        super().setUp()
        wait_for_free_port(self)
        self.config = self.session.copy_sane_config("sane-local-and-net")
        self.session.start_saned()
        self.addCleanup(stop_saned_entirely, self.session)

    def test_groups_in_order_then_scan_over_the_network(self):
        p = self.open(self.config)
        self.wait_entries(p, LOCAL + NETWORK)
        poll(lambda: self.status(p) == "4 scanners found.", WINDOW_TIMEOUT, "the search status to count 4")

        scan = self.select(p, "Noname frontend-tester (net:127.0.0.1:test:0)")
        press(scan)
        insert = p.find("Insert (1)", pyatspi.ROLE_PUSH_BUTTON, timeout=SCAN_TIMEOUT)
        poll(lambda: is_enabled(insert), WINDOW_TIMEOUT, "the insert button to be enabled")
        self.session.key(self.wid, "Return")
        r = p.wait()
        self.assertEqual((r.status, r.out, r.err), (0, b"scan.png\n", b""))
        from PIL import Image
        with Image.open(self.out / "scan.png") as im:
            im.load()
            self.assertEqual(im.format, "PNG")

    def test_refresh_after_saned_stops_drops_its_devices(self):
        # The device in use is kept through background searches that miss it,
        # but not through one the person asked for, whichever search ends last.
        in_use = "Noname frontend-tester (net:127.0.0.1:test:0)"
        cases = [
            ("nothing selected, host refuses", None, False),
            ("device in use, host refuses", in_use, False),
            ("device in use, network search ends after the local one", in_use, True),
        ]
        for label, selected, slow_host in cases:
            with self.subTest(label):
                self.session.start_saned()
                p = self.open(self.config)
                self.wait_entries(p, LOCAL + NETWORK)
                if selected:
                    self.select(p, selected)
                stop_saned_entirely(self.session)
                if slow_host:
                    host = SlowEmptyHost(delay=1.0 * harness.TIME_SCALE)
                    self.addCleanup(host.close)
                press(p.find("Refresh", pyatspi.ROLE_PUSH_BUTTON))
                self.wait_entries(p, LOCAL, timeout=GONE_TIMEOUT)
                poll(lambda: self.status(p) == "2 scanners found.", WINDOW_TIMEOUT,
                     "the search status to count the 2 left")
                self.assertClosesPromptly(p)
                if slow_host:
                    host.close()

    def test_network_device_after_saned_is_gone_gives_an_alert(self):
        def scan_the_open_device(p):
            scan = self.select(p, "Noname frontend-tester (net:127.0.0.1:test:0)")
            stop_saned_entirely(self.session)
            press(scan)

        def open_another_device(p):
            stop_saned_entirely(self.session)
            click_center(self.session, self.item(p, "Noname frontend-tester (net:127.0.0.1:test:1)"))

        for label, act in (("scan on the open device", scan_the_open_device),
                           ("open a device", open_another_device)):
            with self.subTest(label):
                self.session.start_saned()
                p = self.open(self.config)
                self.wait_entries(p, LOCAL + NETWORK)
                act(p)
                alert = poll(lambda: (self.alerts(p) or [None])[0], SCAN_TIMEOUT, "an error alert")
                self.assertTrue(text_of(alert) or any(text_of(a) for a in p.descendants(alert)),
                                "the alert says nothing")
                press(p.find("OK", pyatspi.ROLE_PUSH_BUTTON, root=alert))
                poll(lambda: not self.alerts(p), WINDOW_TIMEOUT, "the alert to close after OK")
                self.assertRegex(self.status(p), FOUND)
                self.assertClosesPromptly(p)


class StalledNetworkTest(DeviceListTest):
    """A host on the network that takes the connection and never answers."""

    def setUp(self):
        super().setUp()
        wait_for_free_port(self)
        self.server = socket.socket()
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            self.server.bind(("127.0.0.1", PORT))
        except OSError as e:
            self.server.close()
            self.skipTest(f"127.0.0.1:{PORT}: {e}")
        self.server.listen(8)  # the kernel completes the handshake; nobody ever reads
        self.addCleanup(self.server.close)

    def test_local_devices_show_and_scan_while_the_network_search_stalls(self):
        p = self.open(self.session.copy_sane_config("sane-local-and-net"))
        # The stall starts when the search reaches the host; only what the
        # window shows from then on can tell whether it waits for the network.
        ready, _, _ = select.select([self.server], [], [], WINDOW_TIMEOUT)
        self.assertTrue(ready, "the network search never reached the stalled host")
        conn, _ = self.server.accept()
        self.addCleanup(conn.close)
        self.wait_entries(p, LOCAL)
        self.assertIn("still searching the network", self.status(p))

        scan = self.select(p, "Noname frontend-tester (test:0)")
        press(scan)
        insert = p.find("Insert (1)", pyatspi.ROLE_PUSH_BUTTON, timeout=SCAN_TIMEOUT)
        poll(lambda: is_enabled(insert), WINDOW_TIMEOUT, "the insert button to be enabled")
        self.assertEqual(self.entries(p), LOCAL)
        self.assertIn("still searching the network", self.status(p), "the stalled search ended early")
        self.assertClosesPromptly(p)


class FakeSanedTest(DeviceListTest):
    """Device records no real scanner sends, served by a stand-in for saned."""

    MARKUP = ("mu:0", "<i>v</i>", "<b>x</b>", "flatbed scanner")
    # The same characters, none of them able to form a tag: the width the
    # markup row must have when it is drawn as plain text.
    PLAIN = ("um:0", "i>v>/i<<", "b>x>/b<<", "flatbed scanner")
    CAMERA = ("cam:0", "Acme", "Snapper", "still camera")

    def setUp(self):
        super().setUp()
        wait_for_free_port(self)
        devices = self.tmp / "devices.json"
        devices.write_text(json.dumps([self.MARKUP, self.PLAIN, self.CAMERA]))
        self.fake = subprocess.Popen([sys.executable, str(harness.HERE / "net_fake_saned.py"), str(PORT),
                                      str(devices)], stdin=subprocess.DEVNULL, preexec_fn=harness._die_with_parent)
        self.addCleanup(self._stop_fake)
        poll(lambda: self.fake.poll() is not None or harness.Session._listening(PORT), WINDOW_TIMEOUT,
             "the stand-in saned to listen")
        if self.fake.poll() is not None:
            self.skipTest(f"the stand-in saned could not listen on 127.0.0.1:{PORT}")
        self.p = self.open(self.session.copy_sane_config("sane-net"))
        poll(lambda: FOUND.match(self.status(self.p)), WINDOW_TIMEOUT, "the search to finish")

    def _stop_fake(self):
        self.fake.terminate()
        self.fake.wait(EXIT_TIMEOUT)

    @staticmethod
    def label(device):
        # No twin in the list: make and model alone.
        _, vendor, model, _ = device
        return f"{vendor} {model}"

    def test_markup_in_device_strings_is_shown_literally(self):
        markup, plain = self.label(self.MARKUP), self.label(self.PLAIN)
        self.assertEqual(markup, "<i>v</i> <b>x</b>")
        self.wait_entries(self.p, [("Network", False), (markup, True), (plain, True)])
        # The whole text, the device's name with it, for assistive technology.
        self.assertEqual(self.item(self.p, markup).description, "<i>v</i> <b>x</b> (net:127.0.0.1:mu:0)")
        # The first row was chosen for the person and this stand-in cannot be
        # opened: its alert goes, and the selection with it, so both rows are
        # drawn alike.
        alert = poll(lambda: (self.alerts(self.p) or [None])[0], SCAN_TIMEOUT, "the alert of the chosen device")
        press(self.p.find("OK", pyatspi.ROLE_PUSH_BUTTON, root=alert))
        poll(lambda: not self.alerts(self.p), WINDOW_TIMEOUT, "the alert to close")
        x, y, w, h = extents(self.item(self.p, markup))
        self.session.x(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2),
                        "keydown", "ctrl", "click", "1", "keyup", "ctrl"])
        poll(lambda: not self.item(self.p, markup).getState().contains(pyatspi.STATE_SELECTED), WINDOW_TIMEOUT,
             "the row to be deselected")
        self.session.key(self.wid, "Tab")  # nor marked as the list's current row
        refresh = self.p.find("Refresh", pyatspi.ROLE_PUSH_BUTTON)
        poll(lambda: refresh.getState().contains(pyatspi.STATE_FOCUSED), WINDOW_TIMEOUT, "the focus to leave the list")

        # Drawn as written: same glyphs, same run of ink as the plain row,
        # once the hover highlight has gone with the pointer.
        self.session.x(["xdotool", "mousemove", "0", "0"])
        from PIL import Image

        def rows_compared():
            shot = self.session.screenshot(str(self.tmp / "rows.png"))
            self.assertIsNotNone(shot)
            with Image.open(shot) as screen:
                view = extents(self.scanner_list(self.p))
                a = ink_profile(screen, extents(self.item(self.p, markup)), view)
                b = ink_profile(screen, extents(self.item(self.p, plain)), view)
            return shot, best_alignment(a, b)

        def drawn_alike():
            nonlocal compared
            compared = rows_compared()
            _, (shift, mismatch) = compared
            return abs(shift) <= 1 and mismatch < 0.5
        compared = None
        try:
            poll(drawn_alike, WINDOW_TIMEOUT, "the rows to be drawn alike", interval=0.2)
        except harness.HarnessError:
            pass
        shot, (shift, mismatch) = compared
        self.assertLessEqual(abs(shift), 1, f"the markup row's text is {shift} px off the plain row's "
                                            f"(mismatch {mismatch:.2f}); screenshot {shot}")
        self.assertLess(mismatch, 0.5, f"the rows' common text is drawn differently; screenshot {shot}")

    def test_camera_is_never_listed(self):
        self.assertEqual(self.status(self.p), "2 scanners found.")
        names = [name for name, _ in self.entries(self.p)]
        self.assertFalse([n for n in names if "cam:0" in n or "Snapper" in n], names)


# --- measuring drawn text -------------------------------------------------------

def ink_profile(screen, row, view):
    """Darkness per pixel column of a row, cut to the part the list shows."""
    x, y, w, h = row
    vx, _, vw, _ = view
    left, right = max(x, vx), min(x + w, vx + vw) - 2  # not the frame
    grey = screen.convert("L").crop((left, y, right, y + h))
    pixels = grey.load()
    return [sum(255 - pixels[i, j] for j in range(grey.height)) / 255.0 for i in range(grey.width)]


def best_alignment(a, b, back=60, ahead=30, window=40):
    """Both rows show the same text, "(net:127.0.0.1:", after their first
    words; when those words take the same width, it lies at the same columns.
    Returns the shift of row a against row b that best lines up the `window`
    columns of b ending `ahead` before its end, and how much ink still differs
    there, as a share of b's (0: none)."""
    columns = range(len(b) - ahead - window, len(b) - ahead)
    ink = sum(b[i] for i in columns) or 1.0

    def mismatch(shift):
        return sum(abs((a[i + shift] if 0 <= i + shift < len(a) else 0.0) - b[i]) for i in columns) / ink
    shift = min(range(-back, ahead), key=mismatch)
    return shift, mismatch(shift)


if __name__ == "__main__":
    import unittest
    unittest.main()
