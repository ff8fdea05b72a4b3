"""A feeder batch into one file, in the real window: every page of one press
of Scan in one PDF or TIFF, reported once; finished pages kept however the
batch ends, except when the whole run ends; files other programs read."""

import io
import os
import re
import signal
import subprocess

import harness
import waits_and_exits
from fault_window import FaultCase, pyatspi
from folder_checks import entries

FEEDER = "Automatic Document Feeder"
ONE_FILE = "One file for all pages"
ONE_PICTURE = "Keep each page as one picture"
FEEDER_PAGES = 10  # the virtual scanner's feeder empties after ten
RESOLUTION = 50


def tearDownModule():
    waits_and_exits.end_suite()


def run_tool(*argv):
    return subprocess.run(argv, capture_output=True, text=True, timeout=120)


def pdf_pages(test, path):
    """The page count after the file passed a structural check."""
    check = run_tool("qpdf", "--check", str(path))
    test.assertEqual(check.returncode, 0, check.stdout + check.stderr)
    info = run_tool("pdfinfo", str(path))
    test.assertEqual(info.returncode, 0, info.stderr)
    return int(re.search(r"^Pages:\s+(\d+)$", info.stdout, re.M).group(1))


def tiff_directories(test, path):
    info = run_tool("tiffinfo", str(path))
    test.assertEqual(info.returncode, 0, info.stderr)
    return info.stdout.count("TIFF Directory at offset")


