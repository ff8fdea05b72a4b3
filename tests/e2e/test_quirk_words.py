"""Scanners that say of themselves what is not so, in the real window, through
the tests' quirk backend: simple mode reads a device's own words for its
sources and modes as the few kinds a person knows; a page's physical size in
its file follows the resolution the device really sent, not the one asked or
reported; a duplex feeder's pages come in reading order, and backs that
arrive turned by half a turn are put upright with "Straighten pages" and left
as sent without it."""

import os
import re
import subprocess

import harness
import paper_pages
import waits_and_exits
from fault_window import FaultCase
from folder_checks import entries
from harness import poll, press, pyatspi

MM_PER_INCH = 25.4
POINTS_PER_INCH = 72
# The quirk devices' glass.
BED_MM = (215.9, 355.6)

DEVICES = {
    "korviquirk:vendor-words": "Quirk Own Words",
    "korviquirk:resolution-sent": "Quirk Fixed Optics",
    "korviquirk:resolution-reported": "Quirk Wrong Report",
    "korviquirk:turned-backs": "Quirk Turned Backs",
}


def tearDownModule():
    waits_and_exits.end_suite()


def tool(*argv):
    out = subprocess.run(argv, capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, f"{argv[0]}: {out.stderr}"
    return out.stdout


def pdf_pages(path):
    """Each page's size in points and its rotation, from pdfinfo."""
    info = tool("pdfinfo", "-f", "1", "-l", "99", str(path))
    sizes = re.findall(r"^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts", info, re.M)
    turns = re.findall(r"^Page\s+\d+ rot:\s+(\d+)", info, re.M)
    return [((float(w), float(h)), int(r)) for (w, h), r in zip(sizes, turns)]


class QuirkCase(FaultCase):
    devices = DEVICES

    def setUp(self):
        super().setUp()
        self.sheets = self.tmp / "sheets"
        self.sheets.mkdir()
        config = self.session.copy_sane_config("sane-quirks")
        self.env = {
            "SANE_CONFIG_DIR": str(config),
            "LD_LIBRARY_PATH": os.environ["KORVI_QUIRK_BACKEND_DIR"],
            "KORVI_QUIRK_SHEETS": str(self.sheets),
        }

    def offered(self, p, title):
        combo = self.control(p, title, pyatspi.ROLE_COMBO_BOX)
        popup = combo.getChildAtIndex(0)
        return [popup.getChildAtIndex(i).name for i in range(popup.childCount)]

    def advanced(self, p):
        press(self.find(p, "Advanced", pyatspi.ROLE_PAGE_TAB), ("press",))
        self.control(p, "Scan source", pyatspi.ROLE_COMBO_BOX)

    def simple(self, p):
        press(self.find(p, "Simple", pyatspi.ROLE_PAGE_TAB), ("press",))
        self.control(p, "Source", pyatspi.ROLE_COMBO_BOX)


class VendorWordsTest(QuirkCase):
    # (simple mode's control, the entry chosen there, the device's title of
    # the option, the device's own word it sets)
    CHOICES = [
        ("Source", "Feeder, both sides", "Scan source", "Automatic Document Feeder(left aligned,Duplex)"),
        ("Source", "Feeder", "Scan source", "Automatic Document Feeder(left aligned)"),
        ("Mode", "Grey", "Scan mode", "True Gray"),
        ("Mode", "Colour", "Scan mode", "24bit Color[Fast]"),
        ("Mode", "Line art", "Scan mode", "Black & White"),
    ]

    def test_simple_mode_reads_the_devices_words_as_kinds(self):
        p = self.open()
        self.select_scanner(p, "korviquirk:vendor-words")
        self.assertEqual(self.offered(p, "Source"), ["Flatbed", "Feeder", "Feeder, both sides"])
        self.assertEqual(self.offered(p, "Mode"), ["Colour", "Grey", "Line art"])
        self.assertEqual(self.control(p, "Mode", pyatspi.ROLE_COMBO_BOX).name, "Line art")
        for control, kind, title, word in self.CHOICES:
            with self.subTest(kind=kind):
                self.simple(p)
                self.choose(p, control, kind)
                # Advanced mode shows the device's own word, and offers them all.
                self.advanced(p)
                self.assertEqual(self.control(p, title, pyatspi.ROLE_COMBO_BOX).name, word)
                self.assertIn(word, self.offered(p, title))
        self.simple(p)
        self.assertEqual(self.control(p, "Source", pyatspi.ROLE_COMBO_BOX).name, "Feeder")
        self.session.close_window(p.wid)
        self.assertEqual(self.ended(p).status, 1)


class RealResolutionTest(QuirkCase):
    # (device, the resolution chosen or none, the resolution the pixels came at)
    CASES = [
        # Asked for 600, it sends 300 and its option still says 600.
        ("korviquirk:resolution-sent", "600 dpi", 300),
        # It scans at 300 while its option says 100.
        ("korviquirk:resolution-reported", None, 300),
    ]

    def test_a_pages_size_follows_what_the_device_sent(self):
        from PIL import Image
        for device, asked, sent in self.CASES:
            for fmt in ("PNG", "PDF"):
                with self.subTest(device=device, format=fmt):
                    folder = self.tmp / f"{device.split(':')[1]}-{fmt}"
                    folder.mkdir()
                    p = self.open(folder)
                    self.select_scanner(p, device)
                    self.choose(p, "Mode", "Grey")
                    if asked:
                        self.choose(p, "Resolution", asked)
                    self.choose(p, "Format", fmt)
                    self.scan(p)
                    name = f"scan.{fmt.lower()}"
                    self.assertEqual(entries(folder), [name])
                    pixels = [round(mm / MM_PER_INCH * sent) for mm in BED_MM]
                    if fmt == "PNG":
                        with Image.open(folder / name) as image:
                            self.assertEqual(list(image.size), pixels)
                            for got in image.info["dpi"]:
                                self.assertAlmostEqual(got, sent, delta=0.5)
                    else:
                        [(size, _)] = pdf_pages(folder / name)
                        for got, mm in zip(size, BED_MM):
                            self.assertAlmostEqual(got, mm / MM_PER_INCH * POINTS_PER_INCH, delta=1.5)
                    self.session.close_window(p.wid)
                    self.assertEqual(self.ended(p).status, 1)


class DuplexBacksTest(QuirkCase):
    SHEETS = 2  # as the device's configuration holds them

    def setUp(self):
        super().setUp()
        # The device turns its backs itself; the sheets are made upright.
        for n in range(1, 2 * self.SHEETS + 1):
            paper_pages.numbered_page(n).image.convert("L").save(self.sheets / f"{n}.pgm")

    # (Straighten pages, Make text searchable, each page's rotation entry)
    CASES = [
        (True, True, [0, 180, 0, 180]),
        (True, False, [0, 180, 0, 180]),
        # Nothing tells that this device turns its backs: they stay as sent.
        (False, False, [0, 0, 0, 0]),
    ]

    def scan_both_sides(self, folder, straighten, searchable):
        p = self.open(folder)
        self.select_scanner(p, "korviquirk:turned-backs")
        self.choose(p, "Source", "Feeder, both sides")
        self.choose(p, "Mode", "Grey")
        self.choose(p, "Resolution", "150 dpi")
        self.choose(p, "Paper size", "A4")
        self.choose(p, "Format", "PDF")
        self.check(p, "One file for all pages", True)
        self.check(p, "Straighten pages", straighten)
        if searchable:
            box = self.control(p, "Make text searchable", pyatspi.ROLE_CHECK_BOX)
            poll(lambda: harness.is_enabled(box), waits_and_exits.window_timeout(), "the languages to be found")
            self.check(p, "Make text searchable", True)
            self.choose(p, "Text language", "English")
        press(self.ready(p))
        poll(lambda: self.count(p) == 1 or self.alerts(p), 4 * waits_and_exits.scan_timeout(),
             "the document to be saved")
        self.assertEqual(self.alerts(p), [])
        self.assertEqual(entries(folder), ["scan.pdf"])
        tool("qpdf", "--check", str(folder / "scan.pdf"))
        return p

    def ink_height(self, path, page):
        """Where a page's ink lies as it is shown, from its top (0) to its foot (1)."""
        from PIL import Image
        stem = path.parent / f"shown-{page}"
        tool("pdftoppm", "-r", "72", "-gray", "-f", str(page), "-l", str(page), str(path), str(stem))
        [shown] = path.parent.glob(f"shown-{page}*.pgm")
        with Image.open(shown) as image:
            rows = [sum(1 for v in image.crop((0, y, image.width, y + 1)).getdata() if v < 160)
                    for y in range(image.height)]
        return sum(y * n for y, n in enumerate(rows)) / max(1, sum(rows)) / len(rows)

    def test_pages_come_in_reading_order_and_backs_upright_where_measured(self):
        for straighten, searchable, turns in self.CASES:
            with self.subTest(straighten=straighten, searchable=searchable):
                folder = self.tmp / f"straighten-{straighten}-text-{searchable}"
                folder.mkdir()
                p = self.scan_both_sides(folder, straighten, searchable)
                path = folder / "scan.pdf"
                self.assertEqual([turn for _, turn in pdf_pages(path)], turns)
                pages = range(1, 2 * self.SHEETS + 1)
                # Shown upright where turned, as the device sent it elsewhere.
                self.assertEqual([self.ink_height(path, n) < 0.5 for n in pages],
                                 [straighten or n % 2 == 1 for n in pages])
                if searchable:
                    text = tool("pdftotext", str(path), "-").split("\f")
                    for n in pages:
                        self.assertIn(f"Page {n}", text[n - 1], f"page {n} of the document")
                self.insert(p)
                self.assertEqual(self.ended(p).out, b"scan.pdf\n")
