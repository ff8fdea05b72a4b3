"""A network scanner that asks for a user name and password: a saned on
127.0.0.1 whose users file guards the virtual scanners. The window asks in a
dialog of its own, opens the scanner with the right password, refuses it
with one alert otherwise, asks afresh each time, and still ends at once
while it asks. The password is never shown, printed or written anywhere."""

import shutil
import signal

import fault_window
import harness
import waits_and_exits
from fault_window import FaultCase, pyatspi
from folder_checks import assert_decodes, entries

GUARDED = "net:127.0.0.1:test:0"
LOCAL = "test:0"
DEVICE_NAME = "Noname frontend-tester"
RESOURCE = "net:127.0.0.1:test"
USER = "scanuser"
PASSWORD = "Wq7-secret-Pz"  # as in tests/data/saned-guarded/saned.users
TEXT_ROLES = (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT)


def tearDownModule():
    waits_and_exits.end_suite()


class CredentialsTest(FaultCase):
    devices = dict(fault_window.DEVICES, **{GUARDED: f"{DEVICE_NAME} ({GUARDED})"})

    def setUp(self):
        super().setUp()
        self.addCleanup(self.session.stop_saned)
        port = self.session.SANE_PORT
        try:
            harness.poll(lambda: not self.session._listening(port), 60, f"127.0.0.1:{port} to be free", 0.5)
        except harness.HarnessError:
            self.skipTest(f"127.0.0.1:{port} stayed taken for 60 s (another test's saned)")
        client = self.session.start_saned("saned-guarded")
        # This computer's virtual scanners too, to choose between.
        (client / "dll.conf").write_text("test\nnet\n")
        shutil.copy(harness.DATA / "sane-test" / "test.conf", client)
        self.env = {"SANE_CONFIG_DIR": str(client)}

    # The dialog

    def credential_dialogs(self, p):
        """The showing top-level dialogs that hold a password field."""
        found = []
        for alert in self.alerts(p):
            if any(acc.name == "Password" for acc in p.descendants(alert)):
                found.append(alert)
        return found

    def error_alerts(self, p):
        return [a for a in self.alerts(p) if a not in self.credential_dialogs(p)]

    def entry(self, p, device):
        lst = self.find(p, "Scanners", fault_window.LIST_ROLES)
        label = self.devices[device]
        return harness.poll(lambda: next((lst.getChildAtIndex(i) for i in range(lst.childCount)
                                          if lst.getChildAtIndex(i).name == label), None),
                            waits_and_exits.window_timeout(), f"{label!r} in the scanner list")

    def choose_guarded(self, p):
        """Picks the guarded scanner and returns the dialog that asks."""
        entry = self.entry(p, GUARDED)
        self.raise_window(p)
        harness.click_center(self.session, entry)
        dialogs = harness.poll(lambda: self.credential_dialogs(p), waits_and_exits.scan_timeout(),
                               "the dialog asking for a user name and password")
        self.assertEqual(len(dialogs), 1)
        return dialogs[0]

    def field(self, p, dialog, name):
        return p.find(name, TEXT_ROLES, root=dialog, timeout=waits_and_exits.window_timeout())

    def button(self, p, dialog, name):
        return p.find(name, pyatspi.ROLE_PUSH_BUTTON, root=dialog, timeout=waits_and_exits.window_timeout())

    def type_into(self, p, dialog, name, text):
        """Types as a person does: a click into the field, then the keys."""
        harness.click_center(self.session, self.field(p, dialog, name))
        self.session.x(["xdotool", "type", "--delay", "15", text])
        if name != "Password":
            harness.poll(lambda: harness.text_of(self.field(p, dialog, name)) == name + "\n" + text,
                         waits_and_exits.window_timeout(), f"{name!r} to read {text!r}")

    def answer(self, p, dialog, user, password):
        self.type_into(p, dialog, "User name", user)
        self.type_into(p, dialog, "Password", password)
        shown = "\n".join(self.alert_text(p, a) for a in self.alerts(p))
        self.assertNotIn(password, shown, "the password shows")
        harness.press(self.button(p, dialog, "OK"))
        harness.poll(lambda: not self.credential_dialogs(p), waits_and_exits.window_timeout(), "the dialog to close")

    def assertNeverLeaked(self, p, password):
        """Not in the program's streams, nor in any file of the output folder."""
        r = p.wait(0)
        for stream in (r.out, r.err):
            self.assertNotIn(password.encode(), stream)
        for name in entries(self.out):
            self.assertNotIn(password.encode(), (self.out / name).read_bytes(), name)

    # The tests

    def test_right_password_opens_the_scanner(self):
        p = self.open()
        dialog = self.choose_guarded(p)
        with self.subTest("the dialog"):
            # Window-modal: the scan window takes no clicks meanwhile.
            local = self.entry(p, LOCAL)
            harness.click_center(self.session, local)
            self.assertStillRunning(p)
            self.assertFalse(local.getState().contains(pyatspi.STATE_SELECTED), "the list took a click")
            self.assertEqual(self.credential_dialogs(p), [dialog])
            said = self.alert_text(p, dialog)
            self.assertIn(RESOURCE, said)
            self.assertNotIn("$MD5$", said, "the server's challenge is shown")
            self.assertEqual(self.field(p, dialog, "User name").getRole(), pyatspi.ROLE_TEXT)
            self.assertEqual(self.field(p, dialog, "Password").getRole(), pyatspi.ROLE_PASSWORD_TEXT)
            for name in ("OK", "Cancel"):
                self.button(p, dialog, name)
            self.assertFalse(harness.is_enabled(self.fixed(p, "Scan", pyatspi.ROLE_PUSH_BUTTON)))
        self.answer(p, dialog, USER, PASSWORD)
        self.ready(p)
        self.assertEqual(self.error_alerts(p), [])
        self.scan(p)
        self.assertEqual(entries(self.out), ["scan.png"])
        assert_decodes(self, self.out / "scan.png")
        self.insert(p)
        self.assertEqual(self.ended(p).out, b"scan.png\n")
        self.assertNeverLeaked(p, PASSWORD)

    # (case, what is done in the dialog)
    REFUSALS = [
        ("Cancel", lambda self, p, dialog: harness.press(self.button(p, dialog, "Cancel"))),
        ("wrong password", lambda self, p, dialog: self.answer(p, dialog, USER, "not-" + PASSWORD)),
        ("wrong user", lambda self, p, dialog: self.answer(p, dialog, "someone", PASSWORD)),
        ("dialog closed", lambda self, p, dialog: self.session.close_window(self.dialog_window(p))),
    ]

    def dialog_window(self, p):
        others = [w for w in self.session.windows(pid=p.pid) if w != p.wid]
        self.assertEqual(len(others), 1, "windows besides the scan window")
        return others[0]

    def test_refused_access_is_told_once_and_asked_again(self):
        p = self.open()
        for case, refuse in self.REFUSALS:
            with self.subTest(case):
                refuse(self, p, self.choose_guarded(p))
                text = self.expect_alert(p)
                self.assertIn(DEVICE_NAME, text)
                self.assertIn("denied", text.lower())
                self.assertEqual(self.credential_dialogs(p), [], "asked twice for one choice")
                self.assertFalse(harness.is_enabled(self.fixed(p, "Scan", pyatspi.ROLE_PUSH_BUTTON)),
                                 "the scanner was opened")
                # Another scanner works meanwhile; coming back asks again.
                self.select_scanner(p, LOCAL)
        self.answer(p, self.choose_guarded(p), USER, PASSWORD)
        self.scan(p)
        self.session.close_window(p.wid)
        self.assertEqual(self.ended(p).out, b"")
        self.assertNeverLeaked(p, PASSWORD)

    # (case, started under a parent, how the run is ended)
    ENDINGS = [
        ("parent killed", True, lambda self, p: p.kill_parent(signal.SIGKILL)),
        ("window closed", False, lambda self, p: self.session.close_window(p.wid)),
    ]

    def test_run_ended_while_the_dialog_asks(self):
        for case, under_parent, end in self.ENDINGS:
            with self.subTest(case):
                p = self.open(under_parent=under_parent)
                dialog = self.choose_guarded(p)
                self.type_into(p, dialog, "Password", PASSWORD)
                end(self, p)
                self.assertExitWithin(p, 1.0 * waits_and_exits.slowness(), 1, b"")
                self.assertEqual(entries(self.out), [])
                self.assertNeverLeaked(p, PASSWORD)


if __name__ == "__main__":
    import unittest
    unittest.main()
