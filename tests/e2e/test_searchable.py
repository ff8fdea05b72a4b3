"""Documents people send, in the real window: real sheets from the eSCL
scanner's feeder become compact PDFs whose text can be searched. The text is
read beside the scanner by the recognition helper; each page's file is named
once its text is in. Insert waits for it; Escape during that wait saves the
pages without it; a helper killed mid-page costs that page its text and
nothing more."""

import math
import os
import re
import shlex
import shutil
import signal
import subprocess
from pathlib import Path

import escl_window
import fault_window
import harness
import paper_pages
import text_extractors
import waits_and_exits
from escl_window import DEVICE, DEVICE_NAME, LABEL
from fault_window import FaultCase
from folder_checks import entries
from harness import poll, press, pyatspi

PDF = "PDF"
SEARCHABLE = "Make text searchable"
LANGUAGE = "Text language"
ONE_PICTURE = "Keep each page as one picture"


def tearDownModule():
    harness.stop_session()


def tool(*argv):
    return subprocess.run(argv, capture_output=True, text=True, timeout=120)


def pdf_text(path):
    out = tool("pdftotext", str(path), "-")
    assert out.returncode == 0, out.stderr
    return out.stdout


def words_found(words, text):
    """The share of the sheet's words that the text holds, each as often as printed."""
    found = {}
    for token in text.split():
        word = token.strip(paper_pages.PUNCTUATION)
        found[word] = found.get(word, 0) + 1
    hits = 0
    for word in words:
        if found.get(word, 0) > 0:
            found[word] -= 1
            hits += 1
    return hits / len(words)


def helpers_of(pid):
    """The recognition helpers the program started, by process id."""
    found = []
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/children") as f:
                children = [int(c) for c in f.read().split()]
        except OSError:
            continue
        for child in children:
            try:
                with open(f"/proc/{child}/cmdline", "rb") as f:
                    argv = f.read().split(b"\0")
            except OSError:
                continue
            if any(Path(arg.decode(errors="replace")).name in ("korvi-scan-ocr", "held_text.py") for arg in argv[:2]):
                found.append(child)
    return found


def program_with_held_text(folder, after):
    """A copy of the program whose recognition helper passes on the text of
    `after` pages and then holds the next page's in hand, stopped, once
    (held_text.py): the program runs the helper it finds where an
    installation keeps it, relative to itself."""
    real = Path(harness.program_path())
    tree = real.parent.parent
    (folder / "bin").mkdir(parents=True)
    shutil.copy2(real, folder / "bin" / real.name)
    helpers = folder / "libexec" / "korvi-scan"
    helpers.mkdir(parents=True)
    (helpers / "korvi-scan-probe").symlink_to(tree / "libexec" / "korvi-scan" / "korvi-scan-probe")
    (folder / "share").symlink_to(tree / "share")
    (helpers / "korvi-scan-layers").symlink_to(tree / "libexec" / "korvi-scan" / "korvi-scan-layers")
    helper = helpers / "korvi-scan-ocr"
    argv = [harness.HERE / "held_text.py", after, folder / "pages-asked", tree / "libexec" / "korvi-scan" / "korvi-scan-ocr"]
    helper.write_text(f"#!/bin/sh\nexec /usr/bin/python3 {shlex.join(str(arg) for arg in argv)}\n")
    helper.chmod(0o755)
    return str(folder / "bin" / real.name)


def held_helpers(p):
    """Waits until a helper of the program holds a page's text (held_text.py)
    and returns the helpers."""
    def holding():
        helpers = helpers_of(p.pid)
        return helpers if any(state_of(pid) == "T" for pid in helpers) else None
    return poll(holding, 2 * waits_and_exits.scan_timeout(), "the recognition helper to hold the page's text")


