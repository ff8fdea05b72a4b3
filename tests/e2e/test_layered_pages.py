"""Each kind of page in its default PDF, in the real window: the eSCL
scanner's feeder serves a letter, a photograph filling the sheet, black
print on white paper, a leaflet and the letter in grey, scanned at 300 dpi
into searchable PDFs. A page of words becomes a few layers (masks drawn as
stencils over a light background), a photograph stays its own JPEG at the
scan's resolution, a page without colour holds no colour, and every page
draws in three renderers as the sheet looked. With "Keep each page as one
picture" ticked, the letter and the leaflet are each one JPEG of the whole
sheet again: their layered files weigh a fraction of those and draw alike.
A layering helper that crashes leaves the letter one picture, with its text,
and the status line says so.

One window scans every page, in three presses of Scan: the pages of one
setting go through the feeder together."""

import os
import re
import shutil
import statistics
import subprocess
from dataclasses import dataclass
from typing import Callable

import harness
import layered_paper
import paper_pages
import test_searchable as searchable
import text_extractors
import waits_and_exits
from folder_checks import entries
from harness import press, pyatspi

ONE_PICTURE = "Keep each page as one picture"
# Mean difference of a drawing from the sheet, per channel, at 25 dpi: the
# scale at which a mask that is misplaced or inverted, or a background of
# the wrong tone, shows over the whole page, while how each renderer samples
# a stencil's edge and JPEG's losses do not (one picture: 1 to 3.2).
DRAWN_LIKE_THE_SHEET = 8.0
# A sparse page's missing mask moves that mean by only a few levels, but
# takes its darkness away: the ink's weight over the paper stays within
# this share of the sheet's (one picture: within 1.5 %; a one-bit mask
# keeps the print's weight and not its blur, some 10 to 20 % less).
INK_KEPT = 0.3


def tearDownModule():
    harness.stop_session()


# --- what pdfimages lists ------------------------------------------------------

@dataclass
class Listed:
    """One row of `pdfimages -list`."""
    kind: str       # image, mask, smask, stencil
    width: int
    height: int
    colour: str     # gray, rgb, ... ("-" for a stencil)
    bits: int
    coding: str     # jpeg, jbig2, ccitt, image (Flate), ...
    ppi: int

    def __str__(self):
        return f"{self.kind} {self.width}×{self.height} {self.colour} {self.bits}-bit {self.coding} {self.ppi} ppi"


def listed_images(path):
    run = searchable.tool("pdfimages", "-list", str(path))
    assert run.returncode == 0, run.stderr
    rows = []
    for line in run.stdout.splitlines()[2:]:
        f = line.split()
        rows.append(Listed(f[2], int(f[3]), int(f[4]), f[5], int(f[7]), f[8], round(float(f[12]))))
    return rows


def is_one_bit_mask(image):
    # A stencil (/ImageMask) or an explicit /Mask: both draw without transparency.
    return image.kind in ("stencil", "mask") and image.bits == 1


def covers_the_page(image, dpi=paper_pages.DPI):
    return image.width >= 0.9 * paper_pages.PAGE_PX[0] * image.ppi / dpi and \
        image.height >= 0.9 * paper_pages.PAGE_PX[1] * image.ppi / dpi and image.ppi >= 0.9 * dpi


# Each returns what is wrong with a page's images, or "".

def in_layers(images):
    if not any(is_one_bit_mask(i) for i in images):
        return "no one-bit mask"
    whole = [str(i) for i in images if i.coding == "jpeg" and covers_the_page(i)]
    return f"a JPEG of the whole page at the scan's resolution: {whole}" if whole else ""


def in_grey_layers(images):
    coloured = [str(i) for i in images if not (i.colour == "gray" or i.bits == 1)]
    return in_layers(images) or (f"images with colour: {coloured}" if coloured else "")


def one_picture(images):
    shape = [(i.kind, i.width, i.height, i.colour, i.coding, i.ppi) for i in images]
    expected = [("image", *paper_pages.PAGE_PX, "rgb", "jpeg", paper_pages.DPI)]
    return "" if shape == expected else f"not one JPEG of the whole sheet: {[str(i) for i in images]}"


