"""A stand-in for saned that knows only how to say hello and list devices.

Real saned serves what its backends find; this one serves whatever device
records a test hands it, so the window can be shown strings no real scanner
would send. Run as a program (the tests do) or use serve() in a thread:

    python3 net_fake_saned.py PORT DEVICES.json

DEVICES.json holds a list of [name, vendor, model, type].

The wire format: every number is a 4-byte big-endian word; a string is a word
counting its bytes with the closing NUL, then those bytes (0 for none); a
pointer is a word that is 1 for NULL, 0 when the value follows; an array is
a word counting its elements, then the elements. The device list is an array
of pointers to records of four strings, its last pointer NULL.
"""

import json
import socket
import struct
import sys
import threading

NET_INIT = 0
NET_GET_DEVICES = 1
NET_EXIT = 10

STATUS_GOOD = 0
PROTOCOL_VERSION = (1 << 24) | (0 << 16) | 3


def word(value):
    return struct.pack(">I", value)


def string(text):
    if text is None:
        return word(0)
    data = text.encode() + b"\0"
    return word(len(data)) + data


def device_list(devices):
    out = word(len(devices) + 1)
    for record in devices:
        out += word(0) + b"".join(string(field) for field in record)
    return out + word(1)


class _Reader:
    def __init__(self, conn):
        self.conn = conn

    def exactly(self, n):
        data = b""
        while len(data) < n:
            chunk = self.conn.recv(n - len(data))
            if not chunk:
                raise EOFError
            data += chunk
        return data

    def word(self):
        return struct.unpack(">I", self.exactly(4))[0]

    def string(self):
        n = self.word()
        return self.exactly(n) if n else None


def _serve_client(conn, devices):
    reader = _Reader(conn)
    try:
        while True:
            procedure = reader.word()
            if procedure == NET_INIT:
                reader.word()  # the client's version
                reader.string()  # its user name
                conn.sendall(word(STATUS_GOOD) + word(PROTOCOL_VERSION))
            elif procedure == NET_GET_DEVICES:
                conn.sendall(word(STATUS_GOOD) + device_list(devices))
            else:
                # NET_EXIT, or anything this stand-in cannot do: hang up, as
                # a saned that lost its scanner would.
                return
    except (EOFError, OSError):
        pass
    finally:
        conn.close()


def serve(listener, devices):
    while True:
        try:
            conn, _ = listener.accept()
        except OSError:
            return  # the listener was closed
        threading.Thread(target=_serve_client, args=(conn, devices), daemon=True).start()


def main():
    port, devices_path = int(sys.argv[1]), sys.argv[2]
    with open(devices_path) as f:
        devices = [tuple(d) for d in json.load(f)]
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(16)
    serve(listener, devices)


if __name__ == "__main__":
    main()
