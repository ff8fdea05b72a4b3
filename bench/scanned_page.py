"""A page as a scanner sees it, made from files already on the machine:
paragraphs of a licence text set in DejaVu, a photograph from the
mate-backgrounds package, a touch of optical blur, a warm and slightly uneven
paper tint and gaussian sensor noise from a fixed seed, so every run makes the
same pixels. A4 at 300 dpi.

Other pages of the same kind (variant=1, 2, …) set later paragraphs of the
texts beside another photograph, so a batch is not one page ten times over.
Each page says which words lie on it: every word drawn, in reading order,
with the punctuation around it left off, as a text extractor's words are
compared."""

import random
import re
import sys
import time
from pathlib import Path

from program_cost import log

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
import paper_look  # noqa: E402
from paper_look import font, wrap  # noqa: E402
from paper_pages import words_of  # noqa: E402

PAGE_PX = (2480, 3508)  # A4 at 300 dpi
SEED = b"korvi-scan real page 1"

PHOTO_PACKAGE = "mate-backgrounds"
PHOTO_DIR = Path("/usr/share/backgrounds/mate/nature")
# A close-up with sharp detail against soft background: both ends of what a
# photo costs an encoder. The others stand in if a later package drops it.
PHOTOS = ["LadyBird.jpg", "Garden.jpg", "YellowFlower.jpg", "TwoWings.jpg"]
TEXTS = [Path("/usr/share/common-licenses") / n for n in ("GPL-3", "GPL-2", "LGPL-2.1", "Apache-2.0")]

MARGIN = 280
INK = (28, 28, 32)
PAPER = (246, 243, 235)
BLUR_RADIUS = 0.8
NOISE_SIGMA = {"colour": 2.2, "grey": 1.8}


# Paragraphs a variant moves on by: about a page's worth.
PARAGRAPHS_PER_VARIANT = 5


def find_photograph(variant=0):
    found = [PHOTO_DIR / name for name in PHOTOS if (PHOTO_DIR / name).is_file()]
    return found[variant % len(found)] if found else None


def paragraphs():
    for path in TEXTS:
        try:
            text = path.read_text(errors="replace")
        except OSError:
            continue
        blocks = [" ".join(b.split()) for b in re.split(r"\n\s*\n", text)]
        # Headings and one-line notices are too short to set as body text.
        blocks = [b for b in blocks if len(b) > 200]
        if blocks:
            return blocks
    log("real page: no licence text under /usr/share/common-licenses; setting generated words")
    rng = random.Random(SEED)
    words = ["scanner", "page", "light", "paper", "line", "image", "colour", "grey", "file", "noise"]
    return [" ".join(rng.choice(words) for _ in range(90)) for _ in range(20)]


def gaussian_noise(size, mode, sigma, stream):
    return paper_look.gaussian_noise(size, mode, sigma, SEED + stream)


def paper(size):
    return paper_look.paper(size, PAPER, SEED)


def lay_out(photo_path, variant=0):
    """The page before the optics: its image and the lines drawn on it."""
    from PIL import Image, ImageDraw
    page = paper(PAGE_PX)
    draw = ImageDraw.Draw(page)
    drawn = []

    def put(xy, line, face):
        draw.text(xy, line, font=face, fill=INK)
        drawn.append(line)

    width = PAGE_PX[0] - 2 * MARGIN
    body, heading, caption = font("DejaVuSerif.ttf", 42), font("DejaVuSans-Bold.ttf", 62), \
        font("DejaVuSans-Oblique.ttf", 34)
    body_line = 58
    bottom = PAGE_PX[1] - 320
    blocks = paragraphs()
    start = variant * PARAGRAPHS_PER_VARIANT % len(blocks)
    texts = iter(blocks[start:] + blocks[:start])

    y = 300
    put((MARGIN, y), "Terms and Conditions", heading)
    y += 130

    def set_paragraphs(y, until):
        for text in texts:
            lines = wrap(draw, text, body, width)
            if y + body_line > until:
                return y
            for line in lines:
                if y + body_line > until:
                    return y
                put((MARGIN, y), line, body)
                y += body_line
            y += body_line // 2
        return y

    y = set_paragraphs(y, 1050)
    y += 40
    if photo_path:
        with Image.open(photo_path) as photo:
            photo = photo.convert("RGB")
            height = round(width * photo.height / photo.width)
            page.paste(photo.resize((width, height), Image.LANCZOS), (MARGIN, y))
        y += height + 20
        put((MARGIN, y), f"Figure 1. {photo_path.stem}", caption)
        y += 90
    set_paragraphs(y, bottom)
    put((PAGE_PX[0] // 2 - 20, PAGE_PX[1] - 220), str(3 + variant), body)
    return page, drawn


def real_page(variant=0):
    """The page in colour and in grey (the grey one with noise of its own, as a
    grey scan has), as PIL images, and what went into them: the words on it too."""
    from PIL import ImageChops, ImageFilter
    started = time.monotonic()
    photo = find_photograph(variant)
    if photo is None:
        log(f"real page: no photograph under {PHOTO_DIR} (package {PHOTO_PACKAGE}); the page has text only")
    laid, lines = lay_out(photo, variant)
    optics = laid.filter(ImageFilter.GaussianBlur(BLUR_RADIUS))
    colour = ImageChops.add(optics, gaussian_noise(PAGE_PX, "RGB", NOISE_SIGMA["colour"], b"rgb"), 1.0, -128)
    grey = ImageChops.add(optics.convert("L"), gaussian_noise(PAGE_PX, "L", NOISE_SIGMA["grey"], b"l"), 1.0, -128)
    return colour, grey, {"photo": str(photo) if photo else None, "pixels": list(PAGE_PX), "lines": lines,
                          "words": words_of(lines), "made_seconds": time.monotonic() - started}


def make_page(colour_path, grey_path, variant=0):
    """Writes the page in colour and in grey; returns what went into them."""
    colour, grey, page = real_page(variant)
    colour.save(colour_path)
    grey.save(grey_path)
    return page
