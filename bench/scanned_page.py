"""A page as a scanner sees it, made from files already on the machine:
paragraphs of a licence text set in DejaVu, a photograph from the
mate-backgrounds package, a touch of optical blur, a warm and slightly uneven
paper tint and gaussian sensor noise from a fixed seed, so every run makes the
same pixels. A4 at 300 dpi."""

import random
import re
import sys
import time
from pathlib import Path

from program_cost import log

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
import paper_look  # noqa: E402
from paper_look import font, wrap  # noqa: E402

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


def find_photograph():
    for name in PHOTOS:
        if (PHOTO_DIR / name).is_file():
            return PHOTO_DIR / name
    return None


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


def lay_out(photo_path):
    from PIL import Image, ImageDraw
    page = paper(PAGE_PX)
    draw = ImageDraw.Draw(page)
    width = PAGE_PX[0] - 2 * MARGIN
    body, heading, caption = font("DejaVuSerif.ttf", 42), font("DejaVuSans-Bold.ttf", 62), \
        font("DejaVuSans-Oblique.ttf", 34)
    body_line = 58
    bottom = PAGE_PX[1] - 320
    texts = iter(paragraphs())

    y = 300
    draw.text((MARGIN, y), "Terms and Conditions", font=heading, fill=INK)
    y += 130

    def set_paragraphs(y, until):
        for text in texts:
            lines = wrap(draw, text, body, width)
            if y + body_line > until:
                return y
            for line in lines:
                if y + body_line > until:
                    return y
                draw.text((MARGIN, y), line, font=body, fill=INK)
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
        draw.text((MARGIN, y), f"Figure 1. {photo_path.stem}", font=caption, fill=INK)
        y += 90
    set_paragraphs(y, bottom)
    draw.text((PAGE_PX[0] // 2 - 20, PAGE_PX[1] - 220), "3", font=body, fill=INK)
    return page


def make_page(colour_path, grey_path):
    """Writes the page in colour and in grey (the grey one with noise of its
    own, as a grey scan has); returns what went into them."""
    from PIL import ImageChops, ImageFilter
    started = time.monotonic()
    photo = find_photograph()
    if photo is None:
        log(f"real page: no photograph under {PHOTO_DIR} (package {PHOTO_PACKAGE}); the page has text only")
    optics = lay_out(photo).filter(ImageFilter.GaussianBlur(BLUR_RADIUS))
    colour = ImageChops.add(optics, gaussian_noise(PAGE_PX, "RGB", NOISE_SIGMA["colour"], b"rgb"), 1.0, -128)
    colour.save(colour_path)
    grey = ImageChops.add(optics.convert("L"), gaussian_noise(PAGE_PX, "L", NOISE_SIGMA["grey"], b"l"), 1.0, -128)
    grey.save(grey_path)
    return {"photo": str(photo) if photo else None, "pixels": list(PAGE_PX),
            "made_seconds": time.monotonic() - started}
