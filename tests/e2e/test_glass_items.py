"""What lies on the glass, in the real window: our eSCL scanner's flatbed
holds made pictures of a whole A4 bed at 300 dpi (a till receipt, three
photographs one turned, nothing, a full sheet, and three photographs and a
receipt casting a lamp's soft shadow, one photograph 4° askew), reached
through the airscan backend. A Preview finds what lies there and makes it
the area; Scan each item separately gives a file for each, level at the
item's own size."""

import re
import subprocess

import re

import escl_window
import fault_window
import made_glass
import waits_and_exits
from escl_window import DEVICE, DEVICE_NAME, LABEL
from folder_checks import entries
from harness import HarnessError, poll, press, pyatspi

RESOLUTION = 75
# What the scanned files may differ from the things on the glass by: the
# area has a margin of 1 mm a side, and the preview sees 1/3 mm a pixel.
TOLERANCE_MM = 3
# An item cut level at its own size: the preview's measure alone.
OWN_SIZE_MM = 2
EACH_ITEM = "Scan each item separately"
NOTHING_FOUND = "Drag on the preview to choose the area to scan."


def tearDownModule():
    import harness
    harness.stop_session()


def size_mm(path):
    from PIL import Image
    with Image.open(path) as im:
        return tuple(v * 25.4 / RESOLUTION for v in im.size)


class GlassCase(fault_window.FaultCase):
    devices = dict(fault_window.DEVICES, **{DEVICE: LABEL})

    def setUp(self):
        super().setUp()
        self.scanner = escl_window.start_scanner(self, feeder_sheets=0, formats=("image/png",),
                                                 bed=made_glass.bed_units())
        config = escl_window.airscan_config(self.session, {DEVICE_NAME: self.scanner}, with_test_backend=False)
        self.env = {"SANE_CONFIG_DIR": str(config)}

    def status(self, p):
        return self.fixed(p, "Scanner status", pyatspi.ROLE_NOTIFICATION).description

    def window_on(self, glass):
        self.scanner.glass = made_glass.make(glass)
        p = self.open()
        self.select_scanner(p, DEVICE)
        self.choose(p, "Resolution", f"{RESOLUTION} dpi")
        return p

    def preview(self, p):
        """Presses Preview; the status once the preview is done and what it found set."""
        press(self.fixed(p, "Preview", pyatspi.ROLE_PUSH_BUTTON))
        poll(lambda: self.status(p) not in ("Previewing\u2026", "Ready to scan.", ""),
             waits_and_exits.scan_timeout(), "the preview to end")
        self.ready(p)
        return self.status(p)

    def each_item_box(self, p, timeout=None):
        """The check box, while it is shown; None when it is not (after `timeout`)."""
        def shown(acc):
            return acc.name == EACH_ITEM and acc.getRole() == pyatspi.ROLE_CHECK_BOX and \
                acc.getState().contains(pyatspi.STATE_SHOWING)
        try:
            return p.find_where(shown, "the shown check box", timeout or waits_and_exits.window_timeout())
        except HarnessError:
            return None

    def each_item(self, p):
        box = self.each_item_box(p)
        self.assertIsNotNone(box, "no check box to scan each item separately")
        press(box, ("toggle", "press", "click"))
        poll(lambda: box.getState().contains(pyatspi.STATE_CHECKED), waits_and_exits.window_timeout(),
             "the box to be checked")

    def scan_files(self, p, files):
        before = self.count(p)
        press(self.ready(p))
        poll(lambda: self.count(p) == before + files or self.alerts(p), waits_and_exits.scan_timeout(),
             f"the insert count to reach {before + files}")
        self.assertEqual([self.alert_text(p, a) for a in self.alerts(p)], [])
        self.ready(p)

    def assertSize(self, path, thing, level=False):
        """The file holds the thing's box on the glass; or, level, the thing
        at its own size."""
        _, _, width, height = made_glass.enclosing(thing) if not level else thing[:4]
        got = size_mm(path)
        self.assertLessEqual(abs(got[0] - width), TOLERANCE_MM, f"{path.name}: {got} mm for {width:.1f} × {height:.1f}")
        self.assertLessEqual(abs(got[1] - height), TOLERANCE_MM, f"{path.name}: {got} mm for {width:.1f} × {height:.1f}")


