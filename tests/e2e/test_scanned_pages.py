"""The pages scanned, kept in sight, in the real window: after a feeder batch
of three real sheets into one PDF, "Scanned pages" holds an item for each
page, named by the file and its page; the view shows the last page, drawn
from the window's own copy; choosing an item shows that page; the keyboard
reaches the strip and walks it, and a screen reader hears its items;
blank sheets left out are counted there."""

import shutil

import harness
import waits_and_exits
from harness import click_center, extents, poll, pyatspi
from keyboard import Orca, focus_of
from test_searchable import SearchableCase, Sheets

from PIL import Image, ImageChops, ImageStat

SHEETS = ("german_letter", "french_notice", "english_form")
VIEW = "Scan area preview"


def tearDownModule():
    waits_and_exits.end_suite()


def mean_difference(a, b):
    return sum(ImageStat.Stat(ImageChops.difference(a, b)).mean)


class ScannedPagesTest(SearchableCase):
    def setUp(self):
        super().setUp()
        self.orca = Orca(self.session)
        self.addCleanup(self.orca.stop)
        self.addCleanup(lambda: shutil.copy(self.orca.log, self.tmp))
        self.sheets = [Sheets.get(name) for name in SHEETS]

    def view(self, p):
        if not hasattr(p, "view"):
            p.view = p.find(VIEW)
        return p.view

    def items(self, strip):
        return [strip.getChildAtIndex(i) for i in range(strip.childCount)]

    def shown_sheet(self, p):
        """Which of the sheets the view draws: the nearest to what is on the
        screen where the view fits a page, and how near each is."""
        x, y, w, h = extents(self.view(p))
        shot = self.session.screenshot(self.tmp / "screen.png")
        self.assertIsNotNone(shot)
        with Image.open(shot) as screen:
            view = screen.convert("L").crop((x, y, x + w, y + h))
        page_w, page_h = self.sheets[0].image.size
        room_w, room_h = w - 8, h - 8
        scale = min(room_w / page_w, room_h / page_h)
        fit_w, fit_h = int(page_w * scale), int(page_h * scale)
        left, top = 4 + (room_w - fit_w) // 2, 4 + (room_h - fit_h) // 2
        # A pixel in from the edges, which the smoothing shares with the background.
        shown = view.crop((left + 2, top + 2, left + fit_w - 2, top + fit_h - 2))
        apart = {}
        for sheet in self.sheets:
            want = sheet.image.convert("L").resize((fit_w, fit_h), Image.Resampling.BOX)
            apart[sheet.name] = mean_difference(shown, want.crop((2, 2, fit_w - 2, fit_h - 2)))
        return min(apart, key=apart.get), apart

    def assertShows(self, p, page, sheet):
        """The view shows this page (its number in scan.pdf, or its name) and draws the sheet."""
        view = self.view(p)
        name = page if isinstance(page, str) else f"scan.pdf, page {page}"
        poll(lambda: view.description.startswith(f"Showing {name}."),
             waits_and_exits.window_timeout(), f"the view to say it shows {name}: {view.description!r}")
        # Drawn once the window has painted: looked at until it is, or the time is up.
        found = {}

        def drawn():
            found["nearest"], found["apart"] = self.shown_sheet(p)
            return found["nearest"] == sheet.name
        try:
            poll(drawn, waits_and_exits.window_timeout(), f"the view to draw the {sheet.name}")
        except harness.HarnessError:
            self.fail(f"page {page}: the view looks most like the {found['nearest']}: {found['apart']}")

    def test_a_three_page_batch_into_one_pdf_is_kept_in_sight(self):
        p = self.open()
        self.prepare(p, self.sheets, mode="Colour", resolution="75 dpi", searchable=False, one_file=True)
        press_scan = self.ready(p)
        harness.press(press_scan)
        self.wait_count(p, 1)
        strip = self.find(p, "Scanned pages", pyatspi.ROLE_LIST)
        names = [f"scan.pdf, page {n}" for n in (1, 2, 3)]
        poll(lambda: [item.name for item in self.items(strip)] == names, waits_and_exits.window_timeout(),
             f"the strip to hold {names}: {[item.name for item in self.items(strip)]}")
        # After the batch: its last page, never a blank area.
        self.assertShows(p, 3, self.sheets[2])

        # Tab reaches the strip after the preview's buttons; its current item speaks for it.
        self.orca.listen_from_now()
        self.fixed(p, "Preview", pyatspi.ROLE_PUSH_BUTTON).queryComponent().grabFocus()
        focus_of(p, "Preview")
        self.session.key(p.wid, "Tab")
        focus_of(p, names[2])
        self.orca.wait_to_hear(r"Scanned pages")
        # The arrows walk it, each page heard and shown as it is reached.
        self.orca.listen_from_now()
        self.session.key(p.wid, "Left")
        focus_of(p, names[1])
        self.orca.wait_to_hear(r"scan\.pdf, page 2")
        self.assertShows(p, 2, self.sheets[1])

        # Choosing the first item with the pointer shows the first page.
        click_center(self.session, self.items(strip)[0])
        self.assertShows(p, 1, self.sheets[0])

        # A second batch, its blank sheet left out and counted.
        self.scanner.load_feeder([Sheets.get("blank_back"), self.sheets[1]])
        self.check(p, "Skip blank pages", True)
        harness.press(self.ready(p))
        self.wait_count(p, 2)
        names.append("scan-2.pdf, page 1")
        poll(lambda: [item.name for item in self.items(strip)] == names, waits_and_exits.window_timeout(),
             f"the strip to hold {names}: {[item.name for item in self.items(strip)]}")
        self.assertEqual(strip.description, "1 blank page skipped")
        self.assertShows(p, "scan-2.pdf, page 1", self.sheets[1])

        # The report is what it always was.
        self.insert(p)
        r = self.ended(p)
        self.assertEqual((r.status, r.out), (0, b"scan.pdf\nscan-2.pdf\n"))
