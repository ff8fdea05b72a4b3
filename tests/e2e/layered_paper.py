"""Sheets that are more than black words on a page, for the eSCL scanner to
serve: A4 at 300 dpi, with a scan's blur and sensor noise, each made from a
fixed seed so every run gives the same pixels. Photographs come from the
mate-backgrounds package, text is our own set in DejaVu.

    photograph()     one photograph filling the sheet, edge to edge
    black_print()    black print on white paper, nothing of colour on it
    leaflet()        a red heading, a photograph with text beside it, black
                     body text and white words on a dark teal band

Each gives a paper_pages.Sheet (its image, its words in reading order, its
lines); the leaflet's also says where its photograph lies (`photo`, a box in
the sheet's pixels) and which of its words are the white ones (`white_words`).
"""

import functools
from dataclasses import dataclass, field
from pathlib import Path

from paper_look import font, gaussian_noise, paper, wrap
from paper_pages import BLUR_RADIUS, DPI, MARGIN, NOISE_SIGMA, PAGE_PX, Sheet, words_of

PHOTO_PACKAGE = "mate-backgrounds"
PHOTO_DIR = Path("/usr/share/backgrounds/mate/nature")
SEED = b"korvi-scan layered sheets"

# Neutral on purpose: a sheet whose pixels carry no colour but the sensor's noise.
NEUTRAL_PAPER = (245, 245, 245)
NEUTRAL_INK = (28, 28, 28)

LEAFLET_PAPER = (248, 246, 240)
LEAFLET_INK = (30, 30, 36)
HEADING_RED = (186, 32, 44)
BAND_TEAL = (18, 84, 112)
BAND_WHITE = (250, 250, 248)

MEMO_TITLE = "Hausordnung für den Fahrradkeller"
MEMO_BODY = [
    "Der Fahrradkeller steht allen Mietern des Hauses offen. Bitte stellen Sie Ihr Rad nur in die markierten "
    "Ständer und lassen Sie den Gang zur Heizung frei, damit der Techniker bei einer Wartung ungehindert "
    "durchkommt.",
    "Anhänger, Kinderwagen und Roller haben ihren Platz an der hinteren Wand. Alte Räder, die länger als ein "
    "halbes Jahr nicht bewegt wurden, bekommen im Frühling einen gelben Zettel und werden nach vier Wochen "
    "entfernt, wenn sich niemand meldet.",
    "Die Tür schließt von selbst. Halten Sie sie bitte nicht mit Keilen offen und melden Sie eine defekte "
    "Lampe oder ein klemmendes Schloss der Hausverwaltung, am besten mit einem kurzen Brief im Briefkasten "
    "neben dem Eingang.",
    "Vielen Dank für Ihre Rücksicht auf die Nachbarn.",
]
MEMO_SIGNED = "Die Hausverwaltung"

LEAFLET_TITLE = "Sommerfest im Stadtgarten"
LEAFLET_WHEN = "Samstag, 20. Juni, ab 14 Uhr"
LEAFLET_BESIDE = [
    "Wir laden alle Nachbarn herzlich ein.",
    "Bringen Sie gute Laune und einen Kuchen mit.",
]
LEAFLET_BODY = [
    "Zwischen den Beeten gibt es Musik, eine Tauschbörse für Pflanzen und Saatgut und einen langen Tisch, "
    "an dem jeder Platz findet. Die Gärtner zeigen, was sie in diesem Jahr gezogen haben, und verraten, "
    "wie die Tomaten so groß geworden sind.",
    "Für die Kinder gibt es eine Schatzsuche durch den Garten und eine Ecke zum Malen. Wer helfen möchte, "
    "meldet sich bis Mittwoch bei Frau Berger im Gartenhaus oder schreibt eine Karte an den Verein.",
]
LEAFLET_BAND = "Eintritt frei · Musik · Kuchen · Spiele"
LEAFLET_FOOT = "Gartenverein Lindenhof, Am Mühlbach 3"

# Where the leaflet's photograph lies, in the sheet's pixels: 10 by 6.4 cm.
LEAFLET_PHOTO = (MARGIN, 620, MARGIN + 1180, 620 + 756)


@dataclass
class LayeredSheet(Sheet):
    photo: tuple = None                               # (left, top, right, bottom), or None
    white_words: list = field(default_factory=list)   # words printed light on a dark band


def photograph_path(name):
    path = PHOTO_DIR / name
    if not path.is_file():
        raise FileNotFoundError(f"{path} is missing: install the package {PHOTO_PACKAGE}")
    return path


def _picture(name, size):
    """A photograph from the package, cut to the size's shape and scaled to it."""
    from PIL import Image, ImageOps
    with Image.open(photograph_path(name)) as stored:
        picture = stored.convert("RGB")
    if (picture.width > picture.height) != (size[0] > size[1]):
        picture = picture.transpose(Image.Transpose.ROTATE_90)
    return ImageOps.fit(picture, size, Image.Resampling.LANCZOS)


