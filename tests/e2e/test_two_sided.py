"""A stack printed on both sides through a feeder that reads one side, in the
real window: Scan reads the fronts, the person turns the stack over, Scan
reads the backs (last sheet first), and one PDF holds the pages in reading
order. Between the passes the fronts are kept by Insert and Cancel and by
nothing else; blank sides are left out of either pass without moving the
other pages; backs that do not match the fronts are said so, and every page
read is kept."""

import re

import waits_and_exits
from folder_checks import entries
from harness import HarnessError, is_enabled, poll, press, pyatspi
from test_searchable import SearchableCase, Sheets, pdf_text, tool

BOTH_SIDES = "Both sides (turn the stack over)"
TURN_OVER = "Turn the stack over and press Scan to read the backs."


def tearDownModule():
    waits_and_exits.end_suite()


class TwoSidedCase(SearchableCase):
    def stack(self, sheets=3):
        return Sheets.get("two_sided_stack", sheets=sheets)

    def read_fronts(self, fronts, searchable=False, skip_blank=False, earlier=None):
        """A window that has read the fronts and waits for the backs. An
        earlier sheet is scanned first into a file of its own: until a file
        is named, Insert is not offered."""
        p = self.open()
        if earlier is not None:
            self.prepare(p, [earlier], mode="Grey", resolution="150 dpi", searchable=False, one_file=True)
            press(self.ready(p))
            self.wait_count(p, 1)
            self.ready(p)
        self.prepare(p, fronts, mode="Grey", resolution="150 dpi", searchable=searchable,
                     language="English" if searchable else None, one_file=True)
        self.check(p, BOTH_SIDES, True)
        self.check(p, "Skip blank pages", skip_blank)
        # Found now, so that the first look does not race the end of the pass.
        self.status(p)
        press(self.ready(p))
        try:
            poll(lambda: self.status(p) == TURN_OVER or self.alerts(p), 4 * waits_and_exits.scan_timeout(),
                 "the window to ask for the backs")
        except HarnessError:
            self.fail(f"after the fronts the status reads {self.status(p)!r}")
        # The request stays: the fronts' text coming in must not hide it.
        self.assertNoAlert(p)
        self.assertEqual(self.status(p), TURN_OVER)
        self.assertEqual(self.count(p), 0 if earlier is None else 1)
        self.assertEqual([name for name in entries(self.out) if not name.startswith(".")],
                         [] if earlier is None else ["scan.pdf"], "a file was named before the backs")
        self.assertTrue(is_enabled(self.fixed(p, "Scan", pyatspi.ROLE_PUSH_BUTTON)), "Scan for the backs")
        self.assertTrue(is_enabled(self.fixed(p, "Cancel", pyatspi.ROLE_PUSH_BUTTON)), "Cancel keeps the fronts")
        # The document's settings were its fronts'; the backs follow them.
        for title, role in (("Format", pyatspi.ROLE_COMBO_BOX), (BOTH_SIDES, pyatspi.ROLE_CHECK_BOX),
                            ("One file for all pages", pyatspi.ROLE_CHECK_BOX)):
            self.assertFalse(is_enabled(self.control(p, title, role)), f"{title!r} between the passes")
        return p

    def read_backs(self, p, backs):
        self.scanner.load_feeder(backs)
        press(self.ready(p))

    def headings(self, path):
        """The page numbers the file's pages are headed with, in the file's order."""
        pages = self.pages(path)
        # Every page ends in a form feed.
        texts = pdf_text(path).split("\f")[:-1]
        self.assertEqual(len(texts), pages)
        found = [re.search(r"Page\s+(\d+)", text) for text in texts]
        self.assertNotIn(None, found, texts)
        return [int(m.group(1)) for m in found]

    def pages(self, path):
        """The page count, once the file passed a structural check."""
        check = tool("qpdf", "--check", str(path))
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        return int(re.search(r"^Pages:\s+(\d+)$", tool("pdfinfo", str(path)).stdout, re.M).group(1))


