"""Faults of the device, the folder and the process, met in the real window:
each failure is told once, leaves no file under a scan name and no
half-written file behind, and the window goes on working; every end of the
process is an exit, never a signal."""

import io
import os
import shutil
import signal
import stat
import subprocess
import time

import fault_window
import harness
import program_outside
import waits_and_exits
from fault_window import FaultCase, pyatspi
from folder_checks import assert_decodes, entries
from cutting_proxy import CuttingProxy
from vanishing_host import VanishingHost

RETURN_VALUE = "Return-value of sane_read"
DEVICE_NAME = "Noname frontend-tester"


def tearDownModule():
    waits_and_exits.end_suite()


class DeviceFaultTest(FaultCase):
    # (status sane_read returns, words of which the alert's explanation uses one)
    READ_FAULTS = [
        ("SANE_STATUS_JAMMED", ("jam",)),
        ("SANE_STATUS_COVER_OPEN", ("cover",)),
        ("SANE_STATUS_IO_ERROR", ("connection", "communicat")),
        ("SANE_STATUS_NO_DOCS", ("paper", "document", "feeder")),
        ("SANE_STATUS_DEVICE_BUSY", ("busy", "in use")),
        ("SANE_STATUS_NO_MEM", ("memory",)),
        ("SANE_STATUS_ACCESS_DENIED", ("denied", "permission", "access")),
        ("SANE_STATUS_INVAL", ("setting", "invalid")),
        ("SANE_STATUS_UNSUPPORTED", ("support",)),
        # The page ends before its last line: a short image is no scan.
        ("SANE_STATUS_EOF", ()),
    ]

    def test_each_read_failure_gives_one_alert_and_no_file(self):
        p = self.open()
        self.select_scanner(p)
        self.advanced(p)
        explanations = {}
        for status, words in self.READ_FAULTS:
            with self.subTest(status):
                before, files = self.count(p), entries(self.out)
                self.choose(p, RETURN_VALUE, status)
                harness.press(self.ready(p))
                text = self.expect_alert(p)
                self.assertIn(DEVICE_NAME, text)
                if words:
                    self.assertTrue(any(w in text.lower() for w in words), f"{status} explained as {text!r}")
                    explanations[status] = text
                self.assertEqual(entries(self.out), files, "a file was left by the failed scan")
                self.assertEqual(self.count(p), before)

                self.choose(p, RETURN_VALUE, "Default")
                self.scan(p)
                added = sorted(set(entries(self.out)) - set(files))
                self.assertEqual(len(added), 1, added)
                self.assertRegex(added[0], r"^scan(-\d+)?\.png$")
                assert_decodes(self, self.out / added[0])
        self.assertEqual(len(set(explanations.values())), len(explanations),
                         "different device failures read the same")
        self.session.close_window(p.wid)
        self.assertEqual(self.ended(p).out, b"")

    def test_cancelled_read_is_no_error(self):
        p = self.open()
        self.select_scanner(p)
        self.advanced(p)
        self.choose(p, RETURN_VALUE, "SANE_STATUS_CANCELLED")
        harness.press(self.ready(p))
        self.ready(p)
        self.assertNoAlert(p)
        self.assertEqual(entries(self.out), [])
        self.assertEqual(self.count(p), 0)
        self.choose(p, RETURN_VALUE, "Default")
        self.scan(p)
        self.assertEqual(entries(self.out), ["scan.png"])
        self.insert(p)
        self.assertEqual(self.ended(p).out, b"scan.png\n")


