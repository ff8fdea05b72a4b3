"""Fails when a text a person reads in the window escapes translation: a
literal handed to a widget without tr(), a text in the code that the
committed translation sources lack, or a translation left unfinished."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TS_FILES = sorted((ROOT / "translations").glob("korvi-scan_*.ts"))
SOURCE_FOLDERS = ("app", "ui", "sane", "scan")

# Calls that put text on the screen or into what a screen reader says.
TEXT_CALL = re.compile(
    r"\b(setText|setToolTip|setAccessibleName|setAccessibleDescription|setWindowTitle|addItem|addTab|"
    r"setPlaceholderText|setPrefix|setSuffix|setInformativeText|setDetailedText|setLabelText|"
    r"setStatusText\([^,()]+,)\s*\(?\s*(?:QStringLiteral\(|QString\(|QString::fromUtf8\(|QLatin1String\()?\s*\"([^\"]*)\"")
TEXT_WIDGET = re.compile(
    r"\bnew\s+(QLabel|QPushButton|QCheckBox|QRadioButton|QGroupBox|QToolButton)\(\s*"
    r"(?:QStringLiteral\(|QString\()?\s*\"([^\"]*)\"")


def messages(ts):
    """(context, source) of every message, with whether it is translated."""
    found = {}
    for context in ElementTree.parse(ts).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            translation = message.find("translation")
            forms = [f.text or "" for f in translation.iter("numerusform")] or [translation.text or ""]
            done = translation.get("type") not in ("unfinished", "vanished", "obsolete") and all(forms)
            found[(name, message.findtext("source"))] = done
    return found


class TranslationTest(unittest.TestCase):
    def test_every_widget_text_goes_through_tr(self):
        escaped = []
        for folder in ("app", "ui"):
            for path in sorted((ROOT / folder).glob("*.cpp")):
                for number, line in enumerate(path.read_text().splitlines(), 1):
                    for pattern in (TEXT_CALL, TEXT_WIDGET):
                        for match in pattern.finditer(line):
                            # Markup around a text is not a text a person reads.
                            if re.search(r"[A-Za-z]", re.sub(r"<[^>]*>?", "", match.group(2))):
                                escaped.append(f"{path.relative_to(ROOT)}:{number}: {line.strip()}")
        self.assertEqual(escaped, [], "texts shown without tr()")

    def test_the_sources_hold_every_text_of_the_code(self):
        lupdate = os.environ.get("KORVI_LUPDATE") or shutil.which("lupdate")
        if not lupdate:
            self.skipTest("lupdate is not installed")
        with tempfile.TemporaryDirectory() as work:
            # A new file: nothing of the committed sources is carried over.
            fresh = Path(work) / "fresh.ts"
            sources = [str(p) for folder in SOURCE_FOLDERS for pattern in ("*.cpp", "*.h")
                       for p in sorted((ROOT / folder).glob(pattern))]
            subprocess.run([lupdate, "-silent", "-locations", "none", "-I", str(ROOT),
                            "-tr-function-alias", "translate+=translatedText,QT_TRANSLATE_NOOP+=TRANSLATABLE_TEXT", *sources, "-ts", str(fresh)],
                           check=True, capture_output=True, timeout=120)
            in_code = set(messages(fresh))
        for ts in TS_FILES:
            with self.subTest(ts.name):
                self.assertEqual(sorted(in_code - set(messages(ts))), [], f"{ts.name} lacks texts of the code")
                self.assertEqual(sorted(set(messages(ts)) - in_code), [], f"{ts.name} holds texts the code dropped")

    def test_every_context_is_one_the_program_looks_up(self):
        # The program looks texts up under its classes' full names; a context
        # the extraction could not place in its namespace is never found.
        for ts in TS_FILES:
            contexts = {context for context, _ in messages(ts)}
            with self.subTest(ts.name):
                self.assertEqual(sorted(c for c in contexts
                                        if not c.startswith("ui::") and c not in ("ScanErrors", "QObject")), [])

    def test_every_text_is_translated(self):
        self.assertEqual({ts.name for ts in TS_FILES}, {"korvi-scan_de.ts", "korvi-scan_fr.ts"})
        for ts in TS_FILES:
            with self.subTest(ts.name):
                unfinished = [key for key, done in messages(ts).items() if not done]
                self.assertEqual(unfinished, [], f"{ts.name} leaves these untranslated")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
