"""The desktop a test runs in: Xvfb, openbox, a private D-Bus session bus and
the accessibility bus, with an environment that points only at them, at a
private HOME and at a copy of the project's own SANE configuration."""

import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from e2e_basics import (DATA, WINDOW_TIMEOUT, HarnessError, _die_with_parent, _reap_all_children, become_subreaper,
                        end_process, poll, pyatspi)
from programs import ParentedProgram, Program

def _strip_env(env):
    """Drops everything that would lead a program to the machine's own display,
    session, accessibility bus, scanners or user settings."""
    drop_prefixes = ("XDG_", "QT_", "SANE_", "DBUS_", "AT_SPI", "GTK_", "KDE_", "WAYLAND", "GNOME_")
    drop = {"DISPLAY", "XAUTHORITY", "HOME", "SESSION_MANAGER", "DESKTOP_SESSION", "NO_AT_BRIDGE"}
    return {k: v for k, v in env.items() if k not in drop and not k.startswith(drop_prefixes)}


class Session:
    screen = (1280, 1024)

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
        # and the next number is tried. Only a server whose lock holds our own
        # server's pid is ours; two suites sharing one would end each other.
        for number in range(90, 400):
            if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
                continue
            display = f":{number}"
            self.display = display
            proc = self._start(["Xvfb", display, "-screen", "0", f"{self.screen[0]}x{self.screen[1]}x24",
                                "-nolisten", "tcp", "-noreset"], env, "xvfb")
            deadline = time.monotonic() + WINDOW_TIMEOUT
            while proc.poll() is None and time.monotonic() < deadline:
                # Another run's server answers on the same number until ours
                # has lost the race and gone: the lock names the winner.
                if self._lock_holder(number) == proc.pid and \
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

    @staticmethod
    def _lock_holder(number):
        try:
            with open(f"/tmp/.X{number}-lock") as lock:
                return int(lock.read().strip() or 0)
        except (OSError, ValueError):
            return None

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

    def activate(self, wid):
        """Returns once the window manager has made the window the active
        one, so that keys it binds (Alt+F4) act on it."""
        def active():
            self.x(["xdotool", "windowactivate", "--sync", str(wid)], check=False)
            return self.x(["xdotool", "getactivewindow"], check=False).strip() == str(wid)
        poll(active, WINDOW_TIMEOUT, f"window {wid} to be the active one", interval=0.1)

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