class ReadingOrderTest(TwoSidedCase):
    def test_three_sheets_give_six_pages_in_reading_order(self):
        fronts, backs = self.stack(3)
        p = self.read_fronts(fronts, searchable=True)
        self.read_backs(p, backs)
        # Named once: when the last page's text is in.
        self.wait_count(p, 1, timeout=10 * waits_and_exits.scan_timeout())
        self.assertEqual(entries(self.out), ["scan.pdf"])
        self.assertEqual(self.headings(self.out / "scan.pdf"), [1, 2, 3, 4, 5, 6])
        # The window's pages: the fronts' and the backs' both, told by the one file.
        strip = self.find(p, "Scanned pages", pyatspi.ROLE_LIST)
        names = [f"scan.pdf, page {n}" for n in range(1, 7)]
        poll(lambda: [strip.getChildAtIndex(i).name for i in range(strip.childCount)] == names,
             waits_and_exits.window_timeout(), f"the scanned pages to be {names}")
        view = p.find("Scan area preview")
        poll(lambda: view.description.startswith("Showing scan.pdf, page 6."), waits_and_exits.window_timeout(),
             "the view to show the last page")
        self.insert(p)
        r = self.ended(p)
        self.assertEqual((r.status, r.out), (0, b"scan.pdf\n"))


class BetweenPassesTest(TwoSidedCase):
    def test_each_way_out_between_the_passes(self):
        # (way out, exit status, stdout, the folder's files with their pages)
        cases = [
            # Insert is offered once a file is named: here an earlier page's.
            ("Insert", 0, b"scan.pdf\nscan-2.pdf\n", {"scan.pdf": 1, "scan-2.pdf": 3}),
            ("Cancel", 1, b"", {"scan.pdf": 3}),
            ("Escape", 1, b"", {"scan.pdf": 3}),
            ("close", 1, b"", {}),
        ]
        fronts, _ = self.stack(3)
        for way, status, out, files in cases:
            with self.subTest(way):
                for name in entries(self.out):
                    (self.out / name).unlink()
                offered = way == "Insert"
                p = self.read_fronts(fronts, earlier=Sheets.get("english_form") if offered else None)
                self.count(p)
                self.assertEqual(is_enabled(self._cached[(p.pid, "insert")]), offered, "Insert between the passes")
                if way == "Insert":
                    self.insert(p)
                elif way == "close":
                    self.session.close_window(p.wid)
                else:
                    if way == "Cancel":
                        press(self.fixed(p, "Cancel", pyatspi.ROLE_PUSH_BUTTON))
                    else:
                        self.session.key(p.wid, "Escape")
                    # The fronts alone are the document, reported once.
                    self.wait_count(p, 1)
                    self.assertNotEqual(self.status(p), TURN_OVER)
                    self.session.close_window(p.wid)
                r = self.ended(p)
                self.assertEqual((r.status, r.out), (status, out))
                self.assertEqual(entries(self.out), sorted(files), "what the folder holds")
                for name, pages in files.items():
                    self.assertEqual(self.pages(self.out / name), pages, name)


class BlankSidesTest(TwoSidedCase):
    def test_blank_sides_are_left_out_and_the_rest_keep_their_places(self):
        fronts, backs = self.stack(3)
        blank = Sheets.get("blank_back")
        # (which side is blank, the fronts, the backs as turned over, the pages kept)
        cases = [
            ("the middle sheet's back", fronts, [backs[0], blank, backs[2]], [1, 2, 3, 5, 6]),
            ("the first sheet's front", [blank] + fronts[1:], backs, [2, 3, 4, 5, 6]),
        ]
        for what, front_side, back_side, kept in cases:
            with self.subTest(what):
                for name in entries(self.out):
                    (self.out / name).unlink()
                p = self.read_fronts(front_side, searchable=True, skip_blank=True)
                self.read_backs(p, back_side)
                self.wait_count(p, 1, timeout=10 * waits_and_exits.scan_timeout())
                self.assertEqual(self.headings(self.out / "scan.pdf"), kept)
                self.insert(p)
                self.assertEqual(self.ended(p).out, b"scan.pdf\n")


class MismatchTest(TwoSidedCase):
    def test_backs_of_fewer_sheets_are_said_so_and_every_page_is_kept(self):
        fronts, backs = self.stack(3)
        p = self.read_fronts(fronts, searchable=True)
        # One sheet's back stayed on the desk.
        self.read_backs(p, backs[:2])
        text = self.expect_alert(p, timeout=10 * waits_and_exits.scan_timeout())
        self.assertIn("The backs do not match the fronts.", text)
        self.assertIn("The feeder read 3 sheets for the fronts and 2 for the backs.", text)
        self.wait_count(p, 1, timeout=10 * waits_and_exits.scan_timeout())
        self.assertEqual(entries(self.out), ["scan.pdf"])
        self.assertEqual(sorted(self.headings(self.out / "scan.pdf")), [1, 3, 4, 5, 6])
        self.insert(p)
        r = self.ended(p)
        self.assertEqual((r.status, r.out), (0, b"scan.pdf\n"))