class OneByteReadTest(FaultCase):
    """A device that hands over one byte per read: lines, pixels and
    channels must still come together exactly."""

    def setUp(self):
        super().setUp()
        self.env = {"SANE_CONFIG_DIR": str(self.device_config(
            {"mode": "Color", "test-picture": '"Color pattern"', "resolution": "75"}))}

    def test_one_byte_reads_give_the_same_image(self):
        from PIL import Image, ImageChops
        p = self.open()
        self.select_scanner(p)
        self.scan(p)
        self.advanced(p)
        self.check(p, "Read limit")
        self.set_number(p, "Size of read-limit", 1)
        self.scan(p)
        self.insert(p)
        self.assertEqual(self.ended(p).out, b"scan.png\nscan-2.png\n")
        with Image.open(self.out / "scan.png") as whole, Image.open(self.out / "scan-2.png") as bytewise:
            self.assertEqual(whole.mode, "RGB")
            self.assertEqual(bytewise.size, whole.size)
            self.assertIsNone(ImageChops.difference(whole.convert("RGB"), bytewise.convert("RGB")).getbbox(),
                              "the image read one byte at a time differs")
            # The same device read by SANE's own command-line front end.
            reference = Image.open(io.BytesIO(subprocess.run(
                ["scanimage", "-d", "test:0", "--format=pnm"], env=dict(self.session.env, **self.env),
                capture_output=True, check=True, timeout=waits_and_exits.scan_timeout()).stdout))
            self.assertIsNone(ImageChops.difference(whole.convert("RGB"), reference.convert("RGB")).getbbox(),
                              "the scan differs from what the device sent")


class FolderFaultTest(FaultCase):
    """The output folder is unusable when the page is saved."""

    def make_plain_file(self, folder):
        folder.write_bytes(b"not a folder\n")

    def make_file_below_a_file(self, folder):
        folder.parent.write_bytes(b"not a folder\n")

    # (case, folder below the test's own, how it is made, whether it is
    # mounted read-only, words of which the explanation uses one)
    CASES = [
        ("missing", "gone", None, False, ("exist", "not found")),
        ("a plain file", "plain", make_plain_file, False, ("folder", "director")),
        ("below a plain file", "plain/inside", make_file_below_a_file, False, ("folder", "director")),
        ("read-only", "read only", None, True, ("permission", "read-only", "writ")),
    ]

    def test_unusable_folder_gives_one_alert_naming_it(self):
        for case, name, make, mounted, words in self.CASES:
            with self.subTest(case):
                base = self.tmp / case.replace(" ", "-")
                base.mkdir()
                folder = base / name
                mounts = None
                if make:
                    make(self, folder)
                if mounted:
                    problem = program_outside.mount_namespace_problem()
                    if problem:
                        self.skipTest(f"read-only folder not covered: {problem}")
                    folder.mkdir()
                    # Permissions do not stop root: the file system itself refuses.
                    mounts = [["--bind", "-o", "ro", str(folder), str(folder)]]
                before = {str(path): path.read_bytes() if path.is_file() else None for path in base.rglob("*")}
                p = self.open(folder, mounts=mounts)
                self.select_scanner(p)
                harness.press(self.ready(p))
                text = self.expect_alert(p)
                self.assertIn(str(folder), text, "the alert does not name the folder")
                self.assertTrue(any(w in text.lower() for w in words), f"{case} explained as {text!r}")
                self.assertEqual(self.count(p), 0)
                after = {str(path): path.read_bytes() if path.is_file() else None for path in base.rglob("*")}
                self.assertEqual(after, before, "the failed scan changed the folder")
                self.session.close_window(p.wid)
                self.assertEqual(self.ended(p).status, 1)

    def test_folder_removed_while_the_window_is_open(self):
        p = self.open()
        self.select_scanner(p)
        self.scan(p)
        (self.out / "scan.png").rename(self.tmp / "taken.png")
        self.out.rmdir()
        harness.press(self.ready(p))
        self.assertIn(str(self.out), self.expect_alert(p))
        self.assertFalse(self.out.exists(), "the folder came back")
        self.assertEqual(self.count(p), 1)
        self.insert(p)
        self.assertEqual(self.ended(p).out, b"scan.png\n")
        assert_decodes(self, self.tmp / "taken.png")

    def test_full_disk(self):
        problem = program_outside.mount_namespace_problem()
        if problem:
            self.skipTest(f"full disk not covered: {problem}")
        p = self.open(mounts=[["-t", "tmpfs", "-o", "size=64k,mode=0755", "korvi-full", str(self.out)]])
        seen = program_outside.inside(p, self.out)
        free = os.statvfs(seen).f_bfree
        self.select_scanner(p)
        self.advanced(p)
        # Uncompressed, this page is over a megabyte.
        self.choose(p, "Scan resolution", "300 dpi")
        self.choose(p, "Format", "TIFF")
        harness.press(self.ready(p))
        text = self.expect_alert(p)
        self.assertIn(str(self.out), text)
        self.assertTrue(any(w in text.lower() for w in ("full", "space")), text)
        self.assertEqual(entries(seen), [], "something of the failed scan stayed in the folder")
        self.assertEqual(os.statvfs(seen).f_bfree, free, "the failed scan still holds space")
        self.assertEqual([f for f in program_outside.open_files(p) if str(self.out) in f], [],
                         "the failed scan's file is still open")
        self.assertEqual(self.count(p), 0)

        # A page that fits goes in.
        self.choose(p, "Format", "PNG")
        self.scan(p)
        self.assertEqual(entries(seen), ["scan.png"])
        assert_decodes(self, seen / "scan.png")
        self.insert(p)
        self.assertEqual(self.ended(p).out, b"scan.png\n")


