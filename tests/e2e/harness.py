"""Runs korvi-scan the way its parent application and a person at the screen do.

One X session per test process: Xvfb, openbox, a private D-Bus session bus and
the accessibility bus. The program under test gets an environment that points
only at that session, at a private HOME and at a copy of the project's own SANE
configuration, so nothing of the machine's user, display or scanners is used.

The accessibility client (pyatspi) binds to the session bus of the process the
first time it is used, so the session must live as long as the process: use
session() to get it and let the module's tearDownModule (or exit) stop it.
"""


import atexit
import shutil
import sys
import tempfile
import time
import unittest
import warnings
from pathlib import Path

from e2e_basics import *  # noqa: F401,F403  (the harness's own names, for the suites)
from e2e_basics import EXIT_TIMEOUT, WINDOW_TIMEOUT, HarnessError, _children_of, _die_with_parent, poll  # noqa: F401
from a11y import *  # noqa: F401,F403
from a11y import _walk  # noqa: F401
from programs import ParentedProgram, Program, Result  # noqa: F401
from desktop_session import Session

SCREEN = Session.screen

# --- the X / D-Bus / accessibility session ----------------------------------

_SESSION = None


def session(kind=None):
    """The process's one session, started on first use: an X session unless
    another Session class is given on that first use."""
    global _SESSION
    if _SESSION is False:
        raise HarnessError("the session of this process was stopped; pyatspi cannot follow a new one")
    if _SESSION is None:
        atexit.register(stop_session)
        _SESSION = (kind or Session)()
        try:
            _SESSION.start()
        except BaseException:
            _SESSION.stop()
            _SESSION = None
            raise
    return _SESSION


def stop_session():
    global _SESSION
    if _SESSION:
        _SESSION.stop()
        # pyatspi keeps its connection to the (now gone) bus: a second session in
        # the same process would not be reachable, so none is started.
        _SESSION = False


# --- test case base ------------------------------------------------------------

class E2ETestCase(unittest.TestCase):
    """Gives each test its own folder (kept, with a screenshot and the
    program's stderr, when the test fails) and ends whatever it started."""

    def setUp(self):
        # Noise from the bindings themselves, not from anything under test.
        warnings.filterwarnings("ignore", category=DeprecationWarning, module="pyatspi")
        warnings.filterwarnings("ignore", category=ImportWarning)
        self.session = session()
        self.tmp = Path(tempfile.mkdtemp(prefix=f"korvi-e2e-{self._testMethodName}-"))
        self.programs = []
        self.addCleanup(self._collect)

    def start(self, args, **kw):
        kw.setdefault("name", f"korvi-scan-{len(self.programs) + 1}")
        p = self.session.start_program(args, self.tmp, **kw)
        self.programs.append(p)
        return p

    def start_under_parent(self, args, mode, **kw):
        kw.setdefault("name", f"korvi-scan-{len(self.programs) + 1}")
        p = self.session.start_under_parent(args, self.tmp, mode, **kw)
        self.programs.append(p)
        return p

    def _failed(self):
        # The outcome's own success flag reads True inside a cleanup, so look
        # at what the result has recorded for this test and its subtests.
        result = getattr(getattr(self, "_outcome", None), "result", None)
        for test, _ in getattr(result, "failures", []) + getattr(result, "errors", []):
            if test is self or getattr(test, "test_case", None) is self:
                return True
        return False

    def _collect(self):
        failed = self._failed()
        if failed:
            shot = self.session.screenshot(str(self.tmp / "screen.png"))
            lines = [f"\n[{self.id()}] kept {self.tmp}"]
            if shot:
                lines.append(f"  screenshot: {shot}")
            for p in self.programs:
                lines.append(f"  stderr of {p}: {p.stderr_path} ({len(p.stderr())} bytes)")
            print("\n".join(lines), file=sys.stderr, flush=True)
        for p in self.programs:
            try:
                if isinstance(p, ParentedProgram):
                    if p.parent.poll() is None:
                        p.parent.kill()
                    p.parent_status()
                p.kill()
            except HarnessError:
                pass
        if not failed:
            shutil.rmtree(self.tmp, ignore_errors=True)

    # Waits that read like the test's intent.

    def wait_until(self, predicate, what, timeout=WINDOW_TIMEOUT):
        return poll(predicate, timeout, what)

    def assertStillRunning(self, program, for_seconds=0.5):
        time.sleep(for_seconds)  # proving that nothing happens needs some time to pass
        if not program.running():
            self.fail(f"{program} ended: {program.wait(0)!r}")
