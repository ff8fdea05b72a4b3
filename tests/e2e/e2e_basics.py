"""What every end-to-end module needs first: Debian's interpreter with the
accessibility bindings, the time limits, waiting, and the process helpers
that make the test process the reaper of everything it starts."""

import ctypes
import importlib.util
import os
import select
import signal
import subprocess
import sys
import time
import unittest
from pathlib import Path


def _reexec_with_system_python():
    """The accessibility and imaging bindings come from Debian's packages and
    exist only for the system interpreter; a PATH that prefers another Python
    (pyenv, a venv) would otherwise make every test here an import error."""
    wanted = ("pyatspi", "PIL", "gi")
    if all(importlib.util.find_spec(m) for m in wanted):
        return
    system = "/usr/bin/python3"
    if os.environ.get("KORVI_E2E_REEXEC") or not os.access(system, os.X_OK):
        missing = [m for m in wanted if not importlib.util.find_spec(m)]
        raise ImportError(f"{sys.executable} lacks {missing}: install python3-pyatspi and python3-pil")
    if os.path.realpath(sys.executable) == os.path.realpath(system):
        raise ImportError("python3-pyatspi or python3-pil is not installed")
    with open("/proc/self/cmdline", "rb") as f:
        argv = f.read().split(b"\0")[:-1]
    os.environ["KORVI_E2E_REEXEC"] = "1"
    sys.stdout.flush()
    sys.stderr.flush()
    os.execv(system, [system.encode()] + argv[1:])


_reexec_with_system_python()

import pyatspi  # noqa: E402,F401  (binds to the session bus only when first used)

HERE = Path(__file__).resolve().parent
DATA = Path(os.environ.get("KORVI_TEST_DATA") or HERE.parent / "data")
SCREEN = (1280, 1024)
USAGE = b"usage: korvi-scan <output folder> <window title> <insert button label>\n"

# Slower builds (the sanitizer run) and a loaded machine stretch every wait.
TIME_SCALE = float(os.environ.get("KORVI_TEST_TIME_SCALE", "1"))
def end_process(proc, timeout):
    """Asks a helper process to end, and makes sure it does."""
    if proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(timeout)


WINDOW_TIMEOUT = 20.0 * TIME_SCALE
SCAN_TIMEOUT = 30.0 * TIME_SCALE
EXIT_TIMEOUT = 10.0 * TIME_SCALE


class HarnessError(AssertionError):
    """A wait ran out or the session could not be set up; a test failure, not a crash."""


def program_path():
    path = os.environ.get("KORVI_SCAN")
    if not path:
        raise unittest.SkipTest("KORVI_SCAN is not set (ctest sets it to the built program)")
    if not os.access(path, os.X_OK):
        raise HarnessError(f"KORVI_SCAN={path} is not an executable file")
    return os.path.abspath(path)


def poll(predicate, timeout, what, interval=0.05):
    """Returns the first truthy value of predicate(); fails naming `what` when time runs out."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise HarnessError(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)


# --- child subreaper -------------------------------------------------------

PR_SET_CHILD_SUBREAPER = 36


def become_subreaper():
    """Orphans among our descendants come back to us instead of process 1, so
    the exit status of a program whose parent we killed can still be read."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        err = ctypes.get_errno()
        raise OSError(err, f"prctl(PR_SET_CHILD_SUBREAPER): {os.strerror(err)}")


PR_SET_PDEATHSIG = 1


def _die_with_parent():
    """Session daemons end with the test process even when it is killed (a
    runner's timeout) and never gets to clean up."""
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def wait_pid(pid, timeout):
    """Waits for a child (own or adopted) to end; returns its exit status, or
    -signal when a signal ended it, or None when it is still running at the deadline."""
    try:
        fd = os.pidfd_open(pid)
    except ProcessLookupError:
        fd = None
    try:
        if fd is not None:
            select.select([fd], [], [], max(0.0, timeout))
        deadline = time.monotonic() + (0 if fd is not None else timeout)
        while True:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                return os.waitstatus_to_exitcode(status)
            if time.monotonic() >= deadline:
                return None
            time.sleep(0.01)
    finally:
        if fd is not None:
            os.close(fd)


def _is_zombie(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            stat = f.read()
    except OSError:
        return False
    return stat[stat.rfind(b")") + 2:].split()[0] == b"Z"


def _children_of(pid):
    kids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read()
        except OSError:
            continue
        # The command name may hold spaces and parentheses; fields follow the last ')'.
        fields = stat[stat.rfind(b")") + 2:].split()
        if int(fields[1]) == pid:
            kids.append(int(entry))
    return kids


def _reap_all_children(grace=2.0):
    """Ends whatever the tests started and is still around under us (daemons of
    the session that were re-parented here, programs whose test failed)."""
    me = os.getpid()
    for sig in (signal.SIGTERM, signal.SIGKILL):
        kids = _children_of(me)
        for pid in kids:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + grace
        for pid in kids:
            while True:
                try:
                    done, _ = os.waitpid(pid, os.WNOHANG)
                except ChildProcessError:
                    break
                if done or time.monotonic() >= deadline:
                    break
                time.sleep(0.02)
        if not _children_of(me):
            return