class OneFileCase(FaultCase):
    def setUp(self):
        super().setUp()
        self.env = {"SANE_CONFIG_DIR": str(self.device_config(
            {"mode": "Color", "test-picture": '"Color pattern"', "resolution": str(RESOLUTION)}))}

    def prepare(self, p, fmt, one_file=True):
        self.select_scanner(p)
        self.advanced(p)
        self.choose(p, "Scan source", FEEDER)
        self.choose(p, "Format", fmt)
        box = self.fixed(p, ONE_FILE, pyatspi.ROLE_CHECK_BOX)
        harness.poll(lambda: harness.is_enabled(box), waits_and_exits.window_timeout(),
                     "the one-file box to be offered for a feeder and " + fmt)
        if box.getState().contains(pyatspi.STATE_CHECKED) != one_file:
            harness.press(box, ("toggle", "press", "click"))
        harness.poll(lambda: box.getState().contains(pyatspi.STATE_CHECKED) == one_file,
                     waits_and_exits.window_timeout(), "the one-file box to change")
        if fmt == "PDF":
            # Each page as scanned, so that the file can be held to the
            # scanned pattern picture by picture.
            self.check(p, ONE_PICTURE, True)

    def reference_page(self):
        """The page as SANE's own command-line front end scans it."""
        from PIL import Image
        out = subprocess.run(["scanimage", "-d", "test:0", "--source", FEEDER, "--format=pnm"],
                             env=dict(self.session.env, **self.env), capture_output=True, check=True,
                             timeout=waits_and_exits.scan_timeout()).stdout
        return Image.open(io.BytesIO(out)).convert("RGB")

    def assertSamePixels(self, page, reference, tolerance, what, share=1.0):
        """At least `share` of the pixels within `tolerance` of the scanned page."""
        from PIL import ImageChops
        self.assertLessEqual(abs(page.size[0] - reference.size[0]), 1, what)
        self.assertLessEqual(abs(page.size[1] - reference.size[1]), 1, what)
        size = (min(page.size[0], reference.size[0]), min(page.size[1], reference.size[1]))
        diff = ImageChops.difference(page.convert("RGB").crop((0, 0) + size), reference.crop((0, 0) + size))
        close = sum(1 for pixel in diff.getdata() if max(pixel) <= tolerance)
        self.assertGreaterEqual(close / (size[0] * size[1]), share,
                                f"{what}: only {close} of {size[0] * size[1]} pixels match the scanned page")

    def assertSameBlockMeans(self, page, reference, tolerance, what):
        """Every 8 by 8 block's mean within `tolerance` of the scanned page's:
        what JPEG keeps of a page whose single pixels it smooths."""
        self.assertLessEqual(abs(page.size[0] - reference.size[0]), 1, what)
        self.assertLessEqual(abs(page.size[1] - reference.size[1]), 1, what)
        size = (min(page.size[0], reference.size[0]) // 8 * 8, min(page.size[1], reference.size[1]) // 8 * 8)
        means = [image.convert("RGB").crop((0, 0) + size).reduce(8) for image in (page, reference)]
        off = [(i, a, b) for i, (a, b) in enumerate(zip(means[0].getdata(), means[1].getdata()))
               if max(abs(x - y) for x, y in zip(a, b)) > tolerance]
        self.assertEqual(off[:3], [], f"{what}: {len(off)} blocks differ from the scanned page")

    def assertPdfMatches(self, path, pages):
        from PIL import Image
        self.assertEqual(pdf_pages(self, path), pages)
        reference = self.reference_page()
        # Colour pages are stored as JPEG at the scanned resolution.
        listed = subprocess.run(["pdfimages", "-list", str(path)], check=True, capture_output=True, text=True,
                                timeout=120).stdout.splitlines()[2:]
        self.assertEqual([(line.split()[8], line.split()[12]) for line in listed], [("jpeg", str(RESOLUTION))] * pages,
                         "\n".join(listed))
        subprocess.run(["pdfimages", "-png", str(path), str(self.tmp / "stored")], check=True, timeout=120)
        stored = sorted(self.tmp.glob("stored-*.png"))
        self.assertEqual(len(stored), pages, "images pdfimages found")
        for number, file in enumerate(stored, 1):
            with Image.open(file) as page:
                self.assertSameBlockMeans(page, reference, 16, f"page {number} as stored")
        # The pages as a viewer shows them, each at its own size. Rendered
        # larger, since a viewer smooths the one-pixel lines of the pattern
        # at the scan's own resolution; the middle of each pixel's square is
        # the pixel.
        zoom = 4
        subprocess.run(["pdftoppm", "-r", str(RESOLUTION * zoom), str(path), str(self.tmp / "rendered")],
                       check=True, timeout=120)
        rendered = sorted(self.tmp.glob("rendered-*.ppm"))
        self.assertEqual(len(rendered), pages, "pages pdftoppm rendered")
        for number, file in enumerate(rendered, 1):
            with Image.open(file) as page:
                width, height = page.size[0] // zoom, page.size[1] // zoom
                sampled = Image.new("RGB", (width, height))
                rgb = page.convert("RGB")
                sampled.putdata([rgb.getpixel((x * zoom + zoom // 2, y * zoom + zoom // 2))
                                 for y in range(height) for x in range(width)])
                self.assertSameBlockMeans(sampled, reference, 16, f"page {number} as rendered")

    def assertTiffMatches(self, path, pages):
        from PIL import Image
        self.assertEqual(tiff_directories(self, path), pages)
        reference = self.reference_page()
        with Image.open(path) as tiff:
            self.assertEqual(tiff.n_frames, pages)
            for number in range(pages):
                tiff.seek(number)
                self.assertSamePixels(tiff, reference, 0, f"page {number + 1}")

    def wait_for_pages(self, p, pages):
        """Returns once at least this many pages have been read whole: the
        progress falls back at the start of each next page."""
        progress = self.fixed(p, "Scan progress", pyatspi.ROLE_PROGRESS_BAR)
        # The bar may still be full from a scan before: counting starts low.
        state = {"started": False, "high": False, "done": 0}

        def seen():
            value = harness.value_of(progress)
            maximum = progress.queryValue().maximumValue or 1
            if not state["started"]:
                state["started"] = value < 0.4 * maximum
            elif value > 0.6 * maximum:
                state["high"] = True
            elif state["high"] and value < 0.4 * maximum:
                state["high"] = False
                state["done"] += 1
            return state["done"] >= pages
        harness.poll(seen, waits_and_exits.scan_timeout(), f"{pages} pages to be read", interval=0.02)


class WholeFeederTest(OneFileCase):
    def test_ten_pages_give_one_file_reported_once(self):
        for fmt, ext, matches in (("PDF", "pdf", self.assertPdfMatches), ("TIFF", "tiff", self.assertTiffMatches)):
            with self.subTest(fmt):
                folder = self.tmp / fmt
                folder.mkdir()
                p = self.open(folder)
                self.prepare(p, fmt)
                self.scan(p)
                self.assertEqual(self.count(p), 1)
                self.assertEqual(self.fixed(p, "Insert (1)", pyatspi.ROLE_PUSH_BUTTON).name, "Insert (1)")
                # The feeder is empty now: the batch ended without an error.
                self.assertNoAlert(p)
                self.assertEqual(entries(folder), [f"scan.{ext}"])
                matches(folder / f"scan.{ext}", FEEDER_PAGES)
                self.insert(p)
                self.assertEqual(self.ended(p).out, f"scan.{ext}\n".encode())

    def test_box_off_gives_a_file_per_page(self):
        p = self.open()
        self.prepare(p, "PDF", one_file=False)
        harness.press(self.ready(p))
        harness.poll(lambda: self.count(p) == FEEDER_PAGES, waits_and_exits.scan_timeout(), "ten pages")
        self.ready(p)
        self.assertEqual(len(entries(self.out)), FEEDER_PAGES)
        self.session.close_window(p.wid)
        self.assertEqual(self.ended(p).status, 1)


class JamTest(OneFileCase):
    def setUp(self):
        super().setUp()
        self.env.update({
            "LD_PRELOAD": os.environ["KORVI_JAM_LIBRARY"],
            "KORVI_JAM_AFTER_PAGES": "2",
            # The library comes before the sanitizers' runtime in a checked build.
            "ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"])),
        })

    def test_jam_after_two_pages_keeps_them_and_tells_once(self):
        p = self.open()
        self.prepare(p, "PDF")
        harness.press(self.ready(p))
        text = self.expect_alert(p)
        self.assertIn("jam", text.lower())
        harness.poll(lambda: self.count(p) == 1, waits_and_exits.window_timeout(), "the kept file to be counted")
        self.ready(p)
        self.assertEqual(entries(self.out), ["scan.pdf"])
        self.assertPdfMatches(self.out / "scan.pdf", 2)
        self.insert(p)
        self.assertEqual(self.ended(p).out, b"scan.pdf\n")


