"""A running program seen from outside: a name appearing in its folder, its
last read from the scanner (from the preloaded clock), its processor time by
thread, and whether it is idle or has begun to write a page."""

import ctypes
import os
import select
import struct
import time
from pathlib import Path


# --- the file system's word that a name appeared -------------------------------

class NameWatch:
    """New names in one folder, from inotify: a name appears when the file is
    linked in (IN_CREATE) or renamed in (IN_MOVED_TO). Hidden names are a
    program's temporaries and are not the published file."""

    IN_MOVED_TO = 0x80
    IN_CREATE = 0x100
    IN_NONBLOCK = 0o4000
    IN_CLOEXEC = 0o2000000
    HEADER = struct.Struct("iIII")

    def __init__(self, folder):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(self.IN_NONBLOCK | self.IN_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if libc.inotify_add_watch(self.fd, os.fsencode(str(folder)), self.IN_CREATE | self.IN_MOVED_TO) < 0:
            os.close(self.fd)
            raise OSError(ctypes.get_errno(), f"inotify_add_watch {folder}")

    def _names(self):
        try:
            data = os.read(self.fd, 65536)
        except BlockingIOError:
            return []
        names, at = [], 0
        while at + self.HEADER.size <= len(data):
            _, _, _, length = self.HEADER.unpack_from(data, at)
            name = data[at + self.HEADER.size:at + self.HEADER.size + length].rstrip(b"\0").decode(errors="replace")
            at += self.HEADER.size + length
            if name and not name.startswith("."):
                names.append(name)
        return names

    def drain(self):
        while self._names():
            pass

    def wait(self, deadline):
        """(monotonic time, name) of the next published name, or None at the deadline."""
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                when = time.monotonic()
                names = self._names()
                if names:
                    return when, names[0]

    def close(self):
        os.close(self.fd)


# --- the last byte read, from the preloaded clock -------------------------------

def read_clock_entry(path, pid, since):
    """The page the clock noted for this process after `since`:
    (first data, last data, end, bytes, reads), or None."""
    try:
        lines = Path(path).read_text().splitlines()
    except OSError:
        return None
    for line in reversed(lines):
        fields = line.split()
        if len(fields) == 6 and int(fields[0]) == pid and float(fields[1]) >= since:
            return float(fields[1]), float(fields[2]), float(fields[3]), int(fields[4]), int(fields[5])
    return None


# --- the window ----------------------------------------------------------------

def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def thread_cpu(pid):
    """Seconds on the CPU so far: the whole process (to the clock tick, threads
    that ended included) and each thread alive now, by name (to the ns)."""
    ticks = cpu_ticks(pid) / os.sysconf("SC_CLK_TCK")
    threads = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = "gui" if int(tid) == pid else f.read().strip()
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                threads[tid] = (name, int(f.read().split()[0]) / 1e9)
        except OSError:
            continue
    return ticks, threads


def cpu_spent(before, after):
    """CPU seconds between two thread_cpu readings: in all, in the GUI thread
    and in the scanner thread (the one that makes every SANE call)."""
    spent = {"total": after[0] - before[0], "gui": 0.0, "scanner": 0.0}
    for tid, (name, seconds) in after[1].items():
        if name in ("gui", "scanner"):
            spent[name] += seconds - before[1].get(tid, (name, 0.0))[1]
    return spent


def wait_idle(pid, quiet=0.3, limit=20.0):
    """Until the process has used (next to) no CPU for `quiet` seconds: the
    window's work after a page must not overlap the next run."""
    deadline = time.monotonic() + limit
    before = cpu_ticks(pid)
    while time.monotonic() < deadline:
        time.sleep(quiet)
        now = cpu_ticks(pid)
        if now - before <= 1:
            return
        before = now


def scan_started(pid, folder):
    """Whether the process holds a file in the output folder open: the page's
    unnamed file exists from the start of the scan."""
    prefix = str(folder) + "/"
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                if os.readlink(f"/proc/{pid}/fd/{fd}").startswith(prefix):
                    return True
            except OSError:
                continue
    except OSError:
        pass
    return False
