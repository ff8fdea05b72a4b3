"""What lies in the demo scanner, so that a first scan shows what the program
is for: its feeder holds three sheets of the tests' own (a letter, a notice,
a form), its glass a leaflet page with a photograph and a till receipt beside
it, all at 300 dpi. Every run makes the same pixels.

    feeder_sheets()   the sheets of the feeder, top first
    glass()           the whole glass as one RGB image, as large as BED
    glass_words()     the words printed on the glass, leaflet first, in reading order
"""

import functools
import random
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))

from made_glass import LID, bed_units, px  # noqa: E402
from paper_look import font, gaussian_noise, paper, wrap  # noqa: E402
from paper_pages import english_form, french_notice, german_letter, words_of  # noqa: E402

BED = bed_units()  # the protocol's 1/300 inch is one pixel at 300 dpi
SEED = b"korvi-scan demo glass"
INK = (30, 32, 40)
# Thermal print is a dull grey on a paper a little darker than office paper.
THERMAL_INK = (72, 72, 76)
THERMAL_PAPER = (232, 231, 226)
LEAFLET_PAPER = (247, 246, 242)

# Where each lies on the glass, in mm: (left, top, width, height).
LEAFLET = (12, 14, 99, 210)
RECEIPT = (128, 30, 72, 122)

LEAFLET_TITLE = "Open Garden Day"
LEAFLET_SUBTITLE = "Riverside Community Garden"
LEAFLET_BODY = [
    "Come and see what our volunteers have grown this year. Walk through the vegetable beds, the old "
    "orchard and the new wildflower meadow down by the river.",
    "There will be seedlings and honey for sale, a plant swap, and tea with homemade cakes in the "
    "greenhouse. Children can plant a sunflower to take home.",
]
LEAFLET_WHEN = "Saturday 14 June, 10 am to 5 pm"
LEAFLET_FOOT = ["Entry is free. Everyone is welcome.", "Riverside Lane, behind the library"]

RECEIPT_HEAD = ["MILL STREET BAKERY", "12 Mill Street, Riverton", "Tel. 01632 960418"]
RECEIPT_ITEMS = [("Sourdough loaf", "3.80"), ("Seeded rolls x4", "2.60"), ("Apple tart", "4.25"),
                 ("Cinnamon buns x2", "3.10"), ("Coffee, large", "2.90")]
RECEIPT_TOTAL = "16.65"
RECEIPT_FOOT = ["Paid by card", "Thank you for your visit!"]
RECEIPT_COLUMNS = 26


class _Sheet:
    """Ink set on a mask (255 where ink lies) the size of one piece of paper."""

    def __init__(self, size_mm):
        from PIL import Image, ImageDraw
        self.size = (px(size_mm[0]), px(size_mm[1]))
        self.mask = Image.new("L", self.size, 0)
        self.draw = ImageDraw.Draw(self.mask)
        self.lines = []

    def text(self, xy, text, face):
        self.draw.text(xy, text, font=face, fill=255)
        self.lines.append(text)

    def centred(self, y, text, face):
        self.text(((self.size[0] - self.draw.textlength(text, font=face)) / 2, y), text, face)

    def paragraph(self, x, y, text, face, step):
        for line in wrap(self.draw, text, face, self.size[0] - 2 * x):
            self.text((x, y), line, face)
            y += step
        return y

    def printed(self, paper_colour, ink, seed):
        """The sheet as the sensor sees it: tinted paper, ink softened by the optics."""
        from PIL import Image, ImageFilter
        sheet = paper(self.size, paper_colour, seed)
        soft = self.mask.filter(ImageFilter.GaussianBlur(0.8))
        return Image.composite(Image.new("RGB", self.size, ink), sheet, soft)


