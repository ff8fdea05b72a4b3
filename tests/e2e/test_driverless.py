"""A driverless network scanner in the real window: our eSCL scanner on
127.0.0.1, reached through the airscan backend, listed with this computer's
scanners, scanning from its flatbed and its feeder, and failing the ways
such scanners fail: busy, jammed, cut off, slow."""

import time

import escl_window
import fault_window
import folder_checks
import harness
import waits_and_exits
from escl_scanner import PAGE_COLOURS, grey_of
from escl_window import DEVICE, DEVICE_NAME, LABEL, near, pixel
from fault_window import FaultCase
from folder_checks import entries
from harness import poll, press, pyatspi

LOCAL = [
    ("This computer", False),
    ("Noname frontend-tester (test:0)", True),
    ("Noname frontend-tester (test:1)", True),
]
FEEDER_SHEETS = 3


def scan_number(name):
    """scan.png is the first, scan-2.png the second, and so on."""
    stem = name.rsplit(".", 1)[0]
    return int(stem.split("-")[1]) if "-" in stem else 1


def tearDownModule():
    harness.stop_session()


class DriverlessCase(FaultCase):
    devices = dict(fault_window.DEVICES, **{DEVICE: LABEL})
    formats = ("image/png", "image/jpeg")

    def setUp(self):
        super().setUp()
        self.scanner = escl_window.start_scanner(self, feeder_sheets=FEEDER_SHEETS, formats=self.formats)
        config = escl_window.airscan_config(self.session, {DEVICE_NAME: self.scanner})
        self.env = {"SANE_CONFIG_DIR": str(config)}

    def scan_pages(self, p, pages):
        """Presses Scan once; the count grows by `pages` with no alert."""
        before = self.count(p)
        press(self.ready(p))
        poll(lambda: self.count(p) == before + pages or self.alerts(p), waits_and_exits.scan_timeout(),
             f"the insert count to reach {before + pages}")
        self.assertEqual([self.alert_text(p, a) for a in self.alerts(p)], [])
        self.ready(p)

    def status(self, p):
        return self.fixed(p, "Scanner status", pyatspi.ROLE_NOTIFICATION).description

    def assertPages(self, names, job=-1, mode="RGB", tolerance=0):
        """The files hold the pages the scanner sent for that job, each once, in order."""
        colours = self.scanner.delivered(job)
        self.assertEqual(len(names), len(colours), f"files {names} for pages {colours}")
        for name, colour in zip(names, colours):
            got_mode, _, value = pixel(self.out / name)
            want = colour if mode == "RGB" else grey_of(colour)
            self.assertEqual(got_mode, mode, name)
            self.assertTrue(near(value, want, tolerance), f"{name} holds {value}, its page was {want}")


class ListingTest(DriverlessCase):
    def test_listed_under_network_by_its_name(self):
        p = self.open()
        lst = self.find(p, "Scanners", fault_window.LIST_ROLES)

        def rows():
            try:
                return [(k.name, k.getState().contains(pyatspi.STATE_SELECTABLE))
                        for k in (lst.getChildAtIndex(i) for i in range(lst.childCount))]
            except Exception:
                return None
        want = LOCAL + [("Network", False), (LABEL, True)]
        try:
            poll(lambda: rows() == want, waits_and_exits.window_timeout(), "the scanner list to settle")
        except harness.HarnessError:
            self.assertEqual(rows(), want)
        # Listing names the device only: the scanner is not asked anything yet.
        self.assertEqual(self.scanner.requested(), [])
        self.select_scanner(p, DEVICE)
        self.assertEqual(self.fixed(p, "Scanner", pyatspi.ROLE_LABEL).description, DEVICE_NAME)


