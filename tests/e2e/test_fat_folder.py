"""A folder on a FAT volume read in user space (fusefat), where a scan file
cannot be made the usual way: no unnamed files, no hard links, no renames that
refuse to replace, no permission changes. Scans still land complete under the
first free name, nothing is ever replaced, and the hidden file a scan is
written to goes with the program however it ends."""

import signal

import fault_window
import harness
import waits_and_exits
from fat_volume import mount_fat
from fault_window import FaultCase
from folder_checks import assert_decodes, entries, hidden_temporaries

SOMEONE_ELSES = b"\x89PNG\r\n\x1a\n not ours, and not to be touched\n"


def tearDownModule():
    waits_and_exits.end_suite()


class FatFolderCase(FaultCase):
    def setUp(self):
        super().setUp()
        self.volume = mount_fat(self)

    def fat_folder(self, name):
        """A folder on the volume that already holds someone else's scan.png."""
        folder = self.volume.mountpoint / name
        folder.mkdir()
        (folder / "scan.png").write_bytes(SOMEONE_ELSES)
        return folder


class FatScanTest(FatFolderCase):
    def test_scans_land_beside_an_existing_file(self):
        folder = self.fat_folder("scans")
        p = self.open(folder)
        self.select_scanner(p)
        self.scan(p)
        self.assertEqual(entries(folder), ["scan-2.png", "scan.png"])
        self.scan(p)
        self.insert(p)
        r = self.ended(p)
        self.assertEqual((r.status, r.out, r.err), (0, b"scan-2.png\nscan-3.png\n", b""))
        self.assertEqual((folder / "scan.png").read_bytes(), SOMEONE_ELSES)
        for name in ("scan-2.png", "scan-3.png"):
            assert_decodes(self, folder / name)
        self.assertEqual(self.volume.entries_on_disk(folder), ["scan-2.png", "scan-3.png", "scan.png"])
        assert_decodes(self, folder / "scan-3.png")


class FatEndDuringScanTest(FatFolderCase):
    """The program ends while a slow page is being written to its hidden file."""

    def close_window(self, p):
        self.session.close_window(p.wid)

    def kill_parent(self, p):
        p.kill_parent(signal.SIGKILL)

    # (case, started under a parent, how the run is ended)
    ENDINGS = [
        ("window closed", False, close_window),
        ("parent killed", True, kill_parent),
    ] + [(f"{name} from outside", False, lambda self, p, s=number: p.send_signal(s))
         for name, number in (("SIGTERM", signal.SIGTERM), ("SIGHUP", signal.SIGHUP), ("SIGINT", signal.SIGINT))]

    def test_run_ended_during_a_scan(self):
        for case, under_parent, end in self.ENDINGS:
            with self.subTest(case):
                folder = self.fat_folder(case.replace(" ", "-"))
                p = self.open(folder, under_parent=under_parent)
                self.select_scanner(p)
                self.scan(p)
                self.make_slow(p)
                self.start_scan(p)
                harness.poll(lambda: hidden_temporaries(folder), waits_and_exits.scan_timeout(),
                             "the page's hidden file")
                self.assertEqual(entries(folder)[-2:], ["scan-2.png", "scan.png"])
                end(self, p)
                self.assertExitWithin(p, 1.0 * waits_and_exits.slowness(), 1, b"")
                self.assertEqual(entries(folder), ["scan-2.png", "scan.png"])
                self.assertEqual((folder / "scan.png").read_bytes(), SOMEONE_ELSES)
                assert_decodes(self, folder / "scan-2.png")
        self.assertEqual(sorted(n for n in entries(self.volume.mountpoint) if not n.startswith(".")),
                         sorted(case.replace(" ", "-") for case, _, _ in self.ENDINGS))
        for case, _, _ in self.ENDINGS:
            self.assertEqual(self.volume.entries_on_disk(self.volume.mountpoint / case.replace(" ", "-")),
                             ["scan-2.png", "scan.png"], case)

    def test_insert_during_a_feeder_batch(self):
        folder = self.fat_folder("batch")
        p = self.open(folder)
        self.select_scanner(p)
        self.make_slow(p)
        self.choose(p, "Scan source", "Automatic Document Feeder")
        harness.press(self.ready(p))
        harness.poll(lambda: self.count(p) == 1 or self.alerts(p), waits_and_exits.scan_timeout(),
                     "the first page of the batch")
        progress = self.fixed(p, "Scan progress", fault_window.pyatspi.ROLE_PROGRESS_BAR)
        harness.poll(lambda: hidden_temporaries(folder) and harness.value_of(progress) > 0,
                     waits_and_exits.scan_timeout(), "the second page to be under way")
        self.insert(p)
        self.assertExitWithin(p, 1.0 * waits_and_exits.slowness(), 0, b"scan-2.png\n")
        self.assertEqual(entries(folder), ["scan-2.png", "scan.png"])
        self.assertEqual(self.volume.entries_on_disk(folder), ["scan-2.png", "scan.png"])