class NamingTest(FaultCase):
    def test_odd_existing_entries_are_left_alone(self):
        outside = self.tmp / "outside.png"
        outside.write_bytes(b"someone else's\n")
        locked = b"read-only, not ours\n"
        (self.out / "scan.png").symlink_to(self.tmp / "nowhere.png")
        os.mkfifo(self.out / "scan-2.png")
        (self.out / "scan-3.png").symlink_to(outside)
        (self.out / "scan-4.png").write_bytes(locked)
        (self.out / "scan-4.png").chmod(0o444)
        p = self.open()
        self.select_scanner(p)
        self.scan(p)
        self.insert(p)
        self.assertEqual(self.ended(p).out, b"scan-5.png\n")
        self.assertFalse(os.path.lexists(self.tmp / "nowhere.png"), "written through a dangling link")
        self.assertEqual(os.readlink(self.out / "scan.png"), str(self.tmp / "nowhere.png"))
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.out / "scan-2.png").st_mode))
        self.assertEqual(outside.read_bytes(), b"someone else's\n")
        self.assertTrue((self.out / "scan-3.png").is_symlink())
        self.assertEqual((self.out / "scan-4.png").read_bytes(), locked)
        assert_decodes(self, self.out / "scan-5.png")

    def test_two_windows_scanning_into_one_folder(self):
        first = self.open(caption="First")
        second = self.open(caption="Second")
        pair = (first, second)
        for p in pair:
            self.select_scanner(p)
        rounds = 6
        for n in range(1, rounds + 1):
            buttons = [self.ready(p) for p in pair]
            for button in buttons:
                harness.press(button)
            for p in pair:
                harness.poll(lambda: self.count(p) == n or self.alerts(p), waits_and_exits.scan_timeout(),
                             f"{p.caption} to count {n} scans")
                self.assertEqual(self.alerts(p), [])
        reports = []
        for p in pair:
            self.insert(p)
            reports.append(self.ended(p).out.decode().splitlines())
        for report in reports:
            self.assertEqual(len(set(report)), rounds, report)
        self.assertEqual(set(reports[0]) & set(reports[1]), set(), "both windows report the same file")
        self.assertEqual(set(reports[0]) | set(reports[1]), set(entries(self.out)))
        for name in entries(self.out):
            assert_decodes(self, self.out / name)

    # Folder names as the parent passes them: text, or bytes that are not UTF-8.
    FOLDERS = [
        ("blanks and letters beyond ASCII", "Scans – Überweisung März 扫描 "),
        ("bytes that are not UTF-8", os.fsdecode(b"scans-\xff\xfe latin1 \xe9")),
    ]

    def test_odd_folder_names(self):
        for case, name in self.FOLDERS:
            with self.subTest(case):
                folder = self.tmp / name
                folder.mkdir()
                p = self.open(folder)
                self.select_scanner(p)
                self.scan(p)
                self.insert(p)
                self.assertEqual(self.ended(p).out, b"scan.png\n")
                self.assertEqual(os.listdir(os.fsencode(folder)), [b"scan.png"])
                assert_decodes(self, folder / "scan.png")
        self.assertEqual(sorted(d.name for d in self.tmp.iterdir() if d.is_dir()),
                         sorted(["out"] + [name for _, name in self.FOLDERS]), "a folder was made elsewhere")