class TwinTest(DriverlessCase):
    """One scanner named twice in the driverless backend's configuration, by
    WSD first and then by eSCL, at one address: the same scanner through two
    routes, listed once, through eSCL. Nothing answers WSD, so only the eSCL
    route can scan."""

    WSD_DEVICE = "airscan:w0:korvi loopback escl"
    ESCL_DEVICE = f"airscan:e1:{DEVICE_NAME}"
    devices = dict(fault_window.DEVICES, **{ESCL_DEVICE: LABEL})

    def setUp(self):
        super().setUp()
        config = escl_window.airscan_config(self.session, {DEVICE_NAME: self.scanner}, into=self.tmp / "twins")
        (config / "airscan.conf").write_text(
            "[options]\ndiscovery = disable\nws-discovery = off\n\n[devices]\n"
            f'"korvi loopback escl" = http://127.0.0.1:{self.scanner.port}/WSD, WSD\n'
            f'"{DEVICE_NAME}" = {self.scanner.url}, eSCL\n')
        self.env = {"SANE_CONFIG_DIR": str(config)}

    def test_one_row_through_escl_that_stays_through_a_refresh(self):
        p = self.open()
        lst = self.find(p, "Scanners", fault_window.LIST_ROLES)

        def rows():
            try:
                return [(k.name, k.getState().contains(pyatspi.STATE_SELECTABLE),
                         k.getState().contains(pyatspi.STATE_SELECTED))
                        for k in (lst.getChildAtIndex(i) for i in range(lst.childCount))]
            except Exception:
                return None

        def settled(selected):
            want = [(name, selectable, False) for name, selectable in LOCAL] + [
                ("Network", False, False), (LABEL, True, selected)]
            want[1] = (want[1][0], True, not selected)  # the first scanner is chosen for the person
            try:
                poll(lambda: rows() == want, waits_and_exits.window_timeout(), "the scanner list to settle")
            except harness.HarnessError:
                self.assertEqual(rows(), want)

        settled(selected=False)
        self.assertIn(self.ESCL_DEVICE, self.item_description(lst, LABEL))
        self.select_scanner(p, self.ESCL_DEVICE)
        press(self.find(p, "Refresh", pyatspi.ROLE_PUSH_BUTTON))
        poll(lambda: self.fixed(p, "Search status", pyatspi.ROLE_NOTIFICATION).description == "3 scanners found.",
             waits_and_exits.window_timeout(), "the search to count 3 scanners")
        settled(selected=True)
        self.scan_pages(p, 1)
        self.assertPages(["scan.png"])
        self.insert(p)
        self.assertEqual(self.ended(p).out, b"scan.png\n")

    @staticmethod
    def item_description(lst, label):
        for i in range(lst.childCount):
            kid = lst.getChildAtIndex(i)
            if kid is not None and kid.name == label:
                return kid.description
        return ""


class FlatbedTest(DriverlessCase):
    # (scanner's page formats, window mode, image mode, resolution, tolerance of the page's colour)
    CASES = [
        (("image/png",), "Colour", "RGB", "75 dpi", 0),
        (("image/png",), "Grey", "L", "150 dpi", 0),
        (("image/jpeg",), "Colour", "RGB", "75 dpi", 6),
        (("image/jpeg",), "Grey", "L", "75 dpi", 6),
    ]

    def test_each_mode_and_page_format(self):
        for formats, mode, image_mode, resolution, tolerance in self.CASES:
            with self.subTest(formats=formats, mode=mode):
                self.scanner.formats = formats
                folder = self.tmp / f"{formats[0].split('/')[1]}-{mode}"
                folder.mkdir()
                self.out = folder
                p = self.open(folder)
                self.select_scanner(p, DEVICE)
                self.choose(p, "Mode", mode)
                self.choose(p, "Resolution", resolution)
                self.scan_pages(p, 1)
                self.assertEqual(entries(folder), ["scan.png"])
                self.assertPages(["scan.png"], mode=image_mode, tolerance=tolerance)
                dpi = int(resolution.split()[0])
                _, size, _ = pixel(folder / "scan.png")
                for got, inches in zip(size, (4.25, 5.5)):
                    self.assertLessEqual(abs(got - inches * dpi), 1, f"{size} at {dpi} dpi")
                sent = self.scanner.job_settings()[-1]
                self.assertEqual((sent["InputSource"], sent["DocumentFormat"], sent["XResolution"]),
                                 ("Platen", formats[0], str(dpi)))
                self.insert(p)
                self.assertEqual(self.ended(p).out, b"scan.png\n")


