"""Stands in for the application that starts korvi-scan, so a test can make that
parent die at a chosen moment. Started by harness.ParentedProgram with one JSON
argument; prints the program's pid on its first line of output.

Modes:
  stay          start the program and live until killed; SIGUSR1 makes it
                exit normally (status 0) instead
  exit-before-exec
                fork; the child waits until this process has exited (it is
                re-parented by then) and only then becomes the program
  exit-when-armed
                start the program and exit as soon as it has armed its watch on
                this process (it holds a pidfd), or after arm_timeout seconds;
                then waits after_armed seconds more. Prints "armed" or
                "not armed" as its second line.
  exit-after    start the program and exit after `delay` seconds
"""

import json
import os
import signal
import sys
import time


def holds_pidfd(pid):
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                if os.readlink(f"/proc/{pid}/fd/{fd}") == "anon_inode:[pidfd]":
                    return True
            except OSError:
                pass
    except OSError:
        pass
    return False


def become_program(launch):
    os.chdir(launch["cwd"])
    null = os.open(os.devnull, os.O_RDONLY)
    out = os.open(launch["stdout"], os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    err = os.open(launch["stderr"], os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    os.dup2(null, 0)
    os.dup2(out, 1)
    os.dup2(err, 2)
    for fd in (null, out, err):
        os.close(fd)
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    argv0 = launch.get("argv0") or launch["program"]
    try:
        os.execv(launch["program"], [argv0, *launch["args"]])
    finally:
        os._exit(127)


def wait_until_orphaned(parent):
    """Returns once `parent` is no longer this process's parent (gives up after 10 s)."""
    deadline = time.monotonic() + 10
    while os.getppid() == parent:
        if time.monotonic() > deadline:
            os._exit(126)
        time.sleep(0.002)


def main():
    launch = json.loads(sys.argv[1])
    mode = launch["mode"]
    me = os.getpid()
    pid = os.fork()
    if pid == 0:
        if mode == "exit-before-exec":
            wait_until_orphaned(me)
        become_program(launch)

    print(pid, flush=True)
    if mode == "stay":
        signal.signal(signal.SIGUSR1, lambda *_: os._exit(0))
        while True:
            signal.pause()
    elif mode == "exit-before-exec":
        pass
    elif mode == "exit-when-armed":
        deadline = time.monotonic() + launch.get("arm_timeout", 5)
        while not holds_pidfd(pid) and time.monotonic() < deadline:
            time.sleep(0.001)
        print("armed" if holds_pidfd(pid) else "not armed", flush=True)
        time.sleep(launch.get("after_armed", 0))
    elif mode == "exit-after":
        time.sleep(launch["delay"])
    else:
        sys.exit(f"unknown mode {mode}")
    os._exit(0)


if __name__ == "__main__":
    main()