class FoundAreaTest(GlassCase):
    def test_a_receipt_becomes_the_area_and_is_scanned_at_its_size(self):
        p = self.window_on("receipt")
        told = self.preview(p)
        self.assertRegex(told, r"^Area set to the paper found: (\d+) × (\d+) mm$")
        width, height = (int(v) for v in told.split(": ")[1].split(" mm")[0].split(" × "))
        self.assertLessEqual(abs(width - 80), 2, told)
        self.assertLessEqual(abs(height - 190), 2, told)
        # Only one item: nothing to scan separately.
        self.assertIsNone(self.each_item_box(p, timeout=1))
        self.scan_files(p, 1)
        self.assertEqual(entries(self.out), ["scan.png"])
        self.assertSize(self.out / "scan.png", made_glass.RECEIPT)
        # The preview asked for the whole bed; the scan for the receipt alone.
        preview, scan = self.scanner.job_settings()[-2:]
        self.assertEqual((int(preview["Width"]), int(preview["Height"])), made_glass.bed_units())
        self.assertLess(int(scan["Width"]), made_glass.px(90))

        # Clear area gives the whole bed back.
        press(self.fixed(p, "Clear area", pyatspi.ROLE_PUSH_BUTTON))
        self.ready(p)
        self.scan_files(p, 1)
        got = size_mm(self.out / "scan-2.png")
        for g, bed in zip(got, made_glass.BED_MM):
            self.assertLessEqual(abs(g - bed), 1, f"{got} after Clear area")
        self.insert(p)
        self.assertEqual(self.ended(p).out, b"scan.png\nscan-2.png\n")

    def test_nothing_found_or_a_covering_sheet_leave_the_area(self):
        for glass in ("empty", "full sheet"):
            with self.subTest(glass):
                folder = self.tmp / glass.replace(" ", "-")
                folder.mkdir()
                self.out = folder
                p = self.window_on(glass)
                self.assertEqual(self.preview(p), NOTHING_FOUND)
                self.scan_files(p, 1)
                got = size_mm(folder / "scan.png")
                for g, bed in zip(got, made_glass.BED_MM):
                    self.assertLessEqual(abs(g - bed), 1, f"{glass}: {got} mm")
                self.insert(p)
                self.ended(p)


class HeardTest(GlassCase):
    def test_a_screen_reader_hears_the_area_found(self):
        import shutil
        from keyboard import Orca
        orca = Orca(self.session)
        self.addCleanup(orca.stop)
        self.addCleanup(lambda: shutil.copy(orca.log, self.tmp))
        p = self.window_on("receipt")
        orca.listen_from_now()
        # The preview's end as the window shows it, then what Orca made of
        # it: each wait has its own limit, however slow the machine makes either.
        told = self.preview(p)
        self.assertRegex(told, r"^Area set to the paper found: \d+ × \d+ mm$")
        orca.wait_to_hear(re.escape(told), waits_and_exits.scan_timeout())


class EachItemTest(GlassCase):
    def test_three_photos_become_three_files_in_reading_order(self):
        p = self.window_on("photos")
        told = self.preview(p)
        self.assertRegex(told, r"^Area set to the 3 items found: \d+ × \d+ mm$")
        self.each_item(p)
        jobs_before = len(self.scanner.job_settings())
        self.scan_files(p, 3)
        names = ["scan.png", "scan-2.png", "scan-3.png"]
        self.assertEqual(entries(self.out), sorted(names))
        # Top left, top right, then the turned one below them, turned level.
        for name, thing in zip(names, made_glass.PHOTOS):
            self.assertSize(self.out / name, thing, level=True)
        self.assertEqual(len(self.scanner.job_settings()) - jobs_before, 3, "one scan of each item's own area")
        self.assertEqual(self.status(p), "Saved scan-3.png")

        # The area around all three is given back: without the box, one file of it.
        box = self.each_item_box(p)
        press(box, ("toggle", "press", "click"))
        poll(lambda: not box.getState().contains(pyatspi.STATE_CHECKED), waits_and_exits.window_timeout(),
             "the box to be cleared")
        self.scan_files(p, 1)
        boxes = [made_glass.enclosing(t) for t in made_glass.PHOTOS]
        left, top = min(b[0] for b in boxes), min(b[1] for b in boxes)
        right, bottom = max(b[0] + b[2] for b in boxes), max(b[1] + b[3] for b in boxes)
        self.assertSize(self.out / "scan-4.png", (left, top, right - left, bottom - top, 0))
        self.insert(p)
        self.assertEqual(self.ended(p).out, b"scan.png\nscan-2.png\nscan-3.png\nscan-4.png\n")

    def test_cancel_mid_way_keeps_the_items_saved(self):
        p = self.window_on("photos")
        self.preview(p)
        self.each_item(p)
        before = self.count(p)
        # Each item a second or so on its way, so that the third has not
        # come when the first is told; then the rest take long.
        self.scanner.page_delay = 1.0 * waits_and_exits.slowness()
        press(self.ready(p))
        poll(lambda: self.count(p) == before + 1, waits_and_exits.scan_timeout(), "the first item to be saved")
        self.scanner.page_delay = 30.0
        press(self.fixed(p, "Cancel", pyatspi.ROLE_PUSH_BUTTON))
        self.ready(p)
        self.scanner.page_delay = 0
        kept = entries(self.out)
        self.assertIn("scan.png", kept)
        self.assertLess(len(kept), 3)
        self.assertEqual(self.count(p), before + len(kept))
        self.insert(p)
        self.assertEqual(self.ended(p).out.decode().splitlines(), sorted(kept, key=len))