def state_of(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def alive(pid):
    return state_of(pid) not in (None, "Z", "X")


class Sheets:
    """Made once for the module: a sheet costs about a second."""
    made = {}

    @classmethod
    def get(cls, name, **kw):
        key = (name, tuple(sorted(kw.items())))
        if key not in cls.made:
            cls.made[key] = getattr(paper_pages, name)(**kw)
        return cls.made[key]


class SearchableCase(FaultCase):
    devices = dict(fault_window.DEVICES, **{DEVICE: LABEL})

    def setUp(self):
        super().setUp()
        # A feeder that takes A4, loaded by each test.
        self.scanner = escl_window.start_scanner(self, feeder_pages=[], bed=paper_pages.PAGE_PX)
        config = escl_window.airscan_config(self.session, {DEVICE_NAME: self.scanner})
        self.env = {"SANE_CONFIG_DIR": str(config)}

    def prepare(self, p, sheets, mode="Colour", resolution="300 dpi", language=None, searchable=True,
                fmt=PDF, one_file=False):
        self.scanner.load_feeder(sheets)
        if not getattr(p, "chosen", False):
            self.select_scanner(p, DEVICE)
            p.chosen = True
        self.choose(p, "Source", "Feeder")
        self.choose(p, "Mode", mode)
        self.choose(p, "Resolution", resolution)
        self.choose(p, "Format", fmt)
        if fmt == PDF:
            box = self.control(p, SEARCHABLE, pyatspi.ROLE_CHECK_BOX)
            poll(lambda: harness.is_enabled(box), waits_and_exits.window_timeout(),
                 "the languages to be found")
            self.check(p, SEARCHABLE, searchable)
            if language:
                self.choose(p, LANGUAGE, language)
        if one_file:
            self.check(p, "One file for all pages", True)

    def status(self, p):
        return self.fixed(p, "Scanner status", pyatspi.ROLE_NOTIFICATION).description

    def wait_count(self, p, count, timeout=None):
        poll(lambda: self.count(p) >= count or self.alerts(p), timeout or 4 * waits_and_exits.scan_timeout(),
             f"the insert count to reach {count}")
        self.assertEqual([self.alert_text(p, a) for a in self.alerts(p)], [])
        self.assertEqual(self.count(p), count)


class LetterTest(SearchableCase):
    def test_german_letter_can_be_searched_and_copied(self):
        # Fed straight and 1.6° askew, not straightened: its lines step
        # along the slope word by word.
        letters = [Sheets.get("german_letter"), Sheets.get("german_letter", skew=1.6)]
        p = self.open()
        self.prepare(p, letters, language="German")
        press(self.ready(p))
        self.wait_count(p, 2)
        self.assertEqual(entries(self.out), ["scan-2.pdf", "scan.pdf"])
        for name, letter in zip(["scan.pdf", "scan-2.pdf"], letters):
            path = self.out / name
            check = tool("qpdf", "--check", str(path))
            self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
            # Every extractor people's tools use reads the words whole.
            for extractor, text in text_extractors.texts(path).items():
                self.assertGreaterEqual(words_found(letter.words, text), 0.97, f"{name}, {extractor}:\n{text}")
            text = pdf_text(path)
            for word in ("Weiß", "Müllheim", "Änderung"):
                self.assertIn(word, text)
            # Under the text, the page in layers at the scanned resolution:
            # its ink a mask, and no picture of the whole sheet.
            listed = [line.split() for line in tool("pdfimages", "-list", str(path)).stdout.splitlines()[2:]]
            self.assertIn(("stencil", "jbig2", "300"), [(row[2], row[8], row[12]) for row in listed], listed)
            self.assertNotIn("jpeg", [row[8] for row in listed if int(row[3]) > 2000], listed)
        self.insert(p)
        self.assertEqual(self.ended(p).out, b"scan.pdf\nscan-2.pdf\n")


class CompactTest(SearchableCase):
    def test_colour_pdf_as_one_picture_is_near_its_jpeg_and_in_layers_far_below(self):
        form = Sheets.get("english_form")
        p = self.open()
        self.prepare(p, [form], fmt="JPEG")
        self.wait_count_after_scan(p, 1)
        self.prepare(p, [form], searchable=False)
        self.check(p, ONE_PICTURE, True)
        self.wait_count_after_scan(p, 2)
        self.check(p, ONE_PICTURE, False)
        self.prepare(p, [form], searchable=False)
        self.wait_count_after_scan(p, 3)
        self.assertEqual(entries(self.out), ["scan-2.pdf", "scan.jpg", "scan.pdf"])
        jpeg, picture, layered = (os.path.getsize(self.out / name) for name in ("scan.jpg", "scan.pdf", "scan-2.pdf"))
        self.assertLessEqual(picture, 1.15 * jpeg, f"PDF {picture} bytes, JPEG {jpeg} bytes")
        listed = tool("pdfimages", "-list", str(self.out / "scan.pdf")).stdout.splitlines()[2:]
        self.assertEqual([(line.split()[2], line.split()[8], line.split()[12]) for line in listed],
                         [("image", "jpeg", "300")], listed)
        # Black print on white: its ink as a mask, the paper one colour.
        self.assertLessEqual(layered, 0.25 * picture, f"layered {layered} bytes, one picture {picture} bytes")
        listed = tool("pdfimages", "-list", str(self.out / "scan-2.pdf")).stdout.splitlines()[2:]
        self.assertIn(("stencil", "jbig2", "300"), [(line.split()[2], line.split()[8], line.split()[12]) for line in listed],
                      listed)
        self.session.close_window(p.wid)
        self.assertEqual(self.ended(p).status, 1)

    def wait_count_after_scan(self, p, count):
        press(self.ready(p))
        self.wait_count(p, count)
        self.ready(p)

    def test_line_art_is_one_bit_group_4(self):
        self.env = {"SANE_CONFIG_DIR": str(self.device_config({"mode": "Gray", "depth": "1", "resolution": "150"}))}
        p = self.open()
        self.select_scanner(p)
        self.choose(p, "Format", PDF)
        self.scan(p)
        listed = tool("pdfimages", "-list", str(self.out / "scan.pdf")).stdout.splitlines()[2:]
        self.assertEqual([(line.split()[5], line.split()[7], line.split()[8]) for line in listed],
                         [("gray", "1", "ccitt")], listed)
        self.session.close_window(p.wid)
        self.assertEqual(self.ended(p).status, 1)


class BatchTest(SearchableCase):
    def test_ten_pages_in_one_file_each_with_its_text(self):
        kinds = ["german_letter", "french_notice", "english_form"]
        sheets = [Sheets.get(kinds[i % 3]) for i in range(10)]
        p = self.open()
        self.prepare(p, sheets, mode="Grey", resolution="150 dpi", language="English", one_file=True)
        press(self.ready(p))
        self.wait_count(p, 1, timeout=12 * waits_and_exits.scan_timeout())
        self.assertEqual(entries(self.out), ["scan.pdf"])
        path = self.out / "scan.pdf"
        info = tool("pdfinfo", str(path)).stdout
        self.assertRegex(info, r"Pages:\s+10\n")
        pages = pdf_text(path).split("\f")
        for number, sheet in enumerate(sheets):
            # Each page holds its own sheet's words, in that sheet's order.
            self.assertGreaterEqual(words_found(sheet.words, pages[number]), 0.6,
                                    f"page {number + 1}: {pages[number][:200]!r}")
        self.insert(p)
        self.assertEqual(self.ended(p).out, b"scan.pdf\n")


class WaitTest(SearchableCase):
    def test_insert_during_recognition_reports_pages_with_their_text(self):
        sheets = [Sheets.get("english_form"), Sheets.get("german_letter")]
        # The second page's text is held back until the window waits for it,
        # so that Insert comes while it is read on any machine.
        p = self.open(executable=program_with_held_text(self.tmp / "held", after=1))
        self.prepare(p, sheets, language="English")
        # Found now: on a loaded machine the first look takes longer than a page's text.
        self.status(p)
        press(self.ready(p))
        # Insert is offered once a page is saved; the second is still being
        # read, its text held. (The status line may have moved on to the
        # feeder's end since it said so.)
        self.wait_count(p, 1)
        held = held_helpers(p)
        self.insert(p)
        poll(lambda: "Waiting for the text" in self.status(p), waits_and_exits.scan_timeout(),
             "the window to say it waits for the text")
        for pid in held:
            os.kill(pid, signal.SIGCONT)
        r = self.ended(p, timeout=4 * waits_and_exits.scan_timeout())
        self.assertEqual((r.status, r.out), (0, b"scan.pdf\nscan-2.pdf\n"))
        self.assertGreaterEqual(words_found(sheets[0].words, pdf_text(self.out / "scan.pdf")), 0.9)
        # A German letter read as English loses its umlauts' words.
        self.assertGreaterEqual(words_found(sheets[1].words, pdf_text(self.out / "scan-2.pdf")), 0.7)

    def test_escape_during_the_wait_saves_without_text_at_once(self):
        sheets = [Sheets.get("german_letter"), Sheets.get("french_notice"), Sheets.get("english_form")]
        # The second page's text is held back, so that the wait is there to
        # be seen on any machine and Escape is all that can end it.
        p = self.open(executable=program_with_held_text(self.tmp / "held", after=1))
        self.prepare(p, sheets, language="German")
        self.status(p)
        press(self.ready(p))
        # The second page is read, its text held. (The status line may have
        # moved on to the next sheet or the feeder's end since it said so.)
        self.wait_count(p, 1)
        stopped = held_helpers(p)
        self.insert(p)
        poll(lambda: "Waiting for the text" in self.status(p), waits_and_exits.scan_timeout(),
             "the window to say it waits for the text")
        press(self.fixed(p, "Cancel", pyatspi.ROLE_PUSH_BUTTON))
        r = self.ended(p, timeout=waits_and_exits.scan_timeout())
        self.assertEqual(r.status, 0)
        names = r.out.decode().split()
        # A page being scanned when Insert came may be missing; every page
        # scanned before is there.
        self.assertIn(names, (["scan.pdf", "scan-2.pdf"], ["scan.pdf", "scan-2.pdf", "scan-3.pdf"]))
        self.assertEqual(sorted(names), entries(self.out))
        for name in names:
            self.assertEqual(tool("qpdf", "--check", str(self.out / name)).returncode, 0)
        self.assertGreaterEqual(words_found(sheets[0].words, pdf_text(self.out / "scan.pdf")), 0.9)
        self.assertEqual(pdf_text(self.out / "scan-2.pdf").strip(), "")
        # Nor is a held engine left behind.
        poll(lambda: not any(alive(pid) for pid in stopped), waits_and_exits.window_timeout(),
             "the held recognition helper to end")

    def test_killed_helper_costs_the_page_its_text_only(self):
        sheets = [Sheets.get("english_form")]
        # The page's text is held back until the kill, on any machine.
        p = self.open(executable=program_with_held_text(self.tmp / "held", after=0))
        self.prepare(p, sheets, language="English")
        press(self.ready(p))
        killed = held_helpers(p)
        for pid in killed:
            os.kill(pid, signal.SIGKILL)
        self.wait_count(p, 1)
        poll(lambda: "could not be read" in self.status(p), waits_and_exits.window_timeout(),
             "the status to say the text is missing")
        self.assertNoAlert(p)
        self.assertEqual(entries(self.out), ["scan.pdf"])
        self.assertEqual(tool("qpdf", "--check", str(self.out / "scan.pdf")).returncode, 0)
        self.assertEqual(pdf_text(self.out / "scan.pdf").strip(), "")
        # The next page's text is read by a fresh helper.
        self.scanner.load_feeder(sheets)
        press(self.ready(p))
        self.wait_count(p, 2)
        self.assertGreaterEqual(words_found(sheets[0].words, pdf_text(self.out / "scan-2.pdf")), 0.9)
        self.session.close_window(p.wid)
        self.assertEqual(self.ended(p).status, 1)

    def test_closing_while_text_is_read_ends_at_once_naming_nothing(self):
        # The page's text is held back: the window closes while it is read, on any machine.
        p = self.open(executable=program_with_held_text(self.tmp / "held", after=0))
        self.prepare(p, [Sheets.get("german_letter")], language="German")
        press(self.ready(p))
        helpers = held_helpers(p)
        self.session.close_window(p.wid)
        self.assertExitWithin(p, 1.0 * waits_and_exits.slowness(), 1, b"")
        self.assertEqual(entries(self.out), [], "a page unfinished showed under a scan name")
        # Nor is the engine left reading a page for no one: it would be seconds.
        poll(lambda: not any(alive(pid) for pid in helpers), 1.0 * waits_and_exits.slowness(),
             "the recognition helper to end with the window")


def line_slope_degrees(image):
    """The slope of a page's printed lines, in degrees, positive when they
    rise to the right: the shift that best matches the ink's row profile of
    the page's left part to its right part's, over the distance between them."""
    from PIL import Image
    grey = image.convert("L")
    width, height = grey.size
    ink = grey.point(lambda v: 255 if v < 128 else 0)
    parts = [(width // 8, width * 3 // 8), (width * 5 // 8, width * 7 // 8)]
    profiles = []
    for left, right in parts:
        band = ink.crop((left, 0, right, height))
        rows = band.resize((1, height), resample=Image.Resampling.BOX)
        profiles.append([v for v in rows.getdata()])
    a, b = profiles
    reach = height // 20
    best, best_shift = -1, 0
    for shift in range(-reach, reach + 1):
        score = sum(a[y] * b[y + shift] for y in range(max(0, -shift), min(height, height - shift)))
        if score > best:
            best, best_shift = score, shift
    distance = (parts[1][0] + parts[1][1] - parts[0][0] - parts[0][1]) / 2
    return math.degrees(math.atan2(-best_shift, distance))


class StackTest(SearchableCase):
    """The stack a person feeds: a German letter skewed 1.6°, a blank back, a
    French notice upside down, an English form."""

    def test_blank_backs_are_left_out(self):
        p = self.open()
        self.prepare(p, paper_pages.acceptance_stack(), mode="Grey", resolution="150 dpi", fmt="PNG")
        self.check(p, "Skip blank pages", True)
        self.status(p)
        press(self.ready(p))
        poll(lambda: "Skipped a blank page" in self.status(p), 2 * waits_and_exits.scan_timeout(),
             "the status to say a blank page was skipped")
        poll(lambda: self.status(p) == "All pages in the feeder are scanned.", 4 * waits_and_exits.scan_timeout(),
             "the feeder to be done")
        self.assertNoAlert(p)
        self.assertEqual(self.count(p), 3)
        self.assertEqual(entries(self.out), ["scan-2.png", "scan-3.png", "scan.png"])
        self.insert(p)
        self.assertEqual(self.ended(p).out, b"scan.png\nscan-2.png\nscan-3.png\n")

    def test_one_searchable_file_reads_as_printed(self):
        letter, _, notice, form = paper_pages.acceptance_stack()
        # The measure itself, on the sheet as it was fed.
        self.assertAlmostEqual(line_slope_degrees(letter.image), 1.6, delta=0.3)
        p = self.open()
        self.prepare(p, paper_pages.acceptance_stack(), language="French", one_file=True)
        self.check(p, "Skip blank pages", True)
        self.check(p, "Straighten pages", True)
        press(self.ready(p))
        self.wait_count(p, 1, timeout=8 * waits_and_exits.scan_timeout())
        path = self.out / "scan.pdf"
        self.assertEqual(tool("qpdf", "--check", str(path)).returncode, 0)
        info = tool("pdfinfo", "-f", "1", "-l", "9", str(path)).stdout
        self.assertRegex(info, r"Pages:\s+3\n")
        self.assertEqual(re.findall(r"Page\s+\d+ rot:\s+(\d+)", info), ["0", "180", "0"], info)
        pages = pdf_text(path).split("\f")
        self.assertGreaterEqual(words_found(notice.words, pages[1]), 0.95, pages[1][:300])
        self.assertGreaterEqual(words_found(form.words, pages[2]), 0.9, pages[2][:300])
        # The letter's lines come out level.
        subprocess.run(["pdftoppm", "-r", "100", "-gray", "-f", "1", "-l", "1", str(path), str(self.tmp / "level")],
                       check=True, timeout=120)
        from PIL import Image
        with Image.open(next(self.tmp.glob("level*.pgm"))) as rendered:
            self.assertLessEqual(abs(line_slope_degrees(rendered)), 0.3)
        self.insert(p)
        self.assertEqual(self.ended(p).out, b"scan.pdf\n")
