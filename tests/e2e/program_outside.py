"""A running program seen from outside: its processes, its file descriptors,
its own mount namespace and whether one can be given to it here."""

import functools
import os
import shutil
import subprocess
from pathlib import Path


def descendants_of(pid):
    """Every process below pid, deepest first."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_bytes()
        except OSError:
            continue
        ppid = int(stat[stat.rfind(b")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    found, stack = [], [pid]
    while stack:
        for kid in children.get(stack.pop(), []):
            found.append(kid)
            stack.append(kid)
    return list(reversed(found))


@functools.lru_cache(maxsize=None)
def mount_namespace_problem():
    """Why the program cannot be given mounts of its own here, or None."""
    if os.geteuid() != 0:
        return "mounting a file system needs root; run the suite as root to cover this"
    if not shutil.which("unshare"):
        return "unshare (util-linux) is not installed"
    probe = subprocess.run(["unshare", "-m", "--propagation", "private", "--", "mount", "-t", "tmpfs",
                            "-o", "size=4k", "none", "/mnt"], capture_output=True, timeout=10)
    if probe.returncode != 0:
        return f"no private mount namespace here: {probe.stderr.decode(errors='replace').strip()}"
    return None


def inside(p, path):
    """A path as the program sees it, in its own mount namespace."""
    return Path(f"/proc/{p.pid}/root") / Path(path).relative_to("/")


def open_files(p):
    """Where the program's file descriptors point."""
    found = []
    for fd in os.listdir(f"/proc/{p.pid}/fd"):
        try:
            found.append(os.readlink(f"/proc/{p.pid}/fd/{fd}"))
        except OSError:
            pass
    return found