def lid_like(rgb):
    """Bare lid, or the shadow beside an item: light and grey."""
    return min(rgb) >= 185 and max(rgb) - min(rgb) < 15


def corners(image, inset):
    w, h = image.size
    return {(x, y): image.getpixel((x, y)) for x in (inset, w - 1 - inset) for y in (inset, h - 1 - inset)}


class LevelItemsTest(GlassCase):
    def assertLevelItem(self, image, thing, name, dpi):
        """The item alone, level: its own size, and itself in every corner."""
        _, _, width, height, _ = thing
        got = tuple(v * 25.4 / dpi for v in image.size)
        self.assertLessEqual(abs(got[0] - width), OWN_SIZE_MM, f"{name}: {got} mm for {width} × {height}")
        self.assertLessEqual(abs(got[1] - height), OWN_SIZE_MM, f"{name}: {got} mm for {width} × {height}")
        image = image.convert("RGB")
        # Two pixels in: the preview that measured the item sees 1/2 mm a pixel.
        for at, rgb in corners(image, 2).items():
            if made_glass.is_photo(thing):
                self.assertFalse(lid_like(rgb), f"{name}: the lid at {at}: {rgb}")
            else:
                # The receipt is a few levels under the lid, and the shadow
                # beside it far darker.
                self.assertLessEqual(abs(sum(rgb) / 3 - 231), 5, f"{name}: not the receipt at {at}: {rgb}")

    def test_askew_and_shadowed_items_come_out_level_at_their_own_sizes(self):
        from PIL import Image
        things = made_glass.GLASSES["shadowed"]
        p = self.window_on("shadowed")
        self.assertRegex(self.preview(p), r"^Area set to the 4 items found: \d+ × \d+ mm$")
        self.each_item(p)
        self.scan_files(p, len(things))
        # Reading order: the two photographs above, then the askew one and
        # the receipt beside it.
        pngs = ["scan.png", "scan-2.png", "scan-3.png", "scan-4.png"]
        self.assertEqual(entries(self.out), sorted(pngs))
        for name, thing in zip(pngs, things):
            with Image.open(self.out / name) as image:
                self.assertLevelItem(image, thing, name, RESOLUTION)

        # In a PDF the scan is drawn turned on a page of the item's size.
        self.choose(p, "Format", "PDF")
        self.scan_files(p, len(things))
        pdfs = ["scan.pdf", "scan-2.pdf", "scan-3.pdf", "scan-4.pdf"]
        self.assertEqual(entries(self.out), sorted(pngs + pdfs))
        for name, thing in zip(pdfs, things):
            path = self.out / name
            info = subprocess.run(["pdfinfo", str(path)], capture_output=True, text=True, timeout=60)
            self.assertEqual(info.returncode, 0, info.stderr)
            points = re.search(r"^Page size:\s+([\d.]+) x ([\d.]+) pts", info.stdout, re.M)
            size = tuple(float(v) * 25.4 / 72 for v in points.groups())
            _, _, width, height, _ = thing
            self.assertLessEqual(abs(size[0] - width), OWN_SIZE_MM, f"{name}: {size} mm")
            self.assertLessEqual(abs(size[1] - height), OWN_SIZE_MM, f"{name}: {size} mm")
            # The image is the scan of the item's area, as it came.
            images = subprocess.run(["pdfimages", "-list", str(path)], capture_output=True, text=True, timeout=60)
            self.assertEqual(len(images.stdout.splitlines()[2:]), 1, images.stdout)
            stem = self.tmp / f"shown-{path.stem}"
            subprocess.run(["pdftoppm", "-r", str(RESOLUTION), "-png", "-singlefile", str(path), str(stem)],
                           check=True, timeout=60)
            with Image.open(f"{stem}.png") as image:
                self.assertLevelItem(image, thing, name, RESOLUTION)
        self.insert(p)
        self.assertEqual(self.ended(p).out.decode().splitlines(), pngs + pdfs)


if __name__ == "__main__":
    import unittest
    unittest.main()
