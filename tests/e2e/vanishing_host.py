"""A scanner host on loopback that the test can take away: saned serving
the test backend's scanners on 127.0.0.1, killed with every process it
forked for its connections."""

import os
import shutil
import signal

import harness
import program_outside
import waits_and_exits
from harness import pyatspi


class VanishingHost:
    """Mixed into a FaultCase: serve() before opening the window, then
    kill_server() to make the host go away under it."""

    def setUp(self):
        super().setUp()
        self.addCleanup(self.session.stop_saned)

    def serve(self):
        """A saned on loopback; the window sees its scanners and this computer's."""
        port = self.session.SANE_PORT
        try:
            harness.poll(lambda: not self.session._listening(port), 60, f"127.0.0.1:{port} to be free", 0.5)
        except harness.HarnessError:
            self.skipTest(f"127.0.0.1:{port} stayed taken for 60 s (another test's saned)")
        client = self.session.start_saned()
        (client / "dll.conf").write_text("test\nnet\n")
        shutil.copy(harness.DATA / "sane-test" / "test.conf", client)
        return {"SANE_CONFIG_DIR": str(client)}

    def sending_an_image(self):
        """Whether saned has begun to send image data: from a scan or
        preview's start to its end, and only then, it holds a data socket
        besides its connection's control socket."""
        saned = self.session.procs["saned"]
        for pid in program_outside.descendants_of(saned.pid):
            try:
                links = [os.readlink(f"/proc/{pid}/fd/{fd}") for fd in os.listdir(f"/proc/{pid}/fd")]
            except OSError:
                continue
            if sum(link.startswith("socket:[") for link in links) >= 2:
                return True
        return False

    def kill_server(self):
        saned = self.session.procs["saned"]
        # The listener and the process it forked for this connection.
        for pid in program_outside.descendants_of(saned.pid) + [saned.pid]:
            os.kill(pid, signal.SIGKILL)
        saned.wait(waits_and_exits.exit_timeout())

    def go_on_locally(self, p, scans_before):
        """The window still works: a scanner of this computer scans."""
        if p.running() and not self.alerts(p):
            # Where the window still shows a scan running, a person presses Cancel.
            cancel = self.fixed(p, "Cancel", pyatspi.ROLE_PUSH_BUTTON)
            if harness.is_enabled(cancel):
                harness.press(cancel)
                harness.poll(lambda: not harness.is_enabled(cancel) or self.alerts(p), waits_and_exits.scan_timeout(),
                             "the cancel to end the scan")
        if not p.running():
            self.ended(p)
            self.fail(f"{p} ended: {p.wait(0)!r}")
        self.select_scanner(p, "test:0")
        self.scan(p)
        self.assertEqual(self.count(p), scans_before + 1)

    def close(self, p):
        if not p.running():
            self.ended(p)
            self.fail(f"{p} ended before it was closed: {p.wait(0)!r}")
        self.session.close_window(p.wid)
        self.assertExitWithin(p, waits_and_exits.prompt_exit(), 1, b"")