class FeederTest(DriverlessCase):
    def test_a_batch_gives_one_file_per_page_then_ends_quietly(self):
        p = self.open()
        self.select_scanner(p, DEVICE)
        self.choose(p, "Source", "Feeder")
        self.scan_pages(p, FEEDER_SHEETS)
        poll(lambda: self.status(p) == "All pages in the feeder are scanned.", waits_and_exits.window_timeout(),
             "the status to say the feeder is done")
        self.assertNoAlert(p)
        names = ["scan.png", "scan-2.png", "scan-3.png"]
        self.assertEqual(entries(self.out), sorted(names))
        self.assertPages(names)
        self.assertEqual(self.scanner.job_settings()[-1]["InputSource"], "Feeder")
        self.insert(p)
        self.assertEqual(self.ended(p).out, "".join(n + "\n" for n in names).encode())


class FeederStackTest(DriverlessCase):
    """Paper that runs out: a stack ends the batch quietly, and an empty
    feeder at the start is the empty-feeder error, however the device says so."""
    SHEETS = 4
    DONE = "All pages in the feeder are scanned."
    # How a device refuses a job on an empty feeder (escl_scanner's empty_answer).
    # 409 and 503 reach the program as sane_start saying there are no
    # documents; "late" as a start that works and a first read that says so.
    EMPTY_ANSWERS = [409, 503, "late"]

    def load(self, count):
        """Sheets of the colours the scanner gives its next pages, in the
        same order: assertPages checks them as it checks flat pages."""
        from PIL import Image
        first = self.scanner.pages_started
        self.scanner.load_feeder([Image.new("RGB", (600, 800), PAGE_COLOURS[(first + i) % len(PAGE_COLOURS)])
                                  for i in range(count)])

    def test_the_stack_runs_out_then_an_empty_feeder_is_an_error(self):
        p = self.open()
        self.select_scanner(p, DEVICE)
        self.choose(p, "Source", "Feeder")
        self.choose(p, "Resolution", "75 dpi")
        self.load(self.SHEETS)
        self.scan_pages(p, self.SHEETS)
        # The status tells how the run ended: had it failed, it would say so instead.
        poll(lambda: self.status(p) == self.DONE, waits_and_exits.window_timeout(), "the feeder to be done")
        self.assertEqual([self.alert_text(p, a) for a in self.alerts(p)], [])
        names = ["scan.png"] + [f"scan-{n}.png" for n in range(2, self.SHEETS + 1)]
        self.assertEqual(entries(self.out), sorted(names))
        self.assertEqual(self.scanner.delivered_sheets(), list(range(self.SHEETS)))
        self.assertPages(names)
        self.assertIn(b"ScannerAdfEmpty", self.scanner.status())

        for answer in self.EMPTY_ANSWERS:
            with self.subTest(empty_answer=answer):
                self.scanner.empty_answer = answer
                jobs = len(self.scanner.requested("POST", "/ScanJobs"))
                press(self.ready(p))
                poll(lambda: self.alerts(p), waits_and_exits.scan_timeout(), "the empty feeder's alert")
                shown = [self.alert_text(p, a) for a in self.alerts(p)]
                self.assertEqual(len(shown), 1, shown)
                self.assertIn("There is no paper in the document feeder.", shown[0])
                self.assertIn(DEVICE_NAME, shown[0])
                self.assertEqual(len(self.scanner.requested("POST", "/ScanJobs")), jobs + 1)
                press(p.find("OK", pyatspi.ROLE_PUSH_BUTTON, root=self.alerts(p)[0],
                             timeout=waits_and_exits.window_timeout()))
                poll(lambda: not self.alerts(p), waits_and_exits.window_timeout(), "the alert to close")
                self.assertNotEqual(self.status(p), self.DONE)
                self.assertEqual(entries(self.out), sorted(names), "a file from an empty feeder")
                self.assertEqual(self.count(p), self.SHEETS)

        # Loaded again, the same window scans the new stack.
        self.scanner.empty_answer = 409
        self.load(2)
        self.scan_pages(p, 2)
        poll(lambda: self.status(p) == self.DONE, waits_and_exits.window_timeout(), "the feeder to be done")
        self.assertEqual([self.alert_text(p, a) for a in self.alerts(p)], [])
        names += [f"scan-{n}.png" for n in range(self.SHEETS + 1, self.SHEETS + 3)]
        self.assertEqual(entries(self.out), sorted(names))
        self.assertPages(names[-2:])
        self.insert(p)
        self.assertEqual(self.ended(p).out.decode().splitlines(), names)


