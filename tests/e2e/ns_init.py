"""Process 1 of a fresh PID namespace (run under `unshare -pf --mount-proc`), so
that an orphan is adopted by process 1 exactly as on a machine with no
subreaper. Starts korvi-scan as told by its one JSON argument, reaps every
process, and prints {"status": ..., "elapsed": ...} for the program: status is
the exit status, -signal, or null when it was still running at the deadline.

how:
  orphan   the program's parent exits first; its child waits until it has
           been adopted by process 1 and only then becomes the program
  direct   process 1 itself starts the program
"""

import json
import os
import signal
import sys
import time

from fake_parent import become_program, wait_until_orphaned


def start(launch):
    if launch["how"] == "direct":
        pid = os.fork()
        if pid == 0:
            become_program(launch)
        return pid
    rfd, wfd = os.pipe()
    if os.fork() == 0:
        os.close(rfd)
        me = os.getpid()
        child = os.fork()
        if child == 0:
            wait_until_orphaned(me)
            become_program(launch)
        os.write(wfd, str(child).encode())
        os._exit(0)
    os.close(wfd)
    pid = int(os.read(rfd, 32))
    os.close(rfd)
    return pid


def main():
    launch = json.loads(sys.argv[1])
    assert os.getpid() == 1, "must run as process 1 of its own PID namespace"
    started = time.monotonic()
    program = start(launch)
    deadline = started + launch["timeout"]
    status, elapsed, timed_out = None, None, False
    while True:
        try:
            pid, raw = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            break
        if pid == program:
            status = os.waitstatus_to_exitcode(raw)
            elapsed = time.monotonic() - started
            break
        if pid == 0:
            if not timed_out and time.monotonic() > deadline:
                timed_out = True
                os.kill(program, signal.SIGKILL)
            time.sleep(0.005)
    if timed_out:
        status = None
    print(json.dumps({"status": status, "elapsed": elapsed}), flush=True)
    # Leaving ends every other process of the namespace.


if __name__ == "__main__":
    main()