class SlowScanTest(FaultCase):
    """Pages that take seconds, and what may happen meanwhile."""

    # (case, started under a parent, how the run is ended)
    ENDINGS = [
        ("parent killed", True, lambda self, p: p.kill_parent(signal.SIGKILL)),
        ("window closed", False, lambda self, p: self.session.close_window(p.wid)),
    ]

    def test_run_ended_during_a_scan(self):
        for case, under_parent, end in self.ENDINGS:
            with self.subTest(case):
                folder = self.tmp / case.replace(" ", "-")
                folder.mkdir()
                p = self.open(folder, under_parent=under_parent)
                self.select_scanner(p)
                self.scan(p)
                self.make_slow(p)
                self.start_scan(p)
                self.assertEqual(entries(folder), ["scan.png"], "the page being written has a name")
                end(self, p)
                self.assertExitWithin(p, waits_and_exits.prompt_exit(), 1, b"")
                self.assertEqual(entries(folder), ["scan.png"])
                assert_decodes(self, folder / "scan.png")

    def test_parent_killed_while_an_alert_is_open(self):
        p = self.open(under_parent=True)
        self.select_scanner(p)
        self.scan(p)
        self.advanced(p)
        self.choose(p, RETURN_VALUE, "SANE_STATUS_JAMMED")
        harness.press(self.ready(p))
        harness.poll(lambda: self.alerts(p), waits_and_exits.scan_timeout(), "the alert")
        p.kill_parent(signal.SIGKILL)
        self.assertExitWithin(p, waits_and_exits.prompt_exit(), 1, b"")
        self.assertEqual(entries(self.out), ["scan.png"])
        assert_decodes(self, self.out / "scan.png")

    def test_cancel(self):
        p = self.open()
        self.select_scanner(p)
        self.make_slow(p, resolution="600 dpi")
        self.start_scan(p)
        started = time.monotonic()
        harness.press(self.fixed(p, "Cancel", pyatspi.ROLE_PUSH_BUTTON))
        self.ready(p)
        # The whole page would take more than ten seconds.
        self.assertLess(time.monotonic() - started, 2.0 * waits_and_exits.slowness(), "seconds until the scan stopped")
        self.assertNoAlert(p)
        self.assertEqual(entries(self.out), [])
        self.assertEqual(self.count(p), 0)
        self.check(p, "Read delay", False)
        self.scan(p)
        self.assertEqual(entries(self.out), ["scan.png"])
        self.session.close_window(p.wid)
        self.assertEqual(self.ended(p).status, 1)


