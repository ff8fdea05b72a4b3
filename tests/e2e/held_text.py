"""Stands in for the recognition helper between the window and the real
one: passes every request on and every answer back, until it holds the
answer to the page asked `after + 1`-th of all the window's helpers (the
window reads pages side by side in several, and asks for them in scan
order). Then it stops itself (SIGSTOP) before passing that answer on, so
that the page's text is known not to be in, on any machine, for as long as
the test wants; a SIGCONT lets it go on. The helpers count the pages they
are asked in the file COUNT, under a lock.

    held_text.py AFTER COUNT REAL_HELPER
"""

import collections
import ctypes
import fcntl
import os
import signal
import struct
import subprocess
import sys
import threading

ANSWER_HEADER = 8  # "KRA1", then the payload's length
READ_PAGE, MEASURE, READ_TURNED = 2, 3, 4  # request kinds with a page's pixels


def read_exactly(stream, size):
    data = bytearray()
    while len(data) < size:
        got = stream.read(size - len(data))
        if not got:
            return None
        data += got
    return bytes(data)


def next_page_number(count_file):
    """The number of this page among all the pages the window's helpers were
    asked, counted from 1."""
    with open(count_file, "a+") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        f.seek(0)
        number = int(f.read() or 0) + 1
        f.seek(0)
        f.truncate()
        f.write(str(number))
        return number


PR_SET_PDEATHSIG = 1


def main():
    # As the real helper does: it ends with the window, however that ends.
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
    after, count_file, real = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    helper = subprocess.Popen([real], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    # One entry a request, in order, as its answer will come: whether to hold it.
    holds = collections.deque()
    asked = threading.Condition()
    stdin = os.fdopen(0, "rb", buffering=0)

    def requests():
        while True:
            head = read_exactly(stdin, 8)
            if head is None:
                break
            kind = struct.unpack("<I", head[4:8])[0]
            request = head
            if kind in (READ_PAGE, READ_TURNED):
                length = read_exactly(stdin, 4) or b""
                request += length
                if len(length) == 4:
                    request += read_exactly(stdin, struct.unpack("<I", length)[0]) or b""
            if kind in (READ_PAGE, MEASURE, READ_TURNED):
                size = read_exactly(stdin, 12) or b""
                request += size
                if len(size) == 12:
                    width, height, _ = struct.unpack("<III", size)
                    request += read_exactly(stdin, width * height) or b""
            hold = kind in (READ_PAGE, READ_TURNED) and next_page_number(count_file) == after + 1
            with asked:
                holds.append(hold)
                asked.notify()
            helper.stdin.write(request)
            helper.stdin.flush()
        helper.stdin.close()
    threading.Thread(target=requests, daemon=True).start()

    out = sys.stdout.buffer
    while True:
        head = read_exactly(helper.stdout, ANSWER_HEADER)
        if head is None:
            break
        payload = read_exactly(helper.stdout, struct.unpack("<I", head[4:8])[0])
        if payload is None:
            break
        with asked:
            asked.wait_for(lambda: holds)
            hold = holds.popleft()
        if hold:
            os.kill(os.getpid(), signal.SIGSTOP)
        out.write(head + payload)
        out.flush()
    helper.wait()


if __name__ == "__main__":
    main()