class FaultTest(DriverlessCase):
    """Each fault gives one sheet naming the device and keeps what was
    finished; the scan after it works."""

    def jam(self, p):
        self.scanner.jam_after = 2
        self.choose(p, "Source", "Feeder")
        return 2

    def drop(self, p):
        self.scanner.drop_page = 1
        self.choose(p, "Source", "Flatbed")
        return 0

    def busy(self, p):
        self.scanner.busy = True
        self.choose(p, "Source", "Flatbed")
        return 0

    # (fault, how it is set up (returns the pages kept), words of which the sheet uses one)
    CASES = [
        ("a jam after two feeder pages", jam, ("jam",)),
        ("the connection dropped in the middle of a page", drop, ("connection",)),
        ("the scanner busy", busy, ("busy",)),
    ]

    def test_faults_then_the_next_scan(self):
        p = self.open()
        self.select_scanner(p, DEVICE)
        reported = []
        for fault, setup, words in self.CASES:
            with self.subTest(fault):
                before = set(entries(self.out))
                count = self.count(p)
                kept = setup(self, p)
                press(self.ready(p))
                text = self.expect_alert(p)
                self.assertIn(DEVICE_NAME, text)
                self.assertTrue(any(w in text.lower() for w in words), f"{fault} explained as {text!r}")
                new = sorted(set(entries(self.out)) - before, key=scan_number)
                self.assertEqual(len(new), kept, f"files left by {fault}: {new}")
                self.assertEqual(self.count(p), count + kept)
                if kept:
                    self.assertPages(new)
                for name in new:
                    folder_checks.assert_decodes(self, self.out / name)
                reported += sorted(new, key=scan_number)

                self.scanner.busy = False
                self.choose(p, "Source", "Flatbed")
                before = set(entries(self.out))
                self.scan_pages(p, 1)
                new = sorted(set(entries(self.out)) - before, key=scan_number)
                self.assertEqual(len(new), 1)
                self.assertPages(new)
                reported += new
        self.assertEqual(entries(self.out), sorted(reported), "a hidden or half-written file stayed")
        self.insert(p)
        self.assertEqual(self.ended(p).out.decode().splitlines(), reported)


class SlowPageTest(DriverlessCase):
    def test_a_slow_page_arrives_and_can_be_cancelled(self):
        p = self.open()
        self.select_scanner(p, DEVICE)
        self.scanner.page_delay = 2.0 * waits_and_exits.slowness()
        self.scan_pages(p, 1)
        self.assertEqual(entries(self.out), ["scan.png"])
        self.assertPages(["scan.png"])

        self.scanner.page_delay = 30.0
        asked = len(self.scanner.requested("GET", "/NextDocument"))
        press(self.ready(p))
        poll(lambda: len(self.scanner.requested("GET", "/NextDocument")) > asked, waits_and_exits.scan_timeout(),
             "the second page to be on its way")
        started = time.monotonic()
        press(self.fixed(p, "Cancel", pyatspi.ROLE_PUSH_BUTTON))
        self.ready(p)
        self.assertLess(time.monotonic() - started, 5.0 * waits_and_exits.slowness(), "seconds until the scan stopped")
        self.assertNoAlert(p)
        self.assertEqual(entries(self.out), ["scan.png"])
        self.assertEqual(self.count(p), 1)

        self.scanner.page_delay = 0
        self.scan_pages(p, 1)
        self.assertEqual(entries(self.out), ["scan-2.png", "scan.png"])
        self.insert(p)
        self.assertEqual(self.ended(p).out, b"scan.png\nscan-2.png\n")


if __name__ == "__main__":
    import unittest
    unittest.main()
