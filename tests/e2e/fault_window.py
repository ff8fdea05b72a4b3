"""The scan window as the fault tests drive it: the Advanced tab's device
options, scans that end in an alert, the insert count, and a record of how
every program under test ended."""

import re
import shlex
import shutil
import time

import harness
from harness import E2ETestCase, HarnessError, is_enabled, is_showing, poll, press, pyatspi, text_of
from waits_and_exits import EXITS, exit_timeout, scan_timeout, window_timeout

LIST_ROLES = (pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE,
              pyatspi.ROLE_TREE_TABLE)
ALERT_ROLES = (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG)
DEVICES = {
    "test:0": "Noname frontend-tester (test:0)",
    "test:1": "Noname frontend-tester (test:1)",
}


class FaultCase(E2ETestCase):
    caption = "Insert"
    devices = DEVICES

    def setUp(self):
        super().setUp()
        self.out = self.tmp / "out"
        self.out.mkdir()
        self.env = None
        self._cached = {}

    # The device

    def device_config(self, settings):
        """A private copy of the project's SANE configuration whose test
        scanners start with other values: settings as test.conf spells them."""
        target = self.session.copy_sane_config("sane-test")
        conf = target / "test.conf"
        lines = conf.read_text().splitlines()
        for key, value in settings.items():
            lines = [line for line in lines if line.split()[:1] != [key]] + [f"{key} {value}"]
        conf.write_text("\n".join(lines) + "\n")
        return target

    # The window

    def open(self, folder=None, under_parent=False, env=None, caption=None, mounts=None, **kw):
        """The window, started as the parent would. With mounts (argument
        lists for mount), the program runs in a mount namespace of its own
        that has them."""
        folder = self.out if folder is None else folder
        args = [str(folder), "Scan documents", caption or self.caption]
        env = env if env is not None else self.env
        if mounts:
            script = "set -e\n" + "".join(shlex.join(["mount", *m]) + "\n" for m in mounts) + 'exec "$@"'
            args = ["-m", "--propagation", "private", "--", "/bin/sh", "-c", script, "sh",
                    harness.program_path(), *args]
            kw.update(executable=shutil.which("unshare"), argv0="unshare")
        if under_parent:
            p = self.start_under_parent(args, "stay", env=env, **kw)
        else:
            p = self.start(args, env=env, **kw)
        p.wid = p.window(timeout=window_timeout())
        p.caption = caption or self.caption
        return p

    def find(self, p, name, role, timeout=None):
        return p.find(name, role, timeout=timeout or window_timeout())

    def control(self, p, title, role, timeout=None):
        """An option's control, found afresh: the form is rebuilt whenever
        the device reports new option values."""
        return p.find_control(title, role, timeout=timeout or window_timeout())

    def fixed(self, p, name, role):
        """Controls that live as long as the window, looked up once."""
        key = (p.pid, name, role)
        if key not in self._cached:
            self._cached[key] = self.find(p, name, role)
        return self._cached[key]

    def raise_window(self, p):
        self.session.x(["xdotool", "windowactivate", "--sync", str(p.wid)], check=False)
        self.session.x(["xdotool", "windowfocus", "--sync", str(p.wid)], check=False)

    def select_scanner(self, p, device="test:0", ready=True):
        """Selects the device's row; with ready, waits until it can scan."""
        lst = self.find(p, "Scanners", LIST_ROLES)
        label = self.devices[device]

        def item():
            for i in range(lst.childCount):
                kid = lst.getChildAtIndex(i)
                if kid is not None and kid.name == label and kid.getState().contains(pyatspi.STATE_SELECTABLE):
                    return kid
            return None
        def selected():
            entry = item()
            return entry is not None and entry.getState().contains(pyatspi.STATE_SELECTED)
        # The list is rebuilt by every search; a row found just before that
        # is gone by the time it is clicked, and is looked up again.
        for _ in range(3):
            entry = poll(item, window_timeout(), f"{label!r} in the scanner list")
            # Two windows may overlap: the click must land on this one.
            self.raise_window(p)
            try:
                harness.click_center(self.session, entry)
            except NotImplementedError:
                continue
            try:
                poll(selected, window_timeout() / 4, f"{label!r} to be selected")
            except HarnessError:
                continue
            return self.ready(p) if ready else None
        raise HarnessError(f"could not select {label!r}")

    def ready(self, p):
        scan = self.fixed(p, "Scan", pyatspi.ROLE_PUSH_BUTTON)
        poll(lambda: is_enabled(scan), scan_timeout(), "the Scan button to be enabled")
        return scan

    def advanced(self, p):
        press(self.find(p, "Advanced", pyatspi.ROLE_PAGE_TAB), ("press",))
        # Only the Advanced tab shows the device's own titles.
        self.control(p, "Return-value of sane_read", pyatspi.ROLE_COMBO_BOX)

    def choose(self, p, title, text):
        """Picks an entry of a combo box: open its list through the
        accessibility action (the box may be scrolled out of sight), click
        the entry. Never by Return: in the window it is the insert button's."""
        for _ in range(3):
            self.ready(p)
            combo = self.control(p, title, pyatspi.ROLE_COMBO_BOX)
            if combo.name == text:
                return
            popup = combo.getChildAtIndex(0)
            names = [popup.getChildAtIndex(i).name for i in range(popup.childCount)]
            if text not in names:
                raise HarnessError(f"{title!r} offers no {text!r}, only {names}")
            entry = popup.getChildAtIndex(names.index(text))
            self.raise_window(p)
            press(combo, ("showmenu",))
            poll(lambda: is_showing(popup), window_timeout(), f"the list of {title!r} to open")
            x, y, w, h = harness.extents(entry)
            self.session.x(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2)])
            # Only a click that lands in the open list: one that reached the
            # window below would press whatever is there.
            if self.window_under_pointer() not in set(self.session.windows(pid=p.pid)) - {p.wid}:
                self.session.x(["xdotool", "key", "Escape"])
                continue
            self.session.x(["xdotool", "click", "1"])
            try:
                poll(lambda: self.control(p, title, pyatspi.ROLE_COMBO_BOX).name == text, window_timeout() / 4,
                     f"{title!r} to show {text!r}")
            except HarnessError:
                # A click that comes as the list opens can be lost; the
                # list is then still open, and closed before trying again.
                if is_showing(popup):
                    self.session.x(["xdotool", "key", "Escape"])
                continue
            self.ready(p)
            return
        raise HarnessError(f"could not choose {text!r} in {title!r}")

    def window_under_pointer(self):
        out = self.session.x(["xdotool", "getmouselocation", "--shell"])
        m = re.search(r"^WINDOW=(\d+)", out, re.M)
        return int(m.group(1)) if m else None

    def check(self, p, title, on=True):
        self.ready(p)
        box = self.control(p, title, pyatspi.ROLE_CHECK_BOX)
        if box.getState().contains(pyatspi.STATE_CHECKED) != on:
            press(box, ("toggle", "press", "click"))
        poll(lambda: self.control(p, title, pyatspi.ROLE_CHECK_BOX).getState().contains(pyatspi.STATE_CHECKED) == on,
             window_timeout(), f"{title!r} to be {'on' if on else 'off'}")
        self.ready(p)

    def set_number(self, p, title, value):
        self.ready(p)
        spin = poll(lambda: (lambda c: c if is_enabled(c) else None)(
            self.control(p, title, pyatspi.ROLE_SPIN_BUTTON)), window_timeout(), f"{title!r} to be enabled")
        spin.queryValue().currentValue = value
        poll(lambda: self.control(p, title, pyatspi.ROLE_SPIN_BUTTON).queryValue().currentValue == value,
             window_timeout(), f"{title!r} to read {value}")
        self.ready(p)

    def make_slow(self, p, resolution="300 dpi", microseconds=200000):
        """A page of many buffers, each of which takes this long to come:
        seconds for a scan."""
        self.advanced(p)
        self.choose(p, "Scan resolution", resolution)
        self.check(p, "Read delay")
        self.set_number(p, "Duration of read-delay", microseconds)

    # Scanning

    def count(self, p):
        """The scans the insert button counts, from its name."""
        def button(acc):
            return acc.getRole() == pyatspi.ROLE_PUSH_BUTTON and \
                re.fullmatch(re.escape(p.caption) + r"( \(\d+\))?", acc.name or "")
        key = (p.pid, "insert")
        if key not in self._cached:
            self._cached[key] = p.find_where(button, "the insert button", window_timeout())
        pattern = re.escape(p.caption) + r"(?: \((\d+)\))?"
        # The name reads empty for a moment while the caption changes.
        try:
            m = poll(lambda: re.fullmatch(pattern, self._cached[key].name or ""), window_timeout(),
                     "the insert button to read its caption", interval=0.02)
        except HarnessError:
            raise HarnessError(f"the insert button reads {self._cached[key].name!r}")
        return int(m.group(1) or 0)

    def insert(self, p):
        key = (p.pid, "insert")
        self.count(p)
        press(self._cached[key])

    def scan(self, p):
        """One scan that must succeed: the count grows by one."""
        before = self.count(p)
        press(self.ready(p))
        poll(lambda: self.count(p) == before + 1 or self.alerts(p), scan_timeout(),
             f"the insert count to reach {before + 1}")
        self.assertEqual(self.alerts(p), [], "an alert instead of a scan")
        self.ready(p)

    def start_scan(self, p):
        """Presses Scan and returns once data is arriving."""
        press(self.ready(p))
        progress = self.fixed(p, "Scan progress", pyatspi.ROLE_PROGRESS_BAR)
        poll(lambda: harness.value_of(progress) > 0, scan_timeout(), "the scan progress to move")

    def app(self, p):
        key = (p.pid, "app")
        if key not in self._cached:
            def found():
                if not p.running():
                    return "ended"
                try:
                    return p.app(timeout=0.5)
                except HarnessError:
                    return None
            app = poll(found, window_timeout(), f"{p} on the accessibility bus")
            if app == "ended":
                self.ended(p)
                self.fail(f"{p} ended: {p.wait(0)!r}")
            self._cached[key] = app
        return self._cached[key]

    def alerts(self, p):
        if not p.running():
            self.ended(p)
            self.fail(f"{p} ended while an alert was awaited: {p.wait(0)!r}")
        found = []
        app = self.app(p)
        # Alerts are windows of their own: top-level children of the application.
        for i in range(app.childCount):
            try:
                acc = app.getChildAtIndex(i)
                if acc is not None and acc.getRole() in ALERT_ROLES and is_showing(acc):
                    found.append(acc)
            except Exception:
                pass
        return found

    def alert_text(self, p, alert):
        return "\n".join(text_of(a) for a in p.descendants(alert))

    def expect_alert(self, p, settle=0.5, timeout=None):
        """Waits for the alert, makes sure it is the only one, dismisses it
        with its OK button and returns everything it said."""
        poll(lambda: self.alerts(p), timeout or scan_timeout(), "an error alert")
        time.sleep(settle)  # a second alert for the same failure would be up by now
        shown = self.alerts(p)
        texts = [self.alert_text(p, a) for a in shown]
        self.assertEqual(len(shown), 1, f"alerts shown for one failure: {texts}")
        press(p.find("OK", pyatspi.ROLE_PUSH_BUTTON, root=shown[0], timeout=window_timeout()))
        poll(lambda: not self.alerts(p), window_timeout(), "the alert to close after OK")
        return texts[0]

    def assertNoAlert(self, p, for_seconds=0.5):
        time.sleep(for_seconds)
        self.assertEqual([self.alert_text(p, a) for a in self.alerts(p)], [])

    # The end of a run

    def ended(self, p, timeout=None):
        """The program's end, which must be an exit and not a signal."""
        r = p.wait(timeout or exit_timeout())
        EXITS[(self.id(), str(p))] = r.status
        self.assertGreaterEqual(r.status, 0, f"{p} was ended by signal {-r.status}: {r!r}")
        return r

    def assertExitWithin(self, p, seconds, status, stdout):
        started = time.monotonic()
        r = p.wait(exit_timeout())
        elapsed = time.monotonic() - started
        EXITS[(self.id(), str(p))] = r.status
        self.assertEqual((r.status, r.out, r.err), (status, stdout, b""))
        self.assertLess(elapsed, seconds, f"seconds until {p} ended")
        return r
