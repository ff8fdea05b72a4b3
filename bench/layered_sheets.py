"""The pages the layered-pages benchmark scans beside the paper stack's: a
leaflet of our own (a red heading, a blue line, a photograph from
mate-backgrounds, white words on a teal band) and the bench's real page with
where its photograph lies."""

import sys
from pathlib import Path

from program_cost import ROOT
from scanned_page import real_page

sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import paper_look  # noqa: E402
import paper_pages  # noqa: E402

# The leaflet: words of our own.
LEAFLET_SEED = b"korvi-scan layered leaflet"
LEAFLET_PHOTO = Path("/usr/share/backgrounds/mate/nature/YellowFlower.jpg")
LEAFLET_PHOTOS = ["YellowFlower.jpg", "Garden.jpg", "GreenMeadow.jpg", "LadyBird.jpg"]
HEADING_RED = (176, 36, 48)
LINE_BLUE = (28, 64, 150)
BAND_TEAL = (0, 98, 112)
WORDS_WHITE = (250, 250, 250)
LEAFLET_TITLE = "Summer Market in the Old Town"
LEAFLET_LINE = "Saturday 14 June, from nine in the morning until six"
LEAFLET_BAND = "Free entry for all · Live music at noon"
LEAFLET_BODY = [
    "Every stall on the square this year comes from a farm, a bakery or a workshop within a day's walk of the "
    "town. Bring a basket: there will be early cherries, fresh cheese, honey from the hills and bread baked in "
    "the wood oven behind the town hall.",
    "Children can plant a sunflower seed in a paper pot and take it home, and the library lends picnic blankets "
    "for the lawn beside the river. Cyclists will find racks at both bridges and a free repair stand near the "
    "fountain.",
]
LEAFLET_CAPTION = "Last summer's flowers from the community garden"
LEAFLET_AFTER = [
    "Questions about a stall, or a table for your club? Write to the market office in the old post building, "
    "or leave a note in the box by its door before the end of May. We answer every letter within a week.",
]
LEAFLET_FOOTER = "Printed on recycled paper. Please pass this leaflet on when you have read it."



def leaflet():
    """The leaflet as scanned, and what lies on it: words, the band's words,
    the photograph's box and the strokes of each coloured line."""
    from PIL import Image, ImageChops, ImageDraw, ImageFilter
    width, height = paper_pages.PAGE_PX
    margin = paper_pages.MARGIN
    page = paper_look.paper((width, height), paper_pages.WHITE, LEAFLET_SEED)
    draw = ImageDraw.Draw(page)
    lines, strokes = [], {}

    def put(xy, text, face, fill, stroke_name=None):
        draw.text(xy, text, font=face, fill=fill)
        lines.append(text)
        if stroke_name:
            mask = Image.new("L", (width, height), 0)
            ImageDraw.Draw(mask).text(xy, text, font=face, fill=255)
            strokes[stroke_name] = mask

    title, line_face = paper_look.font("DejaVuSans-Bold.ttf", 110), paper_look.font("DejaVuSans-Bold.ttf", 60)
    body, caption = paper_look.font("DejaVuSerif.ttf", 42), paper_look.font("DejaVuSans-Oblique.ttf", 34)
    band_face, small = paper_look.font("DejaVuSans-Bold.ttf", 64), paper_look.font("DejaVuSans.ttf", 30)
    put((margin, 250), LEAFLET_TITLE, title, HEADING_RED, "heading")
    put((margin, 420), LEAFLET_LINE, line_face, LINE_BLUE, "blue line")
    y = 560

    def paragraphs(y, texts):
        for text in texts:
            for line in paper_look.wrap(draw, text, body, width - 2 * margin):
                put((margin, y), line, body, paper_pages.INK)
                y += 58
            y += 30
        return y

    y = paragraphs(y, LEAFLET_BODY) + 30
    photo_path = next((p for p in (LEAFLET_PHOTO.parent / n for n in LEAFLET_PHOTOS) if p.is_file()), None)
    photo_box = None
    if photo_path:
        with Image.open(photo_path) as photo:
            photo = photo.convert("RGB")
            w = width - 2 * margin
            h = min(1100, round(w * photo.height / photo.width))
            scaled = photo.resize((w, round(w * photo.height / photo.width)), Image.LANCZOS)
            page.paste(scaled.crop((0, 0, w, h)), (margin, y))
        photo_box = (margin, y, w, h)
        y += h + 20
        put((margin, y), LEAFLET_CAPTION, caption, paper_pages.INK)
        y += 100
    band_top, band_height = y, 190
    draw.rectangle((margin - 40, band_top, width - margin + 40, band_top + band_height), fill=BAND_TEAL)
    text_width = draw.textlength(LEAFLET_BAND, font=band_face)
    put(((width - text_width) / 2, band_top + 55), LEAFLET_BAND, band_face, WORDS_WHITE)
    band_words = paper_pages.words_of([LEAFLET_BAND])
    y = paragraphs(band_top + band_height + 80, LEAFLET_AFTER)
    put((margin, height - 260), LEAFLET_FOOTER, small, paper_pages.INK)
    optics = page.filter(ImageFilter.GaussianBlur(paper_pages.BLUR_RADIUS))
    noise = paper_look.gaussian_noise((width, height), "RGB", paper_pages.NOISE_SIGMA, LEAFLET_SEED + b"rgb")
    scan = ImageChops.add(optics, noise, 1.0, -128)
    return scan, {"words": paper_pages.words_of(lines), "band_words": band_words, "photo_box": photo_box,
                  "photo": str(photo_path) if photo_path else None, "strokes": strokes,
                  "colours": {"heading": HEADING_RED, "blue line": LINE_BLUE}}


def real_page_with_photo():
    """The bench's real page and where its photograph was pasted."""
    from PIL import Image
    boxes = []
    original = Image.Image.paste

    def paste(self, im, box=None, mask=None):
        if isinstance(im, Image.Image) and box is not None and im.width > 500:
            boxes.append((box[0], box[1], im.width, im.height))
        return original(self, im, box, mask)

    Image.Image.paste = paste
    try:
        colour, _, page = real_page(0)
    finally:
        Image.Image.paste = original
    return colour, {"words": page["words"], "photo_box": boxes[0] if boxes else None, "photo": page["photo"]}


def page_kinds():
    """(key, name, language, has a photograph, maker)."""
    def sheet(make):
        def made():
            s = make()
            return s.image, {"words": s.words, "photo_box": None}
        return made
    return [("real", "real page", "eng", True, real_page_with_photo),
            ("letter", "German letter", "deu", False, sheet(paper_pages.german_letter)),
            ("notice", "French notice", "fra", False, sheet(paper_pages.french_notice)),
            ("form", "English form", "eng", False, sheet(paper_pages.english_form)),
            ("leaflet", "leaflet", "eng", True, leaflet)]