class SilentScannerTest(FaultCase):
    """A scanner that stops sending in the middle of its second page and
    waits to be cancelled, preloaded into the program; the window's minute
    of patience is shortened to a few seconds."""

    SILENCE = 2

    def setUp(self):
        super().setUp()
        self.env = {
            "LD_PRELOAD": os.environ["KORVI_SILENT_LIBRARY"],
            "KORVI_SILENT_AFTER_PAGES": "1",
            "KORVI_SILENCE_SECONDS": str(self.SILENCE),
            # The library comes before the sanitizers' runtime in a checked build.
            "ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"])),
        }

    def fall_silent(self, p):
        """Scans the whole first page, starts the second and returns once the
        window says the scanner is silent."""
        self.select_scanner(p)
        self.scan(p)
        status = self.fixed(p, "Scanner status", pyatspi.ROLE_NOTIFICATION)
        harness.press(self.ready(p))
        said = f"The scanner has sent nothing for {self.SILENCE} s"
        harness.poll(lambda: said in harness.text_of(status), self.SILENCE + waits_and_exits.scan_timeout(),
                     "the status line to say the scanner is silent")
        return status

    def test_silence_is_told_and_cancel_leaves_the_scanner_usable(self):
        p = self.open()
        status = self.fall_silent(p)
        cancel = self.fixed(p, "Cancel", pyatspi.ROLE_PUSH_BUTTON)
        self.assertTrue(harness.is_enabled(cancel), "Cancel is disabled while the scanner is silent")
        self.assertEqual(self.count(p), 1)
        harness.press(cancel)
        self.ready(p)
        self.assertIn("Scan cancelled.", harness.text_of(status))
        self.assertNoAlert(p)
        self.assertEqual(entries(self.out), ["scan.png"])
        self.scan(p)
        self.assertEqual(entries(self.out), ["scan-2.png", "scan.png"])
        self.insert(p)
        self.assertEqual(self.ended(p).out, b"scan.png\nscan-2.png\n")

    def test_window_closes_while_the_scanner_is_silent(self):
        p = self.open()
        self.fall_silent(p)
        self.session.close_window(p.wid)
        self.assertExitWithin(p, waits_and_exits.prompt_exit(), 1, b"")
        self.assertEqual(entries(self.out), ["scan.png"])


class VanishingScannerTest(VanishingHost, FaultCase):
    """A network scanner whose server goes away."""

    NET_DEVICE = "net:127.0.0.1:test:0"
    devices = dict(fault_window.DEVICES, **{NET_DEVICE: f"{DEVICE_NAME} ({NET_DEVICE})"})
    # A connection that ends says so at once; this leaves time for a slow build.
    NOTICED_WITHIN = 10.0

    def test_server_killed_during_a_scan(self):
        p = self.open(env=self.serve())
        self.select_scanner(p, self.NET_DEVICE)
        self.make_slow(p)
        self.start_scan(p)
        self.kill_server()
        with self.subTest("the loss is told, once"):
            text = self.expect_alert(p, timeout=self.NOTICED_WITHIN * waits_and_exits.slowness(), settle=1.0)
            self.assertIn(DEVICE_NAME, text)
            self.assertEqual(self.count(p), 0)
        self.assertEqual(entries(self.out), [])
        with self.subTest("the window goes on"):
            self.go_on_locally(p, 0)
        self.close(p)

    # (what is done once the server is gone, whether an alert must follow)
    AFTER_LOSS = [
        ("Scan", lambda self, p: harness.press(self.ready(p)), True),
        ("Preview", lambda self, p: harness.press(self.fixed(p, "Preview", pyatspi.ROLE_PUSH_BUTTON)), True),
        ("nothing but another scanner chosen", lambda self, p: None, False),
    ]

    def test_server_killed_between_scans(self):
        for case, act, alerted in self.AFTER_LOSS:
            with self.subTest(case):
                folder = self.tmp / case.replace(" ", "-")
                folder.mkdir()
                self.session.stop_saned()
                p = self.open(folder, env=self.serve())
                self.select_scanner(p, self.NET_DEVICE)
                self.scan(p)
                self.kill_server()
                act(self, p)
                if alerted:
                    self.assertIn(DEVICE_NAME, self.expect_alert(p))
                self.go_on_locally(p, 1)
                self.assertEqual(entries(folder), ["scan-2.png", "scan.png"])
                self.close(p)