EDGE = 8  # pixels: under a millimetre at 300 dpi


def photograph_apart(box):
    """Layers, and the photograph at `box` (the sheet's pixels) a JPEG of its own at the scan's resolution."""
    width, height = box[2] - box[0], box[3] - box[1]

    def rule(images):
        def is_the_photograph(i):
            # Its region may take in a little of the paper around it, never
            # much more, and lose no more than its blurred edge.
            return i.kind == "image" and i.coding == "jpeg" and i.colour == "rgb" and \
                abs(i.ppi - paper_pages.DPI) <= 2 and \
                width - EDGE <= i.width <= 1.1 * width and height - EDGE <= i.height <= 1.1 * height
        if not any(is_the_photograph(i) for i in images):
            return f"no JPEG of the {width}×{height} photograph at {paper_pages.DPI} ppi"
        return in_layers(images)
    return rule


# --- what the page's drawing paints with ---------------------------------------

COLOUR_OPERATORS = re.compile(r"(?<![\w/.])(g|G|rg|RG|k|K|cs|CS|sc|SC|scn|SCN)(?![\w.])")


def colour_operators(path):
    """The colour operators of the page's drawing (its content streams, strings left out)."""
    plain = subprocess.run(["qpdf", "--qdf", "--object-streams=disable", str(path), "-"], capture_output=True,
                           check=True, timeout=120).stdout.decode("latin-1")
    found = set()
    for content in re.findall(r"%% Contents for page \d+.*?stream\n(.*?)endstream", plain, re.S):
        content = re.sub(r"\((?:\\.|[^\\()])*\)|<[0-9A-Fa-f\s]*>", " ", content)
        found.update(COLOUR_OPERATORS.findall(content))
    return found


# --- how the page draws -------------------------------------------------------

RENDERERS = {
    "poppler": lambda pdf, out: ["pdftoppm", "-r", "75", "-singlefile", pdf, out],
    "MuPDF": lambda pdf, out: ["mutool", "draw", "-q", "-r", "75", "-c", "rgb", "-o", out + ".ppm", pdf],
    "Ghostscript": lambda pdf, out: ["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-r75",
                                     "-sOutputFile=" + out + ".ppm", pdf],
}


