"""The window in the language the desktop asks for, while what the parent
reads (the usage line, the report, the file names) stays as it is."""

import xml.etree.ElementTree as ElementTree
from pathlib import Path

import harness
from harness import SCAN_TIMEOUT, WINDOW_TIMEOUT, click_center, is_enabled, is_showing, poll, press, pyatspi, text_of
from test_process_contract import USAGE
from test_window_scan import LIST_ROLES, ScanWindowTest

TRANSLATIONS = Path(__file__).resolve().parents[2] / "translations"
GERMAN = {"LANGUAGE": "de", "LC_ALL": "de_DE.UTF-8", "LANG": "de_DE.UTF-8"}
FRENCH = {"LANGUAGE": "", "LC_ALL": "", "LC_MESSAGES": "fr_FR.UTF-8", "LANG": "C.UTF-8"}


def tearDownModule():
    harness.stop_session()


def english_only(language):
    """The program's English texts whose translation reads differently."""
    texts = set()
    root = ElementTree.parse(TRANSLATIONS / f"korvi-scan_{language}.ts").getroot()
    for message in root.iter("message"):
        # What a person reads: a mnemonic's marker is not shown.
        source = message.findtext("source").replace("&", "")
        translation = message.find("translation")
        forms = [(f.text or "").replace("&", "") for f in translation.iter("numerusform")] or \
            [(translation.text or "").replace("&", "")]
        if source not in forms:
            texts.add(source)
    return texts


def shown_texts(p):
    texts = set()
    for acc in p.descendants(p.app()):
        try:
            if is_showing(acc):
                texts.update(line.strip() for line in text_of(acc).splitlines() if line.strip())
        except Exception:
            continue
    return texts


class TranslatedWindowTest(ScanWindowTest):
    """Finds the window's controls by their names in the window's language."""
    words = {}

    def word(self, english):
        return self.words.get(english, english)

    def scanner_list(self, p):
        lst = p.find(self.word("Scanners"), LIST_ROLES)

        def items():
            kids = [lst.getChildAtIndex(i) for i in range(lst.childCount)]
            names = {k.name: k for k in kids if k.getState().contains(pyatspi.STATE_SELECTABLE)}
            return names if set(self.devices.values()) <= set(names) else None
        return lst, poll(items, WINDOW_TIMEOUT, "the scanner list")

    def select_scanner(self, p, device="test:0"):
        _, items = self.scanner_list(p)
        click_center(self.session, items[self.devices[device]])
        scan = p.find(self.word("Scan"), pyatspi.ROLE_PUSH_BUTTON)
        poll(lambda: is_enabled(scan), WINDOW_TIMEOUT, "the scan button to be enabled once the device is open")
        return scan

    def shows(self, p, text):
        return p.find_where(lambda acc: text in text_of(acc).splitlines(), f"{text!r} on the screen")


class GermanWindowTest(TranslatedWindowTest):
    env = GERMAN
    words = {"Scanners": "Scanner", "Scan": "Scannen"}

    def test_shows_no_english_text_of_its_own(self):
        p = self.open()
        scan = self.select_scanner(p)
        for text in ("Scannen", "Vorschau", "Einfach", "Erweitert", "Dieser Computer", "Quelle", "Modus",
                     "Auflösung", "Bereit zum Scannen."):
            with self.subTest(text=text):
                self.shows(p, text)
        english = english_only("de")
        self.assertEqual(sorted(shown_texts(p) & english), [])
        self.assertEqual(scan.name, "Scannen")
        self.session.close_window(self.wid)
        self.assertExit(p, 1, b"")

    def test_the_report_and_file_names_stay_as_they_are(self):
        p = self.open()
        scan = self.select_scanner(p)
        press(scan)
        insert = p.find("Insert (1)", pyatspi.ROLE_PUSH_BUTTON, timeout=SCAN_TIMEOUT)
        poll(lambda: is_enabled(insert), WINDOW_TIMEOUT, "the insert button to be enabled")
        self.session.key(self.wid, "Return")
        self.assertExit(p, 0, b"scan.png\n")

    def test_the_usage_line_stays_the_same_71_bytes(self):
        r = self.start(["only", "two"], env=GERMAN).wait()
        self.assertEqual((r.status, r.out, r.err), (2, b"", USAGE))
        self.assertEqual(len(r.err), 71)


class FrenchWindowTest(TranslatedWindowTest):
    env = FRENCH
    words = {"Scanners": "Scanners", "Scan": "Numériser"}

    def test_follows_lc_messages(self):
        p = self.open()
        scan = self.select_scanner(p)
        self.assertEqual(scan.name, "Numériser")
        self.shows(p, "Cet ordinateur")
        self.assertEqual(sorted(shown_texts(p) & english_only("fr")), [])
        self.session.close_window(self.wid)
        self.assertExit(p, 1, b"")
