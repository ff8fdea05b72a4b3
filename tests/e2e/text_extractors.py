"""A PDF's text as each extractor people's tools use reads it: poppler's
pdftotext, MuPDF, pdfminer, Ghostscript's txtwrite and pdf.js (Debian's
libjs-pdf under node, through tests/pdfjs_text.js)."""

import subprocess
from pathlib import Path

PDFJS_TEXT = Path(__file__).resolve().parent.parent / "pdfjs_text.js"

COMMANDS = {
    "poppler": lambda pdf: ["pdftotext", pdf, "-"],
    "MuPDF": lambda pdf: ["mutool", "draw", "-F", "txt", "-o", "-", pdf],
    "pdfminer": lambda pdf: ["pdf2txt", pdf],
    "Ghostscript": lambda pdf: ["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=txtwrite",
                                "-sOutputFile=-", pdf],
    "pdf.js": lambda pdf: ["node", str(PDFJS_TEXT), pdf],
}


def texts(path):
    """Each extractor's name and the text it reads in the file."""
    found = {}
    for name, command in COMMANDS.items():
        run = subprocess.run(command(str(path)), capture_output=True, text=True, timeout=120)
        if run.returncode != 0:
            raise AssertionError(f"{name} could not read {path}: {run.stderr.strip()[-400:]}")
        found[name] = run.stdout
    return found
