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
import ctypes
import importlib.util
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import warnings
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

import pyatspi  # noqa: E402  (binds to the session bus only when first used)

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


def _strip_env(env):
    """Drops everything that would lead a program to the machine's own display,
    session, accessibility bus, scanners or user settings."""
    drop_prefixes = ("XDG_", "QT_", "SANE_", "DBUS_", "AT_SPI", "GTK_", "KDE_", "WAYLAND", "GNOME_")
    drop = {"DISPLAY", "XAUTHORITY", "HOME", "SESSION_MANAGER", "DESKTOP_SESSION", "NO_AT_BRIDGE"}
    return {k: v for k, v in env.items() if k not in drop and not k.startswith(drop_prefixes)}


class Session:
    def __init__(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="korvi-e2e-session-"))
        self.procs = {}
        self.display = None
        self.env = None
        self._desktop = None

    # Lifecycle

    def start(self):
        become_subreaper()
        home = self.tmp / "home"
        runtime = self.tmp / "runtime"
        for d in (home, runtime, home / ".config", home / ".cache", home / ".local/share"):
            d.mkdir(parents=True, exist_ok=True)
        runtime.chmod(0o700)
        base = _strip_env(os.environ)
        base.update({
            "HOME": str(home),
            "XDG_RUNTIME_DIR": str(runtime),
            "XDG_CONFIG_HOME": str(home / ".config"),
            "XDG_CACHE_HOME": str(home / ".cache"),
            "XDG_DATA_HOME": str(home / ".local/share"),
            "LC_ALL": "C.UTF-8",
            "LANG": "C.UTF-8",
        })
        self.sane_dir = self.copy_sane_config("sane-test")

        platform = self._start_display(base)

        base["DBUS_SESSION_BUS_ADDRESS"] = self._start_session_bus(base)
        self._start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], base, "at-spi-bus-launcher")
        poll(lambda: self._name_has_owner(base, "org.a11y.Bus"), WINDOW_TIMEOUT, "the accessibility bus")

        self.env = dict(base)
        self.env.update({
            "SANE_CONFIG_DIR": str(self.sane_dir),
            "QT_QPA_PLATFORM": platform,
            "QT_ACCESSIBILITY": "1",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        })
        # pyatspi in this process finds the accessibility bus through these.
        for key in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            if key in base:
                os.environ[key] = base[key]
        for key in ("AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE"):
            os.environ.pop(key, None)

    def _start_display(self, base):
        """Starts the display server the program will show on, puts what
        finds it into base, and returns Qt's name for that platform."""
        self.display = self._start_xvfb(base)
        base["DISPLAY"] = self.display
        self._start(["openbox", "--sm-disable", "--config-file", self._openbox_config()], base, "openbox")
        poll(self._wm_ready, WINDOW_TIMEOUT, "openbox to manage the screen")
        return "xcb"

    def stop(self):
        for name in reversed(list(self.procs)):
            proc = self.procs[name]
            end_process(proc, 3)
            for stream in (proc.stdout, proc.stderr):
                if stream:
                    stream.close()
        self.procs.clear()
        _reap_all_children()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def _start(self, argv, env, name, **kw):
        log = open(self.tmp / f"{name}.log", "wb")
        kw.setdefault("stdout", log)
        proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stderr=log,
                                preexec_fn=_die_with_parent, **kw)
        log.close()
        self.procs[name] = proc
        return proc

    def _start_xvfb(self, env):
        # Xvfb's -displayfd reports the number unreliably here (partial writes,
        # fd clashes), so take the first number with no lock and let the
        # server's own lock file settle a race with another run: the loser exits
        # and the next number is tried.
        for number in range(90, 400):
            if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
                continue
            display = f":{number}"
            self.display = display
            proc = self._start(["Xvfb", display, "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                                "-nolisten", "tcp", "-noreset"], env, "xvfb")
            deadline = time.monotonic() + WINDOW_TIMEOUT
            while proc.poll() is None and time.monotonic() < deadline:
                if os.path.exists(f"/tmp/.X11-unix/X{number}") and \
                        subprocess.run(["xprop", "-display", display, "-root", "-len", "0", "_NET_WM_NAME"],
                                       capture_output=True, timeout=5).returncode == 0:
                    return display
                time.sleep(0.05)
            if proc.poll() is None:
                proc.kill()
                proc.wait()
                break
            del self.procs["xvfb"]
        raise HarnessError("Xvfb did not start: " + (self.tmp / "xvfb.log").read_text(errors="replace"))

    def _openbox_config(self):
        # Openbox centres a window that does not place itself; a program that
        # forgets to centre its window must not pass for one that does.
        rc = Path("/etc/xdg/openbox/rc.xml").read_text()
        rc = re.sub(r"<center>\s*yes\s*</center>", "<center>no</center>", rc, count=1)
        path = self.tmp / "openbox-rc.xml"
        path.write_text(rc)
        return str(path)

    def _wm_ready(self):
        out = self.x(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False)
        return "window id" in out

    def _start_session_bus(self, env):
        proc = self._start(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                            f"--address=unix:path={self.tmp}/session-bus"], env, "dbus-daemon",
                           stdout=subprocess.PIPE)
        ready, _, _ = select.select([proc.stdout], [], [], WINDOW_TIMEOUT)
        address = proc.stdout.readline().decode().strip() if ready else ""
        if not address:
            raise HarnessError("the D-Bus session bus did not start: "
                               + (self.tmp / "dbus-daemon.log").read_text(errors="replace"))
        return address

    @staticmethod
    def _name_has_owner(env, name):
        out = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                              "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
                             env=env, capture_output=True, timeout=5).stdout
        return b"boolean true" in out

    # Configuration

    def copy_sane_config(self, name, into=None):
        """A private, writable copy of one of the project's SANE configurations."""
        target = Path(into or tempfile.mkdtemp(prefix=f"{name}-", dir=self.tmp))
        shutil.copytree(DATA / name, target, dirs_exist_ok=True)
        return target

    # A network scanner on loopback

    SANE_PORT = 6566  # the net backend of this SANE release dials no other

    def start_saned(self, server_config="sane-test"):
        """Serves the test backend's scanners with saned on 127.0.0.1 and
        returns a client SANE configuration that reaches them over the network.
        server_config names the project's configuration the saned runs with."""
        saned = self.procs.get("saned")
        if saned is None or saned.poll() is not None:
            if self._listening(self.SANE_PORT):
                raise unittest.SkipTest(f"127.0.0.1:{self.SANE_PORT} is taken: another saned runs here")
            server = self.copy_sane_config(server_config)
            env = dict(self.env)
            env["SANE_CONFIG_DIR"] = str(server)
            # A plain user's PATH often lacks the sbin folders.
            saned_path = shutil.which("saned", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")
            if saned_path is None:
                raise HarnessError("saned is not installed (Debian package sane-utils)")
            self._start([saned_path, "-l", "-e", "-b", "127.0.0.1", "-p", str(self.SANE_PORT)], env, "saned")
            poll(lambda: self._listening(self.SANE_PORT), WINDOW_TIMEOUT, f"saned on 127.0.0.1:{self.SANE_PORT}")
        return self.copy_sane_config("sane-net")

    def stop_saned(self):
        saned = self.procs.pop("saned", None)
        if saned is not None:
            end_process(saned, 5)

    @staticmethod
    def _listening(port):
        want = f"0100007F:{port:04X}"
        with open("/proc/net/tcp") as f:
            return any(line.split()[1] == want and line.split()[3] == "0A" for line in list(f)[1:])

    # X tools

    def x(self, argv, check=True, timeout=10):
        env = dict(self.env or _strip_env(os.environ))
        env["DISPLAY"] = self.display
        try:
            res = subprocess.run(argv, env=env, capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError(f"{argv} did not finish within {timeout} s")
        if check and res.returncode != 0:
            raise HarnessError(f"{argv} failed ({res.returncode}): {res.stderr.decode(errors='replace')}")
        return res.stdout.decode(errors="replace")

    def windows(self, pid=None, title=None, visible=True):
        """X window ids matching all the given criteria (title: exact match)."""
        argv = ["xdotool", "search", "--all"]
        if visible:
            argv.append("--onlyvisible")
        if pid is not None:
            argv += ["--pid", str(pid)]
        if title is not None:
            argv += ["--name", "^" + re.sub(r"([.\[\]()*+?{}|^$\\])", r"\\\1", title) + "$"]
        else:
            argv += ["--name", ".*"]
        found = [int(w) for w in self.x(argv, check=False).split()]
        if title is not None:
            # xdotool matches names case-insensitively, and ignores bytes it cannot convert.
            found = [w for w in found if self.window_name(w) == title]
        return found

    def window_name(self, wid):
        out = self.x(["xprop", "-id", str(wid), "-notype", "_NET_WM_NAME"], check=False)
        m = re.search(r'_NET_WM_NAME = "(.*)"\s*$', out, re.S)
        if not m:
            return self.x(["xdotool", "getwindowname", str(wid)], check=False).rstrip("\n")
        # xprop prints a UTF-8 string with C-style escapes for quotes and backslashes.
        return re.sub(r'\\(.)', r'\1', m.group(1))

    def geometry(self, wid):
        """(x, y, width, height) of a window's content area in screen coordinates.
        xwininfo, not xdotool: xdotool counts a reparenting manager's frame twice."""
        out = self.x(["xwininfo", "-id", str(wid)])
        def field(label):
            return int(re.search(label + r":\s*(-?\d+)", out).group(1))
        return (field("Absolute upper-left X"), field("Absolute upper-left Y"),
                field("Width"), field("Height"))

    def frame_extents(self, wid):
        """(left, right, top, bottom) of the window manager's frame, 0s if none."""
        out = self.x(["xprop", "-id", str(wid), "_NET_FRAME_EXTENTS"], check=False)
        m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out)
        return tuple(int(g) for g in m.groups()) if m else (0, 0, 0, 0)

    def xprop(self, wid, name):
        return self.x(["xprop", "-id", str(wid), name], check=False)

    def close_window(self, wid):
        """Asks like a person clicking the close button: the window manager sends
        WM_DELETE_WINDOW, the program gets a close event (not a destroyed window)."""
        self.x(["wmctrl", "-i", "-c", hex(wid)])

    def key(self, wid, *keys):
        """Real key presses (XTEST) into the window, after giving it the focus:
        synthetic events sent to a window are ignored by some toolkits."""
        self.x(["xdotool", "windowactivate", "--sync", str(wid)], check=False)
        self.x(["xdotool", "windowfocus", "--sync", str(wid)], check=False)
        self.x(["xdotool", "key", "--clearmodifiers", *keys])

    def click(self, x, y):
        # No --sync: it never returns when the pointer is already there. XTEST
        # events keep their order, so the click lands after the move anyway.
        self.x(["xdotool", "mousemove", str(x), str(y), "click", "1"])

    def screenshot(self, path):
        """Saves the whole screen as PNG; returns the path, or None when it cannot."""
        try:
            from PIL import ImageGrab
            ImageGrab.grab(xdisplay=self.display).save(path)
            return path
        except Exception as e:  # a debugging aid must never hide the real failure
            print(f"screenshot failed: {e}", file=sys.stderr)
            return None

    # Accessibility

    @property
    def desktop(self):
        if self._desktop is None:
            self._desktop = pyatspi.Registry.getDesktop(0)
        return self._desktop

    def a11y_app(self, pid, timeout=WINDOW_TIMEOUT):
        """The program's application object on the accessibility bus."""
        def find():
            for i in range(self.desktop.childCount):
                try:
                    app = self.desktop.getChildAtIndex(i)
                    if app is not None and app.get_process_id() == pid:
                        return app
                except Exception:
                    continue
            return None
        return poll(find, timeout, f"process {pid} on the accessibility bus")

    # Programs

    def start_program(self, args, workdir, argv0=None, env=None, name="korvi-scan", executable=None):
        return Program(self, args, workdir, argv0=argv0, env=env, name=name, executable=executable)

    def start_under_parent(self, args, workdir, mode, env=None, argv0=None, extra=None, name="korvi-scan"):
        """Starts the program as the child of an intermediate parent process
        (fake_parent.py), itself our child; see ParentedProgram."""
        return ParentedProgram(self, args, workdir, mode, env=env, argv0=argv0, extra=extra, name=name)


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

    session: Session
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


# --- pyatspi helpers ---------------------------------------------------------

def press(acc, action_names=("press", "click", "activate")):
    """Runs the accessible's press action, as a screen reader user would."""
    action = acc.queryAction()
    names = [action.getName(i).lower() for i in range(action.nActions)]
    for wanted in action_names:
        if wanted in names:
            if not action.doAction(names.index(wanted)):
                raise HarnessError(f"action {wanted!r} on {acc.name!r} was refused")
            return
    raise HarnessError(f"{acc.name!r} has no press action, only {names}")


def is_enabled(acc):
    states = acc.getState()
    return states.contains(pyatspi.STATE_ENABLED) and states.contains(pyatspi.STATE_SENSITIVE)


def is_showing(acc):
    return acc.getState().contains(pyatspi.STATE_SHOWING)


def extents(acc):
    """(x, y, width, height) on the screen."""
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def text_of(acc):
    """Everything the accessible says about itself: name, description and text."""
    parts = [acc.name or "", acc.description or ""]
    try:
        t = acc.queryText()
        parts.append(t.getText(0, t.characterCount))
    except NotImplementedError:
        pass
    return "\n".join(p for p in parts if p)


def labels_of(acc):
    names = []
    for rel in acc.getRelationSet():
        if rel.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [rel.getTarget(i).name for i in range(rel.getNTargets())]
    return names


def value_of(acc):
    return acc.queryValue().currentValue


def choose(session, combo, text, timeout=WINDOW_TIMEOUT):
    """Picks an entry of a combo box with the mouse: open the list, click the entry."""
    click_center(session, combo)

    def shown_entry():
        for acc in _walk(combo):
            try:
                if acc.getRole() == pyatspi.ROLE_LIST_ITEM and acc.name == text and is_showing(acc):
                    return acc
            except Exception:
                pass
        return None
    entry = poll(shown_entry, timeout, f"the entry {text!r} of the open combo box")
    click_center(session, entry)
    poll(lambda: combo.name == text, timeout, f"the combo box to show {text!r}")


def _walk(root):
    stack = [root]
    while stack:
        acc = stack.pop()
        yield acc
        try:
            stack.extend(k for k in (acc.getChildAtIndex(i) for i in range(min(acc.childCount, 500)))
                         if k is not None)
        except Exception:
            pass


def click_center(session, acc):
    x, y, w, h = extents(acc)
    session.click(x + w // 2, y + h // 2)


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
