"""Scanners as real ones behave, in the real window: the tests' own SANE
backend (tests/quirk_backend) plays one device's quirk per case, and each
case says what the person gets. Its pages carry a frame, a square at the
top left and a bar at the foot, so a cut page shows as one."""

import os
import shutil
import tempfile
from pathlib import Path

import harness
import waits_and_exits
from e2e_basics import DATA
from fault_window import FaultCase, pyatspi
from folder_checks import entries

MM_PER_INCH = 25.4
DPI = 100  # what the quirk devices of these cases start at
STATUS = "Scanner status"
FEEDER_EMPTY = "All pages in the feeder are scanned."
WARMING_UP = "The scanner is warming up\u2026"


def tearDownModule():
    waits_and_exits.end_suite()


def px(mm, dpi=DPI):
    return round(mm / MM_PER_INCH * dpi)


def quirk_config(into, section):
    """The tests' quirk configuration with that one device: it is then the
    first scanner, selected as the window opens."""
    target = Path(tempfile.mkdtemp(prefix=f"quirks-{section}-", dir=into))
    shutil.copytree(DATA / "sane-quirks", target, dirs_exist_ok=True)
    conf = target / "korviquirk.conf"
    kept, keep = [], False
    for line in conf.read_text().splitlines():
        if line.startswith("["):
            keep = line == f"[{section}]"
        if keep:
            kept.append(line)
    if not kept:
        raise harness.HarnessError(f"no [{section}] in the quirk configuration")
    conf.write_text("\n".join(kept) + "\n")
    return target


def page_marks(path, paper_mm, dpi=DPI):
    """What the page in the file shows of the sheet the backend drew: its size
    in pixels, the top left square where an upright sheet has it, and the
    frame's foot and the bar above it, which a cut page lacks."""
    from PIL import Image, ImageStat
    with Image.open(path) as image:
        image.load()  # every byte decoded: a truncated file fails here
        grey = image.convert("L")
    width, length = paper_mm

    def inked(left, top, right, bottom):
        box = (px(left, dpi), px(top, dpi), px(right, dpi), px(bottom, dpi))
        if box[2] > grey.width or box[3] > grey.height:
            return False
        return ImageStat.Stat(grey.crop(box)).mean[0] < 64

    return {
        "size": grey.size,
        "square at the top left": inked(12, 12, 28, 28),
        "frame's foot": inked(20, length - 5.6, width - 20, length - 4.4),
        "bar at the foot": inked(width * 0.35, length - 13.5, width * 0.65, length - 10.5),
    }


class QuirkCase(FaultCase):
    devices = {}

    def open_quirk(self, section, env=None, **variables):
        """The window with one quirk device, selected; variables are the
        configuration's ${KORVI_QUIRK_...} values."""
        self.env = {
            "SANE_CONFIG_DIR": str(quirk_config(self.tmp, section)),
            "LD_LIBRARY_PATH": os.environ["KORVI_QUIRK_BACKEND_DIR"],
            **{f"KORVI_QUIRK_{name.upper()}": str(value) for name, value in variables.items()},
            **(env or {}),
        }
        p = self.open()
        self.ready(p)
        return p

    def status(self, p):
        return self.fixed(p, STATUS, pyatspi.ROLE_NOTIFICATION).description

    def scan_until(self, p, count):
        """Presses Scan and waits for the scan's end: the insert button
        counting `count`, or an alert."""
        harness.press(self.ready(p))
        harness.poll(lambda: self.count(p) == count or self.alerts(p), waits_and_exits.scan_timeout(),
                     f"the insert count to reach {count}")
        self.ready(p)

    def choose_paper(self, p, name):
        self.choose(p, "Paper size", name)

    def assertWholePages(self, files, paper_mm, scanned_mm=None):
        """Each file holds its sheet whole, in an image of the scan area's
        size (the paper's unless said)."""
        for file in files:
            marks = page_marks(self.out / file, paper_mm)
            want = tuple(px(mm) for mm in scanned_mm or paper_mm)
            with self.subTest(file=file):
                for got, expected, side in zip(marks.pop("size"), want, ("width", "height")):
                    self.assertLessEqual(abs(got - expected), 1, f"{side} of {file}: {want} wanted")
                self.assertEqual(marks, dict.fromkeys(marks, True), file)


class PageSizeTest(QuirkCase):
    def test_each_paper_from_a_feeder_whose_page_height_starts_at_279_mm_comes_out_whole(self):
        # (paper chosen, the sheets' size in mm): the feeder clamps the
        # area to its page height until that is raised.
        cases = [
            ("A4", (210, 297)),
            ("US Letter", (215.9, 279.4)),
            ("US Legal", (215.9, 355.6)),
        ]
        for paper, size in cases:
            with self.subTest(paper=paper):
                p = self.open_quirk("page-height", paper_width=size[0], paper_length=size[1])
                self.choose_paper(p, paper)
                self.scan_until(p, 2)
                self.assertNoAlert(p, 0)
                self.assertEqual(entries(self.out), ["scan-2.png", "scan.png"])
                self.assertWholePages(["scan.png", "scan-2.png"], size)
                self.insert(p)
                self.assertEqual(self.ended(p).out, b"scan.png\nscan-2.png\n")
                for file in entries(self.out):
                    (self.out / file).unlink()

    def test_a_page_of_unknown_length_is_taken_as_long_as_it_goes(self):
        # The device announces no length and sends a 600 mm sheet, past the
        # scan area's foot.
        p = self.open_quirk("unknown-length")
        self.scan_until(p, 1)
        self.assertNoAlert(p, 0)
        self.assertEqual(entries(self.out), ["scan.png"])
        self.assertWholePages(["scan.png"], (210, 600), (215.9, 600))

    def test_a_page_shorter_than_announced_is_kept_its_foot_blank(self):
        # The device ends each sheet 50 lines before the height it announced.
        from PIL import Image
        p = self.open_quirk("short-pages")
        self.scan_until(p, 2)
        self.assertNoAlert(p, 0)
        self.assertEqual(entries(self.out), ["scan-2.png", "scan.png"])
        self.assertWholePages(["scan.png", "scan-2.png"], (210, 297), (215.9, 355.6))
        for file in ("scan.png", "scan-2.png"):
            with Image.open(self.out / file) as image:
                grey = image.convert("L")
                foot = grey.crop((0, grey.height - 50, grey.width, grey.height))
                self.assertEqual(foot.getextrema(), (255, 255), f"the foot of {file} is blank paper")
        self.insert(p)
        self.assertEqual(self.ended(p).out, b"scan.png\nscan-2.png\n")


