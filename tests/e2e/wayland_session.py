"""A Wayland desktop for the end-to-end tests: a headless sway instead of
Xvfb and openbox, with the same D-Bus and accessibility buses. Nothing of X
is there, so a test drives the program through the accessibility interface,
as a screen reader does, and asks for a window's close through sway's own
control socket, which sends the same polite request a title bar's close
button does."""

import json
import os
import pwd
import shutil
import subprocess
import tempfile
from pathlib import Path

import harness
from harness import WINDOW_TIMEOUT, HarnessError, poll

# The compositor's own settings: no X server beside it, one screen.
SWAY_CONFIG = """\
xwayland disable
output HEADLESS-1 resolution {width}x{height}
"""


class WaylandSession(harness.Session):
    def _start_display(self, base):
        # sway refuses to run as root; under root it runs as nobody, in a
        # folder of its own that nobody may read, and the program finds it by
        # the socket's full path instead of by a name in its runtime folder.
        self.sway_dir = Path(tempfile.mkdtemp(prefix="korvi-e2e-sway-"))
        self.sway_dir.chmod(0o755)
        runtime = self.sway_dir / "runtime"
        runtime.mkdir(mode=0o700)
        config = self.sway_dir / "config"
        config.write_text(SWAY_CONFIG.format(width=self.screen[0], height=self.screen[1]))
        config.chmod(0o644)
        self.sway_socket = str(runtime / "sway-ipc.sock")
        env = dict(base, XDG_RUNTIME_DIR=str(runtime), HOME=str(self.sway_dir), SWAYSOCK=self.sway_socket,
                   WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman")
        argv = ["sway", "--config", str(config)]
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            os.chown(runtime, nobody.pw_uid, nobody.pw_gid)
            argv = ["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}", "--clear-groups"] + argv
        self._start(argv, env, "sway")

        def display():
            if self._sway_gone():
                raise HarnessError("sway did not start: " + (self.tmp / "sway.log").read_text(errors="replace"))
            sockets = [p for p in runtime.iterdir() if p.name.startswith("wayland-") and not p.suffix]
            return sockets[0] if sockets and os.path.exists(self.sway_socket) else None
        base["WAYLAND_DISPLAY"] = str(poll(display, WINDOW_TIMEOUT, "sway's sockets"))
        return "wayland"

    def _sway_gone(self):
        return self.procs["sway"].poll() is not None

    def stop(self):
        super().stop()
        shutil.rmtree(getattr(self, "sway_dir", ""), ignore_errors=True)

    def swaymsg(self, *args):
        res = subprocess.run(["swaymsg", "--socket", self.sway_socket, *args], capture_output=True, timeout=10)
        if res.returncode != 0:
            raise HarnessError(f"swaymsg {args} failed: {res.stderr.decode(errors='replace')}{res.stdout.decode()}")
        return res.stdout.decode()

    def views(self, pid):
        """(sway's id, title) of each window the process shows."""
        found = []

        def walk(node):
            if node.get("pid") == pid:
                found.append((node["id"], node.get("name")))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(json.loads(self.swaymsg("--raw", "-t", "get_tree")))
        return found

    def close_view(self, pid, title):
        """Asks the process's window of that title to close, as its title bar's
        close button does, whatever window has the focus."""
        ids = [node for node, name in self.views(pid) if name == title]
        if len(ids) != 1:
            raise HarnessError(f"no one window titled {title!r}: {self.views(pid)}")
        self.swaymsg(f"[con_id={ids[0]}]", "kill")

    def screenshot(self, path):
        return None  # the headless output keeps no picture to read

    def windows(self, pid=None, title=None, visible=True):
        raise HarnessError("a Wayland session has no X window list: use views() or the accessibility interface")


def session():
    return harness.session(WaylandSession)
