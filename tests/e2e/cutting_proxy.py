"""A relay on 127.0.0.1 between the window and saned that can cut a
connection at an exact point of its traffic, as a server that dies or a
network that drops would.

The window's net backend dials 6566 only, so the relay listens there and
saned on another port. arm(n, pid) makes the next n bytes that the server
sends to process pid (over any of its connections; other processes, such as
the window's device searches, are relayed untouched) the last ones: the
relay passes them, then closes both sides of that connection. From then
on the server is down for that process, whose new connections are closed
at once, until back(). Run in a thread of the test; every byte moves through one select loop, so a cut lands at the same
byte whatever the machine's speed.
"""

import os
import select
import socket
import threading


class CuttingProxy:
    def __init__(self, listen_port, server_port):
        self.server_port = server_port
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", listen_port))
        self.listener.listen(8)
        self._lock = threading.Lock()
        self._left = None  # bytes the server may still send before the cut
        self._pid = None
        self._down_for = None  # the process the server is down for since the cut
        self._cuttable = set()  # client sockets of the armed process
        self.cuts = threading.Event()
        self._wake_r, self._wake_w = socket.socketpair()
        self._stopping = False
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def arm(self, server_bytes, pid):
        with self._lock:
            self.cuts.clear()
            self._left = server_bytes
            self._pid = pid
        self._wake_w.send(b"x")

    def back(self):
        with self._lock:
            self._down_for = None

    def stop(self):
        if self._stopping:
            return
        self._stopping = True
        self._wake_w.send(b"x")
        self._thread.join(10)
        for sock in (self.listener, self._wake_r, self._wake_w):
            sock.close()

    def _run(self):
        pairs = {}  # socket -> (peer socket, whether it is the server side)
        while not self._stopping:
            readable, _, _ = select.select([self.listener, self._wake_r, *pairs], [], [])
            for sock in readable:
                if sock is self._wake_r:
                    sock.recv(64)
                    with self._lock:
                        if self._pid is not None:
                            self._cuttable = {peer for client, (peer, from_server) in pairs.items()
                                              if not from_server and _owned_by(client, self._pid)}
                elif sock is self.listener:
                    client, _ = self.listener.accept()
                    with self._lock:
                        down_for = self._down_for
                    if down_for is not None and _owned_by(client, down_for):
                        client.close()
                        continue
                    server = socket.create_connection(("127.0.0.1", self.server_port))
                    pairs[client] = (server, False)
                    if self._pid is not None and _owned_by(client, self._pid):
                        self._cuttable.add(server)
                    pairs[server] = (client, True)
                elif sock in pairs:
                    self._relay(sock, pairs)
        for sock in pairs:
            sock.close()

    def _relay(self, sock, pairs):
        peer, from_server = pairs[sock]
        try:
            data = sock.recv(65536)
        except OSError:
            data = b""
        cut = False
        if data and from_server and sock in self._cuttable:
            with self._lock:
                if self._left is not None:
                    if len(data) >= self._left:
                        data, cut = data[:self._left], True
                        self._left = None
                    else:
                        self._left -= len(data)
        if data:
            try:
                peer.sendall(data)
            except OSError:
                cut = True
        if not data or cut:
            for end in (sock, peer):
                pairs.pop(end, None)
                self._cuttable.discard(end)
                try:
                    end.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                end.close()
            if cut:
                with self._lock:
                    self._down_for, self._pid = self._pid, None
                self.cuts.set()


def _owned_by(client, pid):
    """Whether the far end of an accepted loopback connection is a socket of pid."""
    port = client.getpeername()[1]
    try:
        with open("/proc/net/tcp") as table:
            rows = [line.split() for line in list(table)[1:]]
        inodes = {row[9] for row in rows if row[1] == f"0100007F:{port:04X}"}
        links = {os.readlink(f"/proc/{pid}/fd/{fd}") for fd in os.listdir(f"/proc/{pid}/fd")}
    except OSError:
        return False
    return any(f"socket:[{inode}]" in links for inode in inodes)