class FeederEndTest(QuirkCase):
    def test_an_empty_feeder_told_as_a_jam_or_late_ends_the_batch_with_its_pages(self):
        # How the device tells that the two sheets are through.
        for told in ("jammed", "jammed-at-read", "no-docs-at-read"):
            with self.subTest(told=told):
                p = self.open_quirk("empty-jams", empty_feeder=told)
                self.scan_until(p, 2)
                self.assertNoAlert(p, 0)
                self.assertEqual(self.status(p), FEEDER_EMPTY)
                self.assertEqual(entries(self.out), ["scan-2.png", "scan.png"])
                self.assertWholePages(["scan.png", "scan-2.png"], (210, 297), (215.9, 355.6))
                # The stack, put back, is read again by the next press.
                self.scan_until(p, 4)
                self.assertNoAlert(p, 0)
                self.insert(p)
                self.assertEqual(self.ended(p).out, b"scan.png\nscan-2.png\nscan-3.png\nscan-4.png\n")
                for file in entries(self.out):
                    (self.out / file).unlink()

    def test_a_jam_no_page_explains_is_a_jam(self):
        # (device, its settings, pages kept): a sheet that jams half way
        # through; a jam before the batch's first page; and a jam before the
        # next page from a feeder without a sensor that says it is empty,
        # which may be a sheet stuck as it was picked, with more behind it.
        cases = [
            ("jam-mid-page", {}, ["scan.png"]),
            ("empty-jams", {"sheets": 0}, []),
            ("empty-jams", {"page_sensor": "no"}, ["scan-2.png", "scan.png"]),
        ]
        for device, settings, kept in cases:
            with self.subTest(device=device):
                p = self.open_quirk(device, **settings)
                harness.press(self.ready(p))
                self.assertIn("jam", self.expect_alert(p).lower())
                self.ready(p)
                self.assertEqual(entries(self.out), kept)
                self.assertEqual(self.count(p), len(kept))
                self.session.close_window(p.wid)
                self.assertEqual(self.ended(p).status, 1)
                for file in entries(self.out):
                    (self.out / file).unlink()


class WarmUpTest(QuirkCase):
    """The lamp warms up until the test creates its release file."""

    def setUp(self):
        super().setUp()
        self.release = self.tmp / "lamp-ready"

    def texts_until_warm_up_is_told(self, p):
        """Every text the status line showed from the press of Scan until
        it said the scanner is warming up."""
        seen = []

        def told():
            text = self.status(p)
            if not seen or seen[-1] != text:
                seen.append(text)
            return text == WARMING_UP
        harness.press(self.ready(p))
        harness.poll(told, waits_and_exits.scan_timeout(), "the status line to tell of the warm-up",
                     interval=0.02)
        return seen

    def test_a_long_warm_up_is_told_and_the_page_follows_it(self):
        # The silence limit is made shorter than the warm-up takes to be
        # told: a silence watch running before the first data would speak
        # first, and for seconds.
        silent = {
            "LD_PRELOAD": os.environ["KORVI_SILENT_LIBRARY"],
            "KORVI_SILENT_AFTER_PAGES": "1000",
            "KORVI_SILENCE_SECONDS": "1",
            "ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"])),
        }
        for where in ("start", "read"):
            with self.subTest(warm_up_in=where):
                self.release.unlink(missing_ok=True)
                p = self.open_quirk("warm-up", silent, warm_up_file=self.release, warm_up_in=where)
                seen = self.texts_until_warm_up_is_told(p)
                self.assertNotIn("The scanner has sent nothing for 1 s", seen)
                self.assertEqual(entries(self.out), [])
                self.assertTrue(harness.is_enabled(self.fixed(p, "Cancel", pyatspi.ROLE_PUSH_BUTTON)))
                self.release.touch()
                harness.poll(lambda: self.count(p) == 1, waits_and_exits.scan_timeout(), "the page after the warm-up")
                self.assertEqual(self.status(p), "Saved scan.png")
                self.assertNoAlert(p, 0)
                self.assertWholePages(["scan.png"], (100, 150), (215.9, 297))
                self.insert(p)
                self.assertEqual(self.ended(p).out, b"scan.png\n")
                (self.out / "scan.png").unlink()

    def test_cancel_during_the_warm_up_reaches_the_device(self):
        p = self.open_quirk("warm-up", warm_up_file=self.release)
        self.texts_until_warm_up_is_told(p)
        harness.press(self.fixed(p, "Cancel", pyatspi.ROLE_PUSH_BUTTON))
        self.ready(p)
        self.assertEqual(self.status(p), "Scan cancelled.")
        self.assertNoAlert(p, 0)
        self.assertEqual(entries(self.out), [])
        # Warmed up now, the device scans at once.
        self.release.touch()
        self.scan_until(p, 1)
        self.assertEqual(entries(self.out), ["scan.png"])


if __name__ == "__main__":
    import unittest
    unittest.main()
