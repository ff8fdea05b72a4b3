"""Real paper through the eSCL scanner's feeder: the sheets paper_pages makes,
read by the airscan backend with scanimage (no window), arrive whole, in the
stack's order, at the resolution, colour and format asked for, and the feeder
is empty after the last. The sheets themselves: their word lists are the text
printed on them, skew turns them by the angle asked, upside down is a half
turn. And the window's blank-page rule (pages/PageInk, through the
page_ink_probe program) on those sheets as the window's small copy shows them:
the table it prints is the evidence for the rule's thresholds."""

import math
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path
from types import SimpleNamespace

import e2e_basics  # noqa: F401  (Debian's interpreter, with PIL)
import escl_window
import paper_pages
from e2e_basics import DATA, SCAN_TIMEOUT
from escl_window import DEVICE

from PIL import Image, ImageChops, ImageStat


def mean_difference(a, b):
    return sum(ImageStat.Stat(ImageChops.difference(a, b)).mean) / len(a.getbands())


class Sheets:
    """Made once for the module: a page costs about a second."""
    letter = notice = form = back = None

    @classmethod
    def make(cls):
        if cls.letter is None:
            cls.letter = paper_pages.german_letter()
            cls.notice = paper_pages.french_notice()
            cls.form = paper_pages.english_form()
            cls.back = paper_pages.blank_back()


class FeederStackTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        Sheets.make()

    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="paper-stack-"))
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.sheets = [Sheets.letter, Sheets.back, Sheets.notice]
        self.scanner = escl_window.start_scanner(self, feeder_pages=self.sheets)
        copier = SimpleNamespace(copy_sane_config=lambda name, into=None: Path(
            shutil.copytree(DATA / name, into or tempfile.mkdtemp(prefix=f"{name}-", dir=self.tmp),
                            dirs_exist_ok=True)))
        config = escl_window.airscan_config(copier, {escl_window.DEVICE_NAME: self.scanner},
                                            with_test_backend=False)
        self.env = dict(os.environ, SANE_CONFIG_DIR=str(config))

    def scan(self, folder, mode="Color", dpi=75, fmt="png"):
        folder.mkdir()
        run = subprocess.run(
            ["scanimage", "-d", DEVICE, "--source", "ADF", "--mode", mode, "--resolution", str(dpi),
             f"--format={fmt}", f"--batch={folder}/page-%d.{fmt}"],
            env=self.env, capture_output=True, text=True, timeout=4 * SCAN_TIMEOUT)
        pages = sorted(folder.iterdir(), key=lambda p: int(p.stem.split("-")[1]))
        return run, pages

    def assertSheets(self, pages, sheets, mode, dpi, tolerance):
        """Each file is its sheet, read whole at that resolution: nearer to it
        than to any other sheet, and within the noise of it."""
        size = [round(px * dpi / paper_pages.DPI) for px in paper_pages.PAGE_PX]
        for path, sheet in zip(pages, sheets):
            with Image.open(path) as got:
                got.load()
            self.assertEqual(got.mode, mode, path.name)
            self.assertEqual(list(got.size), size, path.name)
            want = {s.name: s.image.resize(got.size, Image.Resampling.BOX).convert(mode) for s in self.sheets}
            apart = {name: mean_difference(got, image) for name, image in want.items()}
            self.assertEqual(min(apart, key=apart.get), sheet.name, f"{path.name}: {apart}")
            self.assertLess(apart[sheet.name], tolerance, f"{path.name}: {apart}")
        self.assertEqual(len(pages), len(sheets), [p.name for p in pages])

    def test_the_stack_arrives_in_order_then_the_feeder_is_empty(self):
        run, pages = self.scan(self.tmp / "colour")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertSheets(pages, self.sheets, "RGB", 75, 1.0)
        self.assertEqual(self.scanner.delivered_sheets(), [0, 1, 2])
        self.assertEqual(self.scanner.job_settings()[-1]["InputSource"], "Feeder")

        # Nothing left: the next scan finds the feeder empty and reads nothing.
        run, pages = self.scan(self.tmp / "again")
        self.assertEqual(pages, [])
        self.assertNotEqual(run.returncode, 0)

    def test_grey_jpeg_pages_of_a_stack_loaded_again(self):
        self.scanner.formats = ("image/jpeg",)
        # A sheet may also be a file, read only when its page is.
        stored = self.tmp / "form.ppm"
        Sheets.form.image.save(stored)
        self.scanner.load_feeder([stored, Sheets.notice])
        self.sheets = [Sheets.form, Sheets.notice]
        run, pages = self.scan(self.tmp / "grey", mode="Gray", dpi=150, fmt="png")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertSheets(pages, self.sheets, "L", 150, 2.5)
        self.assertEqual(self.scanner.job_settings()[-1]["DocumentFormat"], "image/jpeg")
        self.assertEqual(self.scanner.feeder_sheets, 0)

    def test_a_paced_scanner_takes_its_sensors_time_for_every_page(self):
        # About 0.8 s a page at 75 dpi in colour: slower than the page is made,
        # so only the pacing can account for it.
        self.scanner.pace = 75 * 75 * 3 * 8.27 * 11.69 / 0.8
        run, pages = self.scan(self.tmp / "paced")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertSheets(pages, self.sheets, "RGB", 75, 1.0)
        times = self.scanner.page_times()
        self.assertEqual(len(times), len(self.sheets))
        for asked, sent in times:
            self.assertGreaterEqual(sent - asked, 0.75)


class SheetTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        Sheets.make()

    def test_word_lists_hold_each_sheets_own_text(self):
        # (sheet, words at least, letters its language needs, words it must hold)
        cases = [
            (Sheets.letter, 240, "äöüÄÖÜß", ["Zählerstand", "Grüßen", "Weiß"]),
            (Sheets.notice, 130, "éèàçê", ["façade", "l'accès", "échafaudages"]),
            (Sheets.form, 60, "", ["Surname", "Vehicle", "Signature"]),
        ]
        for sheet, least, letters, some in cases:
            with self.subTest(sheet.name):
                self.assertGreaterEqual(len(sheet.words), least)
                text = " ".join(sheet.words)
                for c in letters:
                    self.assertIn(c, text)
                for word in some:
                    self.assertIn(word, sheet.words)
                self.assertFalse([w for w in sheet.words if w[0] in paper_pages.PUNCTUATION
                                  or w[-1] in paper_pages.PUNCTUATION])
        self.assertEqual(Sheets.back.words, [])

    def test_every_printed_row_is_a_listed_line(self):
        """The notice's rows of print, found in its pixels, are its listed
        lines and the two edges of the box around its title: no line drawn
        and left out of the list, none listed and not drawn."""
        grey = Sheets.notice.image.convert("L").crop((200, 0, 2280, paper_pages.PAGE_PX[1]))
        rows = list(grey.resize((1, grey.height), Image.Resampling.BOX).getdata())
        paper = sorted(rows)[len(rows) // 2]
        bands = []
        for y, value in enumerate(rows):
            if value < paper - 2:
                # Accents and descenders leave a few bare rows inside a line.
                if bands and y - bands[-1][1] < 10:
                    bands[-1][1] = y
                else:
                    bands.append([y, y])
        self.assertEqual(len(bands), len(Sheets.notice.lines) + 2, bands)
        self.assertEqual(" ".join(Sheets.notice.lines).split()[:4], ["Avis", "aux", "résidents", "Travaux"])

    def test_two_sided_stacks_are_read_fronts_first_then_backs_last_first(self):
        fronts, backs = paper_pages.two_sided_stack(3)
        self.assertEqual([s.words[:2] for s in fronts], [["Page", "1"], ["Page", "3"], ["Page", "5"]])
        self.assertEqual([s.words[:2] for s in backs], [["Page", "6"], ["Page", "4"], ["Page", "2"]])
        # Different pages, different pixels: a test can tell them apart in a file.
        self.assertGreater(mean_difference(fronts[0].image.convert("L"), backs[2].image.convert("L")), 1.0)

    def test_paper_and_ink_where_they_belong(self):
        # Paper level and ink depth in grey, sampled on bare paper and on the thick title rule.
        grey = Sheets.notice.image.convert("L")
        self.assertGreater(grey.crop((100, 2900, 2300, 3400)).getextrema()[0], 200)
        self.assertLess(ImageStat.Stat(grey.crop((500, 262, 2000, 264))).mean[0], 80)
        back = ImageStat.Stat(Sheets.back.image.convert("L"))
        self.assertGreater(back.extrema[0][0], 60, "dust, not ink")
        self.assertLess(back.stddev[0], 6, "faint show-through only")

    def test_upside_down_is_a_half_turn(self):
        turned = paper_pages.french_notice(upside_down=True).image.transpose(Image.Transpose.ROTATE_180)
        self.assertLess(mean_difference(turned.convert("L"), Sheets.notice.image.convert("L")), 3.5)

    def test_skew_turns_the_sheet_by_the_angle_with_paper_in_the_corners(self):
        for angle in (1.6, -3.0):
            with self.subTest(angle=angle):
                sheet = paper_pages.english_form(skew=angle).image.convert("L")
                # The form's fifth writing line (row 1056 when level) runs from
                # x=820 to the right margin; its neighbours are 110 rows away.
                ys = [self.line_at(sheet, x) for x in (900, 2100)]
                measured = math.degrees(math.atan2(ys[0] - ys[1], 1200))
                self.assertAlmostEqual(measured, angle, delta=0.15)
                right, bottom = sheet.width - 3, sheet.height - 3
                for corner in ((2, 2), (right, 2), (2, bottom), (right, bottom)):
                    self.assertGreater(sheet.getpixel(corner), 225, corner)

    @staticmethod
    def line_at(image, x):
        """The row of the darkest point of the fifth field's line in column x."""
        column = [image.getpixel((x, y)) for y in range(1006, 1106)]
        return 1006 + column.index(min(column))


def window_copy(image, scan_dpi):
    """The page as the window keeps it: read at scan_dpi (averaged, as the
    scanner reads), then every n-th pixel and line, n the smallest step that
    fits 1000 × 1400. Returns the copy and its resolution."""
    if scan_dpi != paper_pages.DPI:
        size = [round(px * scan_dpi / paper_pages.DPI) for px in image.size]
        image = image.resize(size, Image.Resampling.BOX)
    step = max(-(-image.width // 1000), -(-image.height // 1400))
    copy = image.transform((image.width // step, image.height // step), Image.Transform.AFFINE,
                           (step, 0, 0, 0, step, 0), Image.Resampling.NEAREST)
    return copy, scan_dpi / step


class BlankRuleTest(unittest.TestCase):
    """The window's blank-page rule on the stack's own sheets, as the
    window's copy shows them after a 300 and a 150 dpi scan."""

    @classmethod
    def setUpClass(cls):
        cls.probe = os.environ.get("KORVI_PAGE_INK_PROBE")
        if not cls.probe:
            raise unittest.SkipTest("KORVI_PAGE_INK_PROBE is not set (ctest sets it to the built probe)")
        Sheets.make()

    def test_backs_are_blank_and_printed_sheets_are_not(self):
        # (what, sheet, blank)
        cases = [
            ("blank back", Sheets.back, True),
            ("back, cream", paper_pages.blank_back(paper=paper_pages.CREAM), True),
            ("back, recycled grey", paper_pages.blank_back(paper=paper_pages.RECYCLED), True),
            ("back, light blue, 2.5°", paper_pages.blank_back(paper=paper_pages.LIGHT_BLUE, skew=2.5), True),
            ("back, show-through 20 %, turned", paper_pages.blank_back(show_through=0.2, upside_down=True), True),
            ("german letter", Sheets.letter, False),
            ("french notice", Sheets.notice, False),
            ("english form", Sheets.form, False),
        ]
        rows = []  # (sheet, blank, scan dpi, probe argument)
        with tempfile.TemporaryDirectory() as work:
            for i, (what, sheet, blank) in enumerate(cases):
                for dpi in (300, 150):
                    copy, copy_dpi = window_copy(sheet.image, dpi)
                    path = Path(work) / f"{i}-{dpi}.ppm"
                    copy.save(path)
                    rows.append((what, blank, dpi, f"{path}:{copy_dpi}"))
            out = subprocess.run([self.probe] + [r[3] for r in rows], capture_output=True, text=True,
                                 check=True).stdout.splitlines()
        self.assertEqual(len(out), len(rows))
        print(f"\n{'sheet':32s} {'scan dpi':>8s} {'ink %':>9s} {'mark mm²':>9s} {'paper':>16s}  verdict")
        for (what, blank, dpi, _), line in zip(rows, out):
            verdict, share, mark, *_, r, g, b = line.split()
            share, mark = float(share), float(mark)
            paper = f"{r} {g} {b}"
            print(f"{what:32s} {dpi:8d} {share * 100:9.4f} {mark:9.3f} {paper:>16s}  {verdict}")
            with self.subTest(sheet=what, dpi=dpi):
                self.assertEqual(verdict, "blank" if blank else "ink")
                if blank:
                    self.assertLess(mark, 0.35, "a margin below the rule's 0.5 mm²")
                else:
                    self.assertGreater(share, 0.01)

if __name__ == "__main__":
    unittest.main()
