"""A FAT volume in user space, as a USB stick is read, for the folder the
program writes into."""

import functools
import os
import shutil
import subprocess
from pathlib import Path

import harness
from folder_checks import entries
from harness import HarnessError, poll
from waits_and_exits import exit_timeout, window_timeout


@functools.lru_cache(maxsize=None)
def fat_problem():
    """Why a FAT volume in user space cannot be mounted here, or None."""
    if os.geteuid() != 0:
        return "mounting a file system needs root; run the suite as root to cover this"
    for tool, package in (("mkfs.vfat", "dosfstools"), ("fusefat", "fusefat")):
        if not shutil.which(tool, path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin"):
            return f"{tool} is not installed (Debian package {package})"
    if not os.path.exists("/dev/fuse"):
        return "/dev/fuse is missing"
    return None


class FatVolume:
    """A FAT image formatted with mkfs.vfat and mounted through fusefat, the
    way a USB stick is read in user space: no unnamed temporary files, no hard
    links, no renames that refuse to replace, no permission changes."""

    def __init__(self, where, size_kib=32768):
        self.image = Path(where) / "fat.img"
        self.mountpoint = Path(where) / "fat"
        self.log = Path(where) / "fusefat.log"
        self.proc = None
        sbin = os.environ.get("PATH", "") + ":/usr/sbin:/sbin"
        subprocess.run([shutil.which("mkfs.vfat", path=sbin), "-C", str(self.image), str(size_kib)],
                       check=True, capture_output=True, timeout=30)

    def mount(self):
        self.mountpoint.mkdir(exist_ok=True)
        with open(self.log, "ab") as log:
            # In the foreground, so that the test owns the file system's process;
            # single-threaded, since its writing is marked experimental.
            self.proc = subprocess.Popen(["fusefat", "-f", "-s", "-o", "rw+", str(self.image), str(self.mountpoint)],
                                         stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                         preexec_fn=harness._die_with_parent)
        poll(lambda: self.proc.poll() is not None or os.path.ismount(self.mountpoint), window_timeout(),
             f"fusefat to mount {self.mountpoint}")
        if not os.path.ismount(self.mountpoint):
            raise HarnessError(f"fusefat did not mount: {self.log.read_text(errors='replace')}")
        return self.mountpoint

    def unmount(self):
        if self.proc is None:
            return
        if os.path.ismount(self.mountpoint):
            if subprocess.run(["umount", str(self.mountpoint)], capture_output=True, timeout=30).returncode != 0:
                subprocess.run(["umount", "-l", str(self.mountpoint)], capture_output=True, timeout=30)
        harness.end_process(self.proc, exit_timeout())
        self.proc = None

    def entries_on_disk(self, folder):
        """A folder's names as the image holds them once every process is done
        with it: unmounted, then mounted afresh."""
        self.unmount()
        self.mount()
        return entries(self.mountpoint / Path(folder).relative_to(self.mountpoint))


def mount_fat(test):
    """A fresh FAT volume in the test's own folder, unmounted when the test
    ends (after the programs that use it)."""
    problem = fat_problem()
    if problem:
        test.skipTest(f"FAT folder not covered: {problem}")
    volume = FatVolume(test.tmp)
    test.addCleanup(volume.unmount)
    test.addCleanup(lambda: [p.kill() for p in test.programs])
    volume.mount()
    return volume
