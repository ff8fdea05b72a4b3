"""Stands in for the recognition helper between the window and the real
one: passes every request on and every answer back, until it holds the
answer to page `after + 1`. Then it stops itself (SIGSTOP) before passing
that answer on, so that the page's text is known not to be in, on any
machine, for as long as the test wants; a SIGCONT lets it go on. Only the
first helper asked for pages holds one: the file HELD, made as it takes
its first request, tells the helpers started after it to pass everything
on.

    held_text.py AFTER HELD REAL_HELPER
"""

import ctypes
import os
import signal
import struct
import subprocess
import sys
import threading

ANSWER_HEADER = 8  # "KRA1", then the payload's length
PAGE_STATUSES = (1, 4)  # a page's text, a page's text read upright
LIST_LANGUAGES = 1  # the request for the installed languages


def read_exactly(stream, size):
    data = b""
    while len(data) < size:
        got = stream.read(size - len(data))
        if not got:
            return None
        data += got
    return data


PR_SET_PDEATHSIG = 1


def main():
    # As the real helper does: it ends with the window, however that ends.
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
    after, held, real = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    helper = subprocess.Popen([real], stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    # Only a helper asked for a page's text holds it (not the one the window
    # asks for its languages), and only the first such: it says so by HELD.
    holds = threading.Event()

    def requests():
        first = b""
        while len(first) < 8:
            data = os.read(0, 8 - len(first))
            if not data:
                break
            first += data
        if len(first) == 8 and struct.unpack("<I", first[4:8])[0] != LIST_LANGUAGES and not os.path.exists(held):
            open(held, "w").close()
            holds.set()
        helper.stdin.write(first)
        helper.stdin.flush()
        while True:
            data = os.read(0, 1 << 16)
            if not data:
                break
            helper.stdin.write(data)
            helper.stdin.flush()
        helper.stdin.close()
    threading.Thread(target=requests, daemon=True).start()

    pages = 0
    out = sys.stdout.buffer
    while True:
        head = read_exactly(helper.stdout, ANSWER_HEADER)
        if head is None:
            break
        payload = read_exactly(helper.stdout, struct.unpack("<I", head[4:8])[0])
        if payload is None:
            break
        if len(payload) >= 4 and struct.unpack("<I", payload[:4])[0] in PAGE_STATUSES:
            pages += 1
            if pages == after + 1 and holds.is_set():
                os.kill(os.getpid(), signal.SIGSTOP)
        out.write(head + payload)
        out.flush()
    helper.wait()


if __name__ == "__main__":
    main()