def _photograph(size):
    """A garden in summer, drawn: sky, sun, two rows of hills, a tree and
    flowers along a path, softened as a print of a photograph is."""
    from PIL import Image, ImageDraw, ImageFilter
    w, h = size
    sky = Image.linear_gradient("L").resize((w, h))
    image = Image.merge("RGB", (sky.point(lambda v: 110 + v * 120 // 255),
                                sky.point(lambda v: 160 + v * 80 // 255),
                                sky.point(lambda v: 235 - v * 20 // 255)))
    draw = ImageDraw.Draw(image)
    draw.ellipse((w * 0.72, h * 0.08, w * 0.86, h * 0.08 + w * 0.14), fill=(255, 236, 170))
    rng = random.Random(SEED)
    for base, colour in ((0.52, (96, 140, 120)), (0.66, (70, 138, 60))):
        ridge = [(x, h * base + h * 0.06 * rng.uniform(-1, 1) * (1 + x / w)) for x in range(0, w + 60, 60)]
        draw.polygon(ridge + [(w, h), (0, h)], fill=colour)
    draw.polygon([(w * 0.42, h), (w * 0.50, h * 0.70), (w * 0.54, h * 0.70), (w * 0.70, h)], fill=(196, 170, 120))
    draw.rectangle((w * 0.17, h * 0.42, w * 0.20, h * 0.80), fill=(92, 64, 40))
    for dx, dy, r in ((0.185, 0.34, 0.11), (0.12, 0.42, 0.08), (0.25, 0.42, 0.08)):
        draw.ellipse((w * (dx - r), h * dy - w * r, w * (dx + r), h * dy + w * r), fill=(44, 104, 44))
    for _ in range(160):
        x, y = rng.uniform(0, w), rng.uniform(h * 0.78, h)
        colour = rng.choice([(230, 70, 60), (250, 210, 60), (240, 240, 235), (190, 90, 200)])
        draw.ellipse((x, y, x + 9, y + 9), fill=colour)
    return image.filter(ImageFilter.GaussianBlur(1.5))


@functools.lru_cache(maxsize=None)
def _leaflet():
    s = _Sheet(LEAFLET[2:])
    margin = px(6)
    width = s.size[0] - 2 * margin
    s.centred(px(9), LEAFLET_TITLE, font("DejaVuSans-Bold.ttf", 100))
    s.centred(px(21), LEAFLET_SUBTITLE, font("DejaVuSerif.ttf", 52))
    photo_box = (margin, px(30), margin + width, px(30) + width * 2 // 3)
    body = font("DejaVuSerif.ttf", 44)
    y = photo_box[3] + px(9)
    for text in LEAFLET_BODY:
        y = s.paragraph(margin, y, text, body, 62) + 40
    s.centred(y + px(6), LEAFLET_WHEN, font("DejaVuSans-Bold.ttf", 50))
    y += px(22)
    for line in LEAFLET_FOOT:
        s.centred(y, line, body)
        y += 64
    image = s.printed(LEAFLET_PAPER, INK, SEED + b"leaflet")
    image.paste(_photograph((photo_box[2] - photo_box[0], photo_box[3] - photo_box[1])), photo_box[:2])
    return image, s.lines


def _receipt_line(left, right):
    return left + " " * max(1, RECEIPT_COLUMNS - len(left) - len(right)) + right


@functools.lru_cache(maxsize=None)
def _receipt():
    s = _Sheet(RECEIPT[2:])
    mono, bold = font("DejaVuSansMono.ttf", 46), font("DejaVuSansMono-Bold.ttf", 46)
    step = 64
    y = px(8)
    s.centred(y, RECEIPT_HEAD[0], bold)
    y += step + 10
    for line in RECEIPT_HEAD[1:]:
        s.centred(y, line, mono)
        y += step
    y += step
    x = (s.size[0] - s.draw.textlength("0" * RECEIPT_COLUMNS, font=mono)) / 2
    for item, price in RECEIPT_ITEMS:
        s.text((x, y), _receipt_line(item, price), mono)
        y += step
    s.draw.line((x, y + 12, s.size[0] - x, y + 12), fill=255, width=3)
    y += step // 2
    s.text((x, y), _receipt_line("TOTAL", RECEIPT_TOTAL), bold)
    y += 2 * step
    for line in RECEIPT_FOOT:
        s.centred(y, line, mono)
        y += step
    return s.printed(THERMAL_PAPER, THERMAL_INK, SEED + b"receipt"), s.lines


def _lid():
    # The lid's white with the sensor's noise, the same every run.
    from PIL import Image
    noise = gaussian_noise(BED, "L", 2.0, SEED).point(lambda v: max(0, min(255, v - 128 + LID)))
    return Image.merge("RGB", (noise, noise, noise))


@functools.lru_cache(maxsize=1)
def glass():
    """The whole glass, lid closed over the leaflet and the receipt."""
    from PIL import ImageDraw
    image = _lid()
    draw = ImageDraw.Draw(image)
    for (picture, _), (left, top, _, _) in ((_leaflet(), LEAFLET), (_receipt(), RECEIPT)):
        x, y = px(left), px(top)
        # The lamp casts a thin shadow under the paper's edges across its travel.
        shadow = (205, 205, 203)
        draw.rectangle((x, y - px(0.4), x + picture.width - 1, y + picture.height + px(0.4) - 1), fill=shadow)
        image.paste(picture, (x, y))
    return image


def glass_words():
    """The words printed on the glass, in reading order, leaflet first."""
    return words_of(_leaflet()[1] + _receipt()[1])


def feeder_sheets():
    return [german_letter(), french_notice(), english_form()]
