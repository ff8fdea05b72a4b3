"""A Wayland desktop for the end-to-end tests: a headless weston instead of
Xvfb and openbox, with the same D-Bus and accessibility buses. Nothing of X
is there, so a test drives the program only through the accessibility
interface, as a screen reader does."""

import os

import harness
from harness import WINDOW_TIMEOUT, HarnessError, poll

SOCKET = "wayland-korvi"


class WaylandSession(harness.Session):
    def _start_display(self, base):
        socket = os.path.join(base["XDG_RUNTIME_DIR"], SOCKET)
        self._start(["weston", "--backend=headless-backend.so", f"--socket={SOCKET}", "--idle-time=0",
                     f"--width={self.screen[0]}", f"--height={self.screen[1]}"], base, "weston")
        poll(lambda: os.path.exists(socket) or self._weston_gone(), WINDOW_TIMEOUT, "weston's socket")
        if self._weston_gone():
            raise HarnessError("weston did not start: " + (self.tmp / "weston.log").read_text(errors="replace"))
        base["WAYLAND_DISPLAY"] = SOCKET
        return "wayland"

    def _weston_gone(self):
        return self.procs["weston"].poll() is not None

    def screenshot(self, path):
        return None  # weston's headless output keeps no picture to read

    def windows(self, pid=None, title=None, visible=True):
        raise HarnessError("a Wayland session has no window list to read: use the accessibility interface")


def session():
    return harness.session(WaylandSession)