def at_25_dpi(image):
    from PIL import Image
    size = (paper_pages.PAGE_PX[0] // 12, paper_pages.PAGE_PX[1] // 12)
    return image.convert("RGB").resize(size, Image.Resampling.BOX)


def darkness(image, paper_level):
    """How much darker than the paper the page is, over the whole page at 25 dpi."""
    return sum(max(0, paper_level - v) for v in at_25_dpi(image).convert("L").getdata())


def apart(layered, whole):
    """Mean grey difference of two drawings of a page, (away from the ink,
    near it): near is within two pixels of what the one-picture drawing
    shows darker than its paper."""
    from PIL import ImageChops, ImageFilter, ImageStat
    layered, whole = layered.convert("L"), whole.convert("L")
    paper_level = statistics.median(whole.getdata())
    near = whole.point(lambda v: 255 if v < paper_level - 24 else 0).filter(ImageFilter.MaxFilter(5))
    difference = ImageChops.difference(layered, whole)
    return (ImageStat.Stat(difference, ImageChops.invert(near)).mean[0], ImageStat.Stat(difference, near).mean[0])


def mean_difference(a, b):
    from PIL import ImageChops, ImageStat
    means = ImageStat.Stat(ImageChops.difference(a, b)).mean
    return sum(means) / len(means)


def drawing(path, renderer, folder):
    """The renderer's drawing of the file's page at 75 dpi, made once."""
    from PIL import Image
    out = folder / f"{path.stem}-{renderer}"
    if not out.with_suffix(".ppm").exists():
        subprocess.run(RENDERERS[renderer](str(path), str(out)), check=True, capture_output=True, timeout=120)
    with Image.open(out.with_suffix(".ppm")) as drawn:
        return drawn.convert("RGB")


# --- the pages and what their files must be -------------------------------------

@dataclass
class Case:
    name: str
    file: str
    sheet: Callable            # the Sheet as the scanner serves it
    images: Callable           # its images' rule: what is wrong with them, or ""
    grey: bool = False         # scanned in Grey: the sheet as a grey scan sees it
    colourless: bool = False   # drawn in grey alone, its stencils' colours too
    extractors: bool = False   # every extractor reads ≥ 97 % of its words
    words: Callable = None     # words pdftotext must find, each of them


LETTER = lambda: searchable.Sheets.get("german_letter")  # noqa: E731

# In the order the feeder reads them: four colour pages, the letter in grey,
# then the letter and the leaflet again with the box ticked.
CASES = [
    Case("letter", "scan.pdf", LETTER, in_layers, extractors=True),
    Case("photograph", "scan-2.pdf", layered_paper.photograph, one_picture),
    Case("black print", "scan-3.pdf", layered_paper.black_print, in_grey_layers, colourless=True),
    Case("leaflet", "scan-4.pdf", layered_paper.leaflet, photograph_apart(layered_paper.LEAFLET_PHOTO),
         words=lambda: layered_paper.leaflet().white_words),
    Case("grey letter", "scan-5.pdf", LETTER, in_grey_layers, grey=True, colourless=True),
    Case("letter as one picture", "scan-6.pdf", LETTER, one_picture, extractors=True),
    Case("leaflet as one picture", "scan-7.pdf", layered_paper.leaflet, one_picture,
         words=lambda: layered_paper.leaflet().white_words),
]
COLOUR_BATCH, GREY_BATCH, ONE_PICTURE_BATCH = CASES[:4], CASES[4:5], CASES[5:]

# A layered page against the same sheet kept as one picture: its file's
# share of that one's bytes, and its bytes at most (the searchable letter's
# own target; as one picture it is about 500 KB).
TWINS = [
    ("letter", "letter as one picture", 0.3, 60_000),
    ("leaflet", "leaflet as one picture", 0.4, None),
]
# How far apart each renderer draws the two, mean grey levels at 75 dpi:
# away from the ink (paper, bands, photographs), and near it, where a
# one-bit mask cannot keep the blurred edges each renderer samples its own
# way, so that only a mask missing, misplaced or recoloured goes past.
AWAY_FROM_INK, NEAR_INK = 3.0, 40.0


def program_with_failing_layers(folder):
    """A copy of the program whose layering helper crashes on every page, as
    a fault in it would: the program runs the helpers it finds where an
    installation keeps them, relative to itself."""
    real = harness.program_path()
    tree = os.path.dirname(os.path.dirname(real))
    os.makedirs(folder / "bin")
    shutil.copy2(real, folder / "bin" / os.path.basename(real))
    helpers = folder / "libexec" / "korvi-scan"
    helpers.mkdir(parents=True)
    for name in ("korvi-scan-probe", "korvi-scan-ocr"):
        (helpers / name).symlink_to(os.path.join(tree, "libexec", "korvi-scan", name))
    (folder / "share").symlink_to(os.path.join(tree, "share"))
    crash = helpers / "korvi-scan-layers"
    crash.write_text("#!/bin/sh\nkill -SEGV $$\n")
    crash.chmod(0o755)
    return str(folder / "bin" / os.path.basename(real))


class LayeredPagesTest(searchable.SearchableCase):
    def scan_batch(self, p, cases, count, one_picture=False, **settings):
        self.prepare(p, [case.sheet() for case in cases], language="German", **settings)
        if one_picture:
            box = self.control(p, ONE_PICTURE, pyatspi.ROLE_CHECK_BOX)
            self.assertFalse(box.getState().contains(pyatspi.STATE_CHECKED), f"{ONE_PICTURE!r} is ticked at first")
            self.check(p, ONE_PICTURE, True)
        press(self.ready(p))
        self.wait_count(p, count, timeout=(2 + 2 * len(cases)) * waits_and_exits.scan_timeout())
        self.ready(p)

    def test_each_page_kind_in_its_default_pdf_and_as_one_picture(self):
        p = self.open()
        self.scan_batch(p, COLOUR_BATCH, 4)
        self.scan_batch(p, GREY_BATCH, 5, mode="Grey")
        self.scan_batch(p, ONE_PICTURE_BATCH, 7, one_picture=True)
        self.insert(p)
        self.assertEqual(self.ended(p).out, "".join(case.file + "\n" for case in CASES).encode())
        self.assertEqual(entries(self.out), sorted(case.file for case in CASES))

        for case in CASES:
            with self.subTest(case.name):
                self.check_file(case)

        files = {case.name: self.out / case.file for case in CASES}
        for layered, whole, share, most in TWINS:
            with self.subTest(f"{layered} against {whole}"):
                sizes = [os.path.getsize(files[name]) for name in (layered, whole)]
                said = f"{layered} {sizes[0]} bytes, {whole} {sizes[1]} bytes"
                self.assertLessEqual(sizes[0], share * sizes[1], said)
                if most:
                    self.assertLessEqual(sizes[0], most, said)
                drawn = {renderer: apart(*(drawing(files[name], renderer, self.tmp) for name in (layered, whole)))
                         for renderer in RENDERERS}
                for renderer, (away, near) in drawn.items():
                    self.assertLessEqual(away, AWAY_FROM_INK, f"{renderer}, away from the ink: {drawn}")
                    self.assertLessEqual(near, NEAR_INK, f"{renderer}, near the ink: {drawn}")

    def check_file(self, case):
        path = self.out / case.file
        check = searchable.tool("qpdf", "--check", str(path))
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        info = searchable.tool("pdfinfo", str(path)).stdout
        self.assertRegex(info, r"Pages:\s+1\n")
        self.assertRegex(info, r"Page size:\s+595\.\d+ x 841\.\d+ pts", info)

        images = listed_images(path)
        # A soft mask is transparency, which the page does without.
        self.assertEqual([str(i) for i in images if i.kind == "smask"], [])
        self.assertEqual(case.images(images), "", "\n".join(map(str, images)))
        if case.colourless:
            self.assertEqual(colour_operators(path) - {"g", "G"}, set())

        sheet = case.sheet()
        image = sheet.image.convert("L") if case.grey else sheet.image
        drawn = {renderer: mean_difference(at_25_dpi(drawing(path, renderer, self.tmp)), at_25_dpi(image))
                 for renderer in RENDERERS}
        for renderer, difference in drawn.items():
            self.assertLessEqual(difference, DRAWN_LIKE_THE_SHEET, f"{renderer} draws it unlike the sheet: {drawn}")
        paper_level = statistics.median(at_25_dpi(image).convert("L").getdata())
        ink = darkness(image, paper_level)
        kept = {renderer: darkness(drawing(path, renderer, self.tmp), paper_level) / ink for renderer in RENDERERS}
        for renderer, share in kept.items():
            self.assertAlmostEqual(share, 1, delta=INK_KEPT,
                                   msg=f"{renderer}: the ink's weight against the sheet's: {kept}")

        if case.extractors:
            for extractor, text in text_extractors.texts(path).items():
                self.assertGreaterEqual(searchable.words_found(sheet.words, text), 0.97, f"{extractor}:\n{text}")
        if case.words:
            text = searchable.pdf_text(path)
            wanted = case.words()
            self.assertTrue(wanted)
            self.assertEqual(searchable.words_found(wanted, text), 1.0, f"{wanted} in:\n{text}")

    def test_a_failed_split_keeps_the_page_as_one_picture_and_says_so(self):
        p = self.open(executable=program_with_failing_layers(self.tmp / "failing"))
        self.scan_batch(p, [case for case in CASES if case.name == "letter"], 1)
        self.assertRegex(self.status(p), r"^Saved scan\.pdf\. (Page 1 is|It is) kept as one picture: "
                                         r"its layers could not be made\.$")
        self.insert(p)
        self.assertEqual(self.ended(p).out, b"scan.pdf\n")
        path = self.out / "scan.pdf"
        check = searchable.tool("qpdf", "--check", str(path))
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        images = listed_images(path)
        self.assertEqual(one_picture(images), "", "\n".join(map(str, images)))
        # Its text is there all the same.
        self.assertGreaterEqual(searchable.words_found(LETTER().words, searchable.pdf_text(path)), 0.97)
