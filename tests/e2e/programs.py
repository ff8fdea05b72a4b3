"""The program under test, started as its parent would start it."""

import json
import os
import select
import signal
import subprocess
import sys
from pathlib import Path

from a11y import _walk, labels_of
from e2e_basics import (EXIT_TIMEOUT, HERE, WINDOW_TIMEOUT, HarnessError, _die_with_parent, _is_zombie, poll,
                        program_path, wait_pid)

class Result:
    def __init__(self, status, out, err):
        self.status, self.out, self.err = status, out, err

    def __iter__(self):
        return iter((self.status, self.out, self.err))

    def __repr__(self):
        return f"Result(status={self.status}, stdout={self.out!r}, stderr={self.err[:2000]!r})"


class _ProgramBase:
    """What every way of starting the program shares: its output files, its
    window, its accessible tree and the wait for its end."""

    pid: int
    result = None
    _status = None  # once known: a reaped pid may be reused, so never ask twice

    def _set_streams(self, workdir, name):
        self.workdir = Path(workdir)
        self.stdout_path = self.workdir / f"{name}.stdout"
        self.stderr_path = self.workdir / f"{name}.stderr"

    def _reap(self, timeout):
        raise NotImplementedError

    def _status_within(self, timeout):
        if self._status is None:
            self._status = self._reap(timeout)
        return self._status

    def running(self):
        return self._status_within(0) is None

    def wait(self, timeout=EXIT_TIMEOUT):
        """(status, stdout bytes, stderr bytes); fails if the program is still running."""
        if self.result is None:
            status = self._status_within(timeout)
            if status is None:
                raise HarnessError(f"{self} still running after {timeout:g} s; stderr: {self.stderr()!r}")
            self.result = Result(status, self.stdout_path.read_bytes(), self.stderr_path.read_bytes())
        return self.result

    def stderr(self):
        try:
            return self.stderr_path.read_bytes()
        except OSError:
            return b""

    def _exited_early(self):
        if not self.running():
            raise HarnessError(f"the program ended early: {self.wait(0)!r}")

    def send_signal(self, sig):
        """A signal from outside, as a session or a terminal sends it."""
        os.kill(self.pid, sig)

    def kill(self):
        if self._status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.wait(EXIT_TIMEOUT)

    def window(self, timeout=WINDOW_TIMEOUT):
        """The X id of the program's visible top-level window (the first one to show)."""
        def find():
            self._exited_early()
            wins = self.session.windows(pid=self.pid)
            return wins[0] if wins else None
        return poll(find, timeout, f"a visible window of process {self.pid}")

    def app(self, timeout=WINDOW_TIMEOUT):
        return self.session.a11y_app(self.pid, timeout)

    def find(self, name, role=None, timeout=WINDOW_TIMEOUT, root=None):
        """The first accessible (depth first) with exactly this name and, if given,
        this role (a pyatspi ROLE_* constant or a tuple of them)."""
        roles = role if isinstance(role, tuple) else (role,) if role is not None else None

        def match(acc):
            return acc.name == name and (roles is None or acc.getRole() in roles)
        return poll(lambda: self._search(root, match), timeout,
                    f"an accessible named {name!r}" + (f" with role {role}" if role is not None else ""))

    def find_control(self, name, role, timeout=WINDOW_TIMEOUT):
        """A control known by its accessible name or, failing that, by the label
        that names it. Qt on Linux reports a combo box's current text as its
        name, so a combo box is found through its label."""
        roles = role if isinstance(role, tuple) else (role,)

        def match(acc):
            if acc.getRole() not in roles:
                return False
            return acc.name == name or name in labels_of(acc)
        return self.find_where(match, f"a control named or labelled {name!r} with role {role}", timeout)

    def find_where(self, match, what, timeout=WINDOW_TIMEOUT, root=None):
        return poll(lambda: self._search(root, match), timeout, what)

    def _search(self, root, match):
        self._exited_early()
        try:
            start = root if root is not None else self.app(timeout=0.5)
        except HarnessError:
            return None
        stack = [start]
        while stack:
            acc = stack.pop()
            try:
                if match(acc):
                    return acc
                n = acc.childCount
                # Item views can have thousands of rows; scanner lists do not.
                kids = [acc.getChildAtIndex(i) for i in range(min(n, 500))]
            except Exception:
                continue
            stack.extend(k for k in reversed(kids) if k is not None)
        return None

    def descendants(self, root):
        return list(_walk(root))


class Program(_ProgramBase):
    """The program as a direct child of the test process."""

    def __init__(self, session, args, workdir, argv0=None, env=None, name="korvi-scan", executable=None):
        self.session = session
        self._set_streams(workdir, name)
        binary = executable or program_path()
        run_env = dict(session.env)
        run_env.update(env or {})
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen([argv0 or binary, *args], executable=binary, env=run_env,
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=err, cwd=workdir)
        self.pid = self.proc.pid

    def _reap(self, timeout):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def __str__(self):
        return f"korvi-scan (pid {self.pid})"


class ParentedProgram(_ProgramBase):
    """The program as the child of fake_parent.py, which the test can kill or let
    exit. The test process is a child subreaper, so the orphaned program is
    re-parented to it and its status is read with waitpid like any child's."""

    def __init__(self, session, args, workdir, mode, env=None, argv0=None, extra=None, name="korvi-scan"):
        self.session = session
        self._set_streams(workdir, name)
        run_env = dict(session.env)
        run_env.update(env or {})
        launch = {"program": program_path(), "argv0": argv0, "args": args, "mode": mode,
                "stdout": str(self.stdout_path), "stderr": str(self.stderr_path), "cwd": str(workdir)}
        launch.update(extra or {})
        parent_err = self.workdir / f"{name}.parent-stderr"
        with open(parent_err, "wb") as err:
            self.parent = subprocess.Popen([sys.executable, str(HERE / "fake_parent.py"), json.dumps(launch)],
                                           env=run_env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                           stderr=err, preexec_fn=_die_with_parent)
        ready, _, _ = select.select([self.parent.stdout], [], [], WINDOW_TIMEOUT)
        line = self.parent.stdout.readline() if ready else b""
        if not line.strip():
            self.parent.kill()
            raise HarnessError("fake parent did not report the program's pid: "
                               + parent_err.read_text(errors="replace"))
        self.pid = int(line)

    def kill_parent(self, sig=signal.SIGKILL):
        self.parent.send_signal(sig)

    def parent_status(self, timeout=EXIT_TIMEOUT):
        try:
            return self.parent.wait(timeout)
        finally:
            self.parent.stdout.close()

    def _reap(self, timeout):
        try:
            return wait_pid(self.pid, timeout)
        except ChildProcessError:
            pass
        # Still the fake parent's child: ended only if it is that process's
        # zombie, and then ending the parent hands the zombie to us.
        if not _is_zombie(self.pid):
            return None
        if self.parent.poll() is None:
            self.parent.kill()
            self.parent.wait(EXIT_TIMEOUT)
        return wait_pid(self.pid, max(timeout, 1.0))

    def __str__(self):
        return f"korvi-scan (pid {self.pid}, under fake parent {self.parent.pid})"