@functools.lru_cache(maxsize=1)
def _noise():
    return gaussian_noise(PAGE_PX, "RGB", NOISE_SIGMA, SEED)


class _Printing:
    """A sheet being printed: its paper with whatever areas lie on it, then
    ink of a few colours, each set on a mask of its own."""

    def __init__(self, paper_colour, name):
        from PIL import ImageDraw
        self.image = paper(PAGE_PX, paper_colour, SEED + name.encode())
        self.area = ImageDraw.Draw(self.image)
        self.inks = {}
        self.lines = []
        self._draws = {}

    def ink(self, colour):
        from PIL import Image, ImageDraw
        if colour not in self.inks:
            self.inks[colour] = Image.new("L", PAGE_PX, 0)
            self._draws[colour] = ImageDraw.Draw(self.inks[colour])
        return self._draws[colour]

    def text(self, xy, text, face, colour):
        self.ink(colour).text(xy, text, font=face, fill=255)
        self.lines.append(text)

    def paragraph(self, x, y, text, face, step, colour, width):
        for line in wrap(self.ink(colour), text, face, width):
            self.text((x, y), line, face, colour)
            y += step
        return y

    def scanned(self):
        """The sheet as the scanner's optics and sensor see it."""
        from PIL import Image, ImageChops, ImageFilter
        image = self.image
        for colour, mask in self.inks.items():
            image = Image.composite(Image.new("RGB", PAGE_PX, colour), image, mask)
        image = image.filter(ImageFilter.GaussianBlur(BLUR_RADIUS))
        return ImageChops.add(image, _noise(), 1.0, -128)


@functools.lru_cache(maxsize=None)
def photograph():
    from PIL import ImageChops, ImageFilter
    image = _picture("YellowFlower.jpg", PAGE_PX).filter(ImageFilter.GaussianBlur(BLUR_RADIUS))
    return LayeredSheet("photograph", ImageChops.add(image, _noise(), 1.0, -128))


@functools.lru_cache(maxsize=None)
def black_print():
    page = _Printing(NEUTRAL_PAPER, "black print")
    width = PAGE_PX[0] - 2 * MARGIN
    page.text((MARGIN, 280), MEMO_TITLE, font("DejaVuSans-Bold.ttf", 64), NEUTRAL_INK)
    page.ink(NEUTRAL_INK).line((MARGIN, 380, PAGE_PX[0] - MARGIN, 380), fill=255, width=4)
    y = 480
    for text in MEMO_BODY:
        y = page.paragraph(MARGIN, y, text, font("DejaVuSerif.ttf", 44), 62, NEUTRAL_INK, width) + 40
    page.text((MARGIN, y + 80), MEMO_SIGNED, font("DejaVuSerif-Italic.ttf", 44), NEUTRAL_INK)
    return LayeredSheet("black print", page.scanned(), words_of(page.lines), list(page.lines))


@functools.lru_cache(maxsize=None)
def leaflet():
    page = _Printing(LEAFLET_PAPER, "leaflet")
    right = PAGE_PX[0] - MARGIN
    body = font("DejaVuSans.ttf", 44)
    page.text((MARGIN, 250), LEAFLET_TITLE, font("DejaVuSans-Bold.ttf", 112), HEADING_RED)
    page.text((MARGIN, 420), LEAFLET_WHEN, font("DejaVuSans.ttf", 60), LEAFLET_INK)
    left, top, photo_right, bottom = LEAFLET_PHOTO
    page.image.paste(_picture("LadyBird.jpg", (photo_right - left, bottom - top)), (left, top))
    y = top + 40
    for text in LEAFLET_BESIDE:
        y = page.paragraph(photo_right + 80, y, text, body, 62, LEAFLET_INK, right - photo_right - 80) + 40
    y = bottom + 120
    for text in LEAFLET_BODY:
        y = page.paragraph(MARGIN, y, text, body, 64, LEAFLET_INK, right - MARGIN) + 40
    # The band runs across the whole sheet, its words white on it.
    band_top = y + 80
    page.area.rectangle((0, band_top, PAGE_PX[0], band_top + 240), fill=BAND_TEAL)
    before = len(page.lines)
    page.text((MARGIN, band_top + 74), LEAFLET_BAND, font("DejaVuSans-Bold.ttf", 76), BAND_WHITE)
    white = words_of(page.lines[before:])
    page.text((MARGIN, band_top + 420), LEAFLET_FOOT, font("DejaVuSans.ttf", 40), LEAFLET_INK)
    return LayeredSheet("leaflet", page.scanned(), words_of(page.lines), list(page.lines),
                        photo=LEAFLET_PHOTO, white_words=white)


if __name__ == "__main__":
    import sys
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    for made in (photograph(), black_print(), leaflet()):
        made.image.save(folder / (made.name.replace(" ", "-") + ".png"), dpi=(DPI, DPI))
