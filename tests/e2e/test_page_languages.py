"""Each page in its own language, in the real window: with "Automatic", the
default where several languages are installed, a German letter, a French
notice fed upside down (with "Straighten pages") and an English form become
one PDF in which each page reads as printed and says its language, the
catalog the document's."""

import re
import subprocess

import harness
import paper_pages
import test_searchable as searchable
import waits_and_exits
from harness import press, pyatspi


def tearDownModule():
    harness.stop_session()


def pdf_languages(path):
    """The catalog's /Lang and each page's marked text's, in page order, as
    qpdf writes the file out with its streams plain ("" where none)."""
    plain = subprocess.run(["qpdf", "--qdf", "--object-streams=disable", str(path), "-"], capture_output=True,
                           check=True, timeout=120).stdout.decode("latin-1")
    catalog = re.search(r"<<[^<>]*/Type /Catalog[^<>]*>>", plain)
    assert catalog, plain[:2000]
    lang = re.search(r"/Lang \(([^)]*)\)", catalog.group(0))
    pages = []
    for drawing in re.findall(r"%% Contents for page \d+.*?endstream", plain, re.S):
        span = re.search(r"/Span <<\s*/Lang \(([^)]*)\)\s*>>\s*BDC", drawing)
        pages.append(span.group(1) if span else "")
    return (lang.group(1) if lang else ""), pages


def page_text(path, number):
    return searchable.tool("pdftotext", "-f", str(number), "-l", str(number), str(path), "-").stdout


class AutomaticTest(searchable.SearchableCase):
    def test_each_page_reads_in_its_own_language_and_says_it(self):
        sheets = [paper_pages.german_letter(), paper_pages.french_notice(upside_down=True),
                  paper_pages.english_form()]
        p = self.open()
        self.prepare(p, sheets, one_file=True)
        self.assertEqual(self.control(p, searchable.LANGUAGE, pyatspi.ROLE_COMBO_BOX).name, "Automatic",
                         "Automatic is the default with several languages installed")
        self.check(p, "Straighten pages", True)
        press(self.ready(p))
        self.wait_count(p, 1, timeout=8 * waits_and_exits.scan_timeout())
        path = self.out / "scan.pdf"
        check = searchable.tool("qpdf", "--check", str(path))
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        info = searchable.tool("pdfinfo", "-f", "1", "-l", "9", str(path)).stdout
        self.assertRegex(info, r"Pages:\s+3\n")
        self.assertEqual(re.findall(r"Page\s+\d+ rot:\s+(\d+)", info), ["0", "180", "0"], info)
        for number, sheet in enumerate(sheets, 1):
            text = page_text(path, number)
            self.assertGreaterEqual(searchable.words_found(sheet.words, text), 0.97, f"page {number}: {text[:300]}")
        # One page each: the tie goes to the first page's language.
        self.assertEqual(pdf_languages(path), ("de", ["de", "fr", "en"]))
        self.insert(p)
        self.assertEqual(self.ended(p).out, b"scan.pdf\n")
