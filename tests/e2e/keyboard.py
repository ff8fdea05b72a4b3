"""What a keyboard and screen reader user meets: the focus as the
accessibility interface reports it, the program's own background searches,
SANE configurations with other virtual devices, and Orca listening in."""

import ctypes
import json
import os
import re
import select
import struct
import threading
import time
from pathlib import Path

import harness
from harness import HarnessError, WINDOW_TIMEOUT, poll, pyatspi


def focused(p):
    """The program's accessible that has the keyboard focus, or None. A list
    or a tab bar reports its current entry as focused even while it has no
    focus itself, so an entry counts only when its container has the focus."""
    def has_focus(acc):
        return acc.getState().contains(pyatspi.STATE_FOCUSED)

    def match(acc):
        if not has_focus(acc):
            return False
        if acc.getRole() in (pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_PAGE_TAB):
            parent = acc.parent
            return parent is not None and parent.getRole() != pyatspi.ROLE_COMBO_BOX and has_focus(parent)
        if acc.getRole() in (pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX, pyatspi.ROLE_PAGE_TAB_LIST):
            return False  # its focused entry speaks for it
        return True
    return p._search(None, match)


def describe(acc):
    """How a test names a control: its name, or for a combo box (whose name
    is its current entry) the label that names it."""
    if acc is None:
        return None
    labels = harness.labels_of(acc)
    if acc.getRole() == pyatspi.ROLE_COMBO_BOX and labels:
        return labels[0]
    return acc.name or (labels[0] if labels else "")


def focus_of(p, want, timeout=WINDOW_TIMEOUT):
    """Waits until the control described as `want` has the focus."""
    return poll(lambda: describe(focused(p)) == want and focused(p), timeout, f"the focus on {want!r}")


def tab_walk(session, wid, p, limit=30):
    """Presses Tab until the focus comes back to where it started; returns
    what had the focus, in order, starting place first."""
    start = focused(p)
    if start is None:
        raise HarnessError("nothing has the focus where the walk should start")
    seen = [describe(start)]
    for _ in range(limit):
        before = focused(p)
        session.key(wid, "Tab")
        now = poll(lambda: (lambda f: f if f is not None and f != before else None)(focused(p)),
                   WINDOW_TIMEOUT, f"Tab to move the focus on from {describe(before)!r}")
        if now == start:
            return seen
        seen.append(describe(now))
    raise HarnessError(f"Tab never came back to the start: {seen}")


def sane_config(session, base="sane-test", **settings):
    """A private copy of one of the project's SANE configurations, with
    some lines of its test.conf changed (option name -> value)."""
    folder = session.copy_sane_config(base)
    conf = folder / "test.conf"
    text = conf.read_text()
    for option, value in settings.items():
        option = option.replace("__", "-")
        text, count = re.subn(rf"^{re.escape(option)}\s.*$", f"{option} {value}", text, flags=re.M)
        if count != 1:
            raise HarnessError(f"test.conf has no single line for {option}")
    conf.write_text(text)
    return folder


IN_CLOSE_NOWRITE = 0x10


class ConfigReads:
    """Counts the times a file of a SANE configuration is read to the end and
    closed. Every device search reads test.conf once, in a process of its own,
    so this counts the searches without racing short-lived processes."""

    def __init__(self, path):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0 or self.libc.inotify_add_watch(self.fd, str(path).encode(), IN_CLOSE_NOWRITE) < 0:
            raise OSError(ctypes.get_errno(), f"inotify on {path}")
        self.count = 0

    def wait_for(self, more, timeout):
        want = self.count + more
        deadline = time.monotonic() + timeout
        while self.count < want:
            left = deadline - time.monotonic()
            if left <= 0:
                raise HarnessError(f"timed out waiting for {more} reads of the configuration "
                                   f"({self.count - want + more} came)")
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                data = os.read(self.fd, 4096)
                offset = 0
                while offset < len(data):
                    _, _, _, length = struct.unpack_from("iIII", data, offset)
                    offset += 16 + length
                    self.count += 1

    def close(self):
        os.close(self.fd)


def wait_searches_ended(p):
    """Waits until no device search of the program is running."""
    def running():
        for kid in harness._children_of(p.pid):
            try:
                with open(f"/proc/{kid}/cmdline", "rb") as f:
                    if b"korvi-scan-probe" in f.read():
                        return True
            except OSError:
                pass
        return False
    poll(lambda: not running(), WINDOW_TIMEOUT, "the device search to end")


class Orca:
    """The screen reader, headless: no speech server, so what it would say
    only goes to its debug log, which heard() reads back. Orca writes that
    log through a buffer unless it is a terminal, so it gets one: a pseudo
    terminal whose other end a thread copies into a file as lines come."""

    def __init__(self, session):
        self.session = session
        self.prefs = Path(session.tmp) / "orca-prefs"
        self.prefs.mkdir(exist_ok=True)
        (self.prefs / "user-settings.conf").write_text(json.dumps({
            "general": {"enableSpeech": False, "enableBraille": False, "enableSound": False,
                        "firstStart": False, "enableTutorialMessages": False,
                        "speechServerFactory": "", "presentTimeInterval": 0},
            "pronunciations": {}, "keybindings": {},
            "profiles": {"default": {"profile": ["Default", "default"]}},
        }))
        self.log = Path(session.tmp) / "orca-debug.log"
        self.mark = 0
        self.terminal, self.writer = os.openpty()
        self.copier = threading.Thread(target=self._copy, daemon=True)
        self.copier.start()
        orca = ["orca", "--user-prefs", str(self.prefs), "--debug-file", os.ttyname(self.writer)]
        # Orca will not start while any other process of this user is named
        # orca, another test run's on this machine included: it runs where
        # it sees only its own processes, when that can be had.
        if os.geteuid() == 0:
            orca = ["unshare", "--pid", "--fork", "--mount-proc", "--kill-child", *orca]
        self.proc = session._start(orca, session.env, "orca")
        # A Python program loading its whole desktop stack: on a busy machine
        # its start alone has taken longer than a window's.
        poll(lambda: "ORCA: Starting registry" in self._text(), 3 * WINDOW_TIMEOUT, "Orca to start")

    def _copy(self):
        with open(self.log, "wb") as out:
            while True:
                try:
                    chunk = os.read(self.terminal, 65536)
                except OSError:  # the terminal was closed
                    return
                if not chunk:
                    return
                out.write(chunk.replace(b"\r\n", b"\n"))
                out.flush()

    def _text(self):
        try:
            return self.log.read_text(errors="replace")
        except OSError:
            return ""

    def heard(self, since_mark=True):
        """What Orca said, one utterance per entry, oldest first."""
        text = self._text()
        if since_mark:
            text = text[self.mark:]
        return re.findall(r"SPEECH OUTPUT: '(.*?)'\s*(?:voice=\S+)?\s*\{", text)

    def listen_from_now(self):
        self.mark = len(self._text())

    def wait_to_hear(self, pattern, timeout=WINDOW_TIMEOUT):
        """Waits until what Orca said since the mark, utterances joined by
        spaces, matches the regular expression; returns the match."""
        try:
            return poll(lambda: re.search(pattern, " ".join(self.heard())), timeout,
                        f"Orca to say something matching {pattern!r}")
        except HarnessError as e:
            raise HarnessError(f"{e}; heard: {self.heard()}") from None

    def stop(self):
        harness.end_process(self.proc, 5)
        self.session.procs.pop("orca", None)
        os.close(self.writer)
        os.close(self.terminal)
        self.copier.join(5)