class BatchEndedEarlyTest(OneFileCase):
    """Slow pages, and the batch ended by the person half way."""

    def start_slow_batch(self, p, fmt):
        self.prepare(p, fmt)
        self.check(p, "Read delay")
        self.set_number(p, "Duration of read-delay", 200000)
        self.choose(p, "Scan resolution", "150 dpi")
        harness.press(self.ready(p))
        self.wait_for_pages(p, 2)

    def test_cancel_keeps_the_finished_pages(self):
        p = self.open()
        self.start_slow_batch(p, "TIFF")
        harness.press(self.fixed(p, "Cancel", pyatspi.ROLE_PUSH_BUTTON))
        harness.poll(lambda: self.count(p) == 1, waits_and_exits.scan_timeout(), "the kept file to be counted")
        self.ready(p)
        self.assertNoAlert(p)
        self.assertEqual(entries(self.out), ["scan.tiff"])
        pages = tiff_directories(self, self.out / "scan.tiff")
        self.assertGreaterEqual(pages, 2)
        self.assertLess(pages, FEEDER_PAGES)
        self.session.close_window(p.wid)
        self.assertEqual(self.ended(p).status, 1)
        self.assertEqual(entries(self.out), ["scan.tiff"])

    def test_insert_completes_the_file_first(self):
        p = self.open()
        self.scan_one_page_first(p)
        self.start_slow_batch(p, "PDF")
        self.insert(p)
        # Within a second of the press, however slow the machine is made.
        self.assertExitWithin(p, 1.0 * waits_and_exits.slowness() + 0.5, 0, b"scan.pdf\nscan-2.pdf\n")
        self.assertEqual(entries(self.out), ["scan-2.pdf", "scan.pdf"])
        pages = pdf_pages(self, self.out / "scan-2.pdf")
        self.assertGreaterEqual(pages, 2)
        self.assertLess(pages, FEEDER_PAGES)

    def scan_one_page_first(self, p):
        """A flatbed page before the batch, so the report has two lines."""
        self.select_scanner(p)
        self.advanced(p)
        self.choose(p, "Format", "PDF")
        self.scan(p)

    def test_run_ended_during_the_batch_leaves_no_file(self):
        endings = [
            ("parent killed", True, lambda p: p.kill_parent(signal.SIGKILL)),
            ("window closed", False, lambda p: self.session.close_window(p.wid)),
        ]
        for case, under_parent, end in endings:
            with self.subTest(case):
                folder = self.tmp / case.replace(" ", "-")
                folder.mkdir()
                p = self.open(folder, under_parent=under_parent)
                self.start_slow_batch(p, "PDF")
                end(p)
                self.assertExitWithin(p, 1.0 * waits_and_exits.slowness(), 1, b"")
                self.assertEqual(entries(folder), [])