class CutConnectionTest(VanishingHost, FaultCase):
    """A network scanner whose connection is cut at a chosen byte of the
    server's replies, as when the server dies or the network drops in the
    middle of the option traffic. The server stays down for the window
    until it is back, and then the same scanner is chosen again and scans."""

    NET_DEVICE = VanishingScannerTest.NET_DEVICE
    devices = VanishingScannerTest.devices
    SERVER_PORT = 6567

    def setUp(self):
        # The network backend frees what a cut reply left in a record on its
        # stack; the program clears that stack before each call, but a
        # sanitized build lays its own frames out otherwise and the clear
        # does not reach the record, so the library's bad free ends the
        # program there. The buffers of the connection that is never closed
        # would be reported as leaks as well.
        if waits_and_exits.program_is_sanitized():
            self.skipTest("the network backend's own bad free on a cut connection is not worked around in a sanitized build")
        super().setUp()

    def serve(self):
        if getattr(self, "proxy", None):
            self.proxy.stop()
        port = self.session.SANE_PORT
        for taken in (port, self.SERVER_PORT):
            if self.session._listening(taken):
                self.skipTest(f"127.0.0.1:{taken} is taken (another test's saned)")
        server = self.session.copy_sane_config("sane-test")
        saned = shutil.which("saned", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")
        self.session._start([saned, "-l", "-e", "-b", "127.0.0.1", "-p", str(self.SERVER_PORT)],
                            dict(self.session.env, SANE_CONFIG_DIR=str(server)), "saned")
        harness.poll(lambda: self.session._listening(self.SERVER_PORT), waits_and_exits.window_timeout(),
                     "saned behind the relay")
        self.proxy = CuttingProxy(port, self.SERVER_PORT)
        self.addCleanup(self.proxy.stop)
        client = self.session.copy_sane_config("sane-net")
        (client / "dll.conf").write_text("test\nnet\n")
        shutil.copy(harness.DATA / "sane-test" / "test.conf", client)
        return {"SANE_CONFIG_DIR": str(client)}

    def cut_after(self, p, server_bytes, act):
        self.proxy.arm(server_bytes, p.pid)
        act()
        self.assertTrue(self.proxy.cuts.wait(waits_and_exits.scan_timeout()), "the connection was never cut")

    # (what meets the cut, what is done before the relay is armed and after)
    CUTS = [
        ("opening the scanner", lambda self, p: self.select_scanner(p, "test:0"),
         lambda self, p: self.select_scanner(p, self.NET_DEVICE, ready=False)),
        ("a preview setting its options", lambda self, p: self.select_scanner(p, self.NET_DEVICE),
         lambda self, p: harness.press(self.fixed(p, "Preview", pyatspi.ROLE_PUSH_BUTTON))),
        ("a scan", lambda self, p: self.select_scanner(p, self.NET_DEVICE),
         lambda self, p: harness.press(self.ready(p))),
    ]
    # Server bytes passed before the cut: inside the first reply, and
    # further on, between and inside the replies about single options.
    AT = [6, 700, 3000]

    def test_connection_cut_in_the_option_traffic(self):
        for case, before, act in self.CUTS:
            for at in self.AT:
                with self.subTest(case, at=at):
                    folder = self.tmp / f"{case.replace(' ', '-')}-{at}"
                    folder.mkdir()
                    self.session.stop_saned()
                    p = self.open(folder, env=self.serve())
                    before(self, p)
                    self.cut_after(p, at, lambda: act(self, p))
                    self.assertIn(DEVICE_NAME, self.expect_alert(p))
                    self.go_on_locally(p, 0)
                    self.proxy.back()
                    self.select_scanner(p, self.NET_DEVICE)
                    self.scan(p)
                    self.assertEqual(entries(folder), ["scan-2.png", "scan.png"])
                    self.close(p)
                    self.proxy.stop()


if __name__ == "__main__":
    import unittest
    unittest.main()
