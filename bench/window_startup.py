"""Start-up to a mapped window: korvi-scan against a bare Qt window, timed
from process start to the X server's word that the window is viewable."""

import signal
import subprocess
import time

from program_cost import SANE_TEST, median
from window_memory import WINDOW_TITLE


class MapWatcher:
    """Tells when a top-level window of a given process becomes viewable, from X
    events rather than polling so that the watcher takes little of the CPU."""

    def __init__(self, display_name):
        from Xlib import X, display
        self.X = X
        self.d = display.Display(display_name)
        self.root = self.d.screen().root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask | X.PropertyChangeMask)
        self.client_list = self.d.intern_atom("_NET_CLIENT_LIST")
        self.wm_pid = self.d.intern_atom("_NET_WM_PID")
        self.d.sync()

    def drain(self):
        while self.d.pending_events():
            self.d.next_event()

    def _clients(self):
        prop = self.root.get_full_property(self.client_list, self.X.AnyPropertyType)
        return list(prop.value) if prop else []

    def _pid_of(self, wid):
        try:
            prop = self.d.create_resource_object("window", wid).get_full_property(self.wm_pid,
                                                                                   self.X.AnyPropertyType)
            return prop.value[0] if prop and len(prop.value) else None
        except Exception:
            return None

    def wait_viewable(self, pid, deadline, proc):
        import select
        from Xlib import error
        known = {}
        while True:
            for wid in self._clients():
                if wid not in known:
                    known[wid] = self._pid_of(wid)
                    if known[wid] == pid:
                        self.d.create_resource_object("window", wid).change_attributes(
                            event_mask=self.X.StructureNotifyMask)
                        self.d.sync()
            for wid, owner in known.items():
                if owner != pid:
                    continue
                try:
                    attrs = self.d.create_resource_object("window", wid).get_attributes()
                except error.XError:
                    continue
                if attrs.map_state == self.X.IsViewable:
                    return time.monotonic()
            if proc.poll() is not None:
                raise RuntimeError(f"the program ended ({proc.returncode}) before it showed a window")
            if not self.d.pending_events():
                left = deadline - time.monotonic()
                if left <= 0:
                    raise RuntimeError("no window was mapped in time")
                # Events wake this up; the timeout only guards against a missed one.
                select.select([self.d.fileno()], [], [], min(left, 0.02))
            self.drain()


def startup(session, build, work, runs):
    env = {k: v for k, v in session.env.items()
           if k not in ("QT_ACCESSIBILITY", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON")}
    env["SANE_CONFIG_DIR"] = str(SANE_TEST)
    out = work / "startup-out"
    out.mkdir(parents=True, exist_ok=True)
    programs = {
        "korvi-scan": [str(build / "bin" / "korvi-scan"), str(out), WINDOW_TITLE, "Insert"],
        "bare window": [str(build / "bench" / "korvi-bare-window"), WINDOW_TITLE],
        "bare window with one line of text": [str(build / "bench" / "korvi-bare-window"), WINDOW_TITLE,
                                              "--with-text"],
    }
    watcher = MapWatcher(session.display)
    times = {name: [] for name in programs}
    # One unmeasured start of each first: the first start reads everything from disk.
    for i in range(runs + 1):
        order = list(programs.items())
        if i % 2:
            order.reverse()
        for name, argv in order:
            watcher.drain()
            start = time.monotonic()
            proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            try:
                mapped = watcher.wait_viewable(proc.pid, start + 30, proc)
            finally:
                proc.send_signal(signal.SIGKILL)
                proc.wait()
            if i > 0:
                times[name].append(mapped - start)
            time.sleep(0.3)
    return {name: {"median": median(t), "min": min(t), "max": max(t), "runs": len(t)}
            for name, t in times.items()}
