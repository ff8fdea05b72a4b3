"""Pages read side by side in the real window: a batch's pages go to several
recognition helpers at once where the cores allow, each page still takes its
own text in scan order, and a helper killed mid-page costs that page's text
and nothing more. The scanner's second page is held back until the first
page's helper is held still, so that a second helper must start on any
machine."""

import os
import re
import signal
import threading

import paper_pages
import waits_and_exits
from harness import poll, press
from test_searchable import SearchableCase, alive, helpers_of, tearDownModule, tool  # noqa: F401

PAGES = 10
MAX_HELPERS = 8


def usable_cores():
    return len(os.sched_getaffinity(0))


def page_text(path, number):
    out = tool("pdftotext", "-f", str(number), "-l", str(number), str(path), "-")
    assert out.returncode == 0, out.stderr
    return out.stdout


class SideBySideTest(SearchableCase):
    def hold_pages_after_the_first(self):
        """The scanner serves its first page at once and holds the others
        until the returned event is set."""
        go = threading.Event()
        self.addCleanup(go.set)
        served = []
        make = self.scanner.page

        def page(job, colour, sheet=None):
            served.append(sheet)
            if len(served) > 1:
                go.wait(4 * waits_and_exits.scan_timeout())
            return make(job, colour, sheet)

        self.scanner.page = page
        return go

    def test_ten_pages_read_by_several_helpers_in_scan_order(self):
        cores = usable_cores()
        if cores < 3:
            self.skipTest(f"{cores} cores: one helper reads beside the scanner and the window")
        sheets = [paper_pages.numbered_page(n) for n in range(1, PAGES + 1)]
        p = self.open()
        self.prepare(p, sheets, mode="Grey", resolution="150 dpi", language="English", one_file=True)
        go = self.hold_pages_after_the_first()
        press(self.ready(p))
        poll(lambda: helpers_of(p.pid), 2 * waits_and_exits.scan_timeout(), "the first page's helper to start")
        first = helpers_of(p.pid)
        self.assertEqual(len(first), 1, "helpers start as pages need them, and one page is there")
        first = first[0]
        # Held still with the first page, or idle and about to be given the
        # second: either way the next page needs a helper of its own.
        os.kill(first, signal.SIGSTOP)
        self.addCleanup(lambda: alive(first) and os.kill(first, signal.SIGKILL))
        go.set()
        poll(lambda: len(helpers_of(p.pid)) >= 2, 4 * waits_and_exits.scan_timeout(),
             "a second helper to start beside the held one")
        running = helpers_of(p.pid)
        self.assertIn(first, running)
        self.assertTrue(alive(first))
        self.assertLessEqual(len(running), min(MAX_HELPERS, cores - 1), running)
        # Killed mid-page: that page is saved without its text.
        os.kill(first, signal.SIGKILL)
        self.wait_count(p, 1, timeout=12 * waits_and_exits.scan_timeout())
        poll(lambda: "could not be read" in self.status(p), waits_and_exits.window_timeout(),
             "the status to say a page's text is missing")
        told = re.search(r"without the text of page (\d+)", self.status(p))
        self.assertIsNotNone(told, self.status(p))
        lost = int(told.group(1))
        self.assertIn(lost, (1, 2), "the held helper had the first page or the second")
        path = self.out / "scan.pdf"
        self.assertEqual(tool("qpdf", "--check", str(path)).returncode, 0)
        self.assertRegex(tool("pdfinfo", str(path)).stdout, rf"Pages:\s+{PAGES}\n")
        for number in range(1, PAGES + 1):
            text = page_text(path, number)
            if number == lost:
                self.assertEqual(text.strip(), "", f"page {number}")
            else:
                # Each page names itself twice, in its heading and its paragraph.
                self.assertEqual(set(re.findall(r"[Pp]age (\d+)", text)), {str(number)},
                                 f"page {number}: {text[:200]!r}")
        self.insert(p)
        self.assertEqual(self.ended(p).out, b"scan.pdf\n")
