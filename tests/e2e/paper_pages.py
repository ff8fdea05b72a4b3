"""Sheets of paper as a feeder holds them, for the eSCL scanner to serve: A4
at 300 dpi, text of our own set in DejaVu on a tinted sheet, with the blur and
sensor noise of a scan, each made from a fixed seed so every run gives the same
pixels.

    german_letter()   a letter with umlauts and ß, several paragraphs, ~250 words
    french_notice()   a notice with accents
    english_form()    a form: labels, lines to write on, tick boxes, a box
    blank_back()      the back of a letter: faint show-through of its mirrored
                      text and a few specks of dust, no ink of its own
    numbered_page(n)  a short page headed "Page n", for reading orders
    acceptance_stack(), two_sided_stack(sheets)
                      the stacks the feeder's tests load

Each gives a Sheet: its image (RGB), the words printed on it in reading order
(punctuation around a word left off, as a text extractor's words are compared)
and its text line by line. Any of them takes skew (degrees, counter-clockwise
as it lay on the glass; the corners show paper, as a feeder's backing does),
upside_down=True and paper (the sheet's colour, e.g. CREAM, RECYCLED,
LIGHT_BLUE). A page takes about a second on a quiet machine: the noise is
made once per process and shared by every sheet.
"""

import functools
from dataclasses import dataclass, field

from paper_look import font, gaussian_noise, paper, wrap

PAGE_PX = (2480, 3508)  # A4 at 300 dpi
DPI = 300
MARGIN = 260
INK = (26, 26, 34)
WHITE = (246, 244, 238)
CREAM = (244, 236, 212)
RECYCLED = (214, 212, 204)
LIGHT_BLUE = (208, 226, 242)
BLUR_RADIUS = 0.8
NOISE_SIGMA = 2.2
# Show-through of a printed back: 80 g/m² office paper lets a few levels of
# the other side's print through, softened by the paper's depth.
SHOW_THROUGH = 0.07
SEED = b"korvi-scan paper stack"

LETTER_HEAD = ["Dr. Jürgen Weiß · Lindenstraße 14 · 79098 Freiburg"]
LETTER_ADDRESS = ["Stadtwerke Müllheim", "Kundenservice", "Hauptstraße 7", "79379 Müllheim"]
LETTER_DATE = "Freiburg, 12. März 2026"
LETTER_SUBJECT = "Änderung meines Abschlags und aktueller Zählerstand"
LETTER_BODY = [
    "Sehr geehrte Damen und Herren,",
    "vielen Dank für Ihr Schreiben vom 3. März. Beim Lesen ist mir aufgefallen, dass der neue monatliche "
    "Abschlag deutlich höher ausfällt als im vergangenen Jahr. Da wir seit dem Frühjahr eine Wärmepumpe "
    "betreiben und die alte Ölheizung außer Betrieb genommen haben, hat sich unser Verbrauch spürbar verändert.",
    "Ich übersende Ihnen deshalb den aktuellen Zählerstand, den ich am Sonntagmorgen selbst abgelesen habe. "
    "Der Zähler im Keller zeigt 48215 Kilowattstunden. Ein Foto des Zählers füge ich diesem Brief bei, damit "
    "Sie die Angabe prüfen können. Bitte berücksichtigen Sie außerdem, dass wir im Sommer vier Wochen verreist "
    "waren und die Wohnung in dieser Zeit leer stand. Auch die neuen Fenster, die im Herbst eingebaut wurden, "
    "haben den Wärmebedarf unseres Hauses spürbar gesenkt.",
    "Gemäß Ihren Geschäftsbedingungen darf der Abschlag an den zu erwartenden Verbrauch angepasst werden. "
    "Ich bitte Sie daher, die Höhe noch einmal zu überprüfen und mir das Ergebnis schriftlich mitzuteilen. "
    "Für Rückfragen erreichen Sie mich werktags zwischen neun und zwölf Uhr unter der Telefonnummer "
    "0761 556677 oder jederzeit per Post.",
    "Sollte eine Überprüfung vor Ort nötig sein, schlage ich einen Termin in der übernächsten Woche vor. "
    "Größere Umbauten sind in unserem Haus nicht geplant, sodass der Zugang zum Zählerschrank jederzeit "
    "möglich ist. Über eine kurze Bestätigung würde ich mich sehr freuen.",
    "Mit freundlichen Grüßen",
]
LETTER_SIGNED = "Jürgen Weiß"

NOTICE_TITLE = "Avis aux résidents"
NOTICE_SUBTITLE = "Travaux d'entretien de la façade"
NOTICE_BODY = [
    "Nous vous informons que des travaux de rénovation de la façade débuteront le lundi 6 avril et dureront "
    "environ trois semaines. Pendant cette période, l'accès au jardin côté rue sera fermé et les échafaudages "
    "resteront en place jour et nuit.",
    "Les ouvriers interviendront du lundi au vendredi, de huit heures à dix-sept heures. Veuillez garder vos "
    "fenêtres fermées lorsque le ravalement aura lieu à votre étage et retirer les objets posés sur les "
    "balcons avant le début des travaux.",
    "Le local à vélos reste ouvert. Les boîtes aux lettres seront déplacées près de l'entrée principale et "
    "le facteur en a été prévenu. Pour toute question, adressez-vous au gardien, présent à la loge chaque "
    "matin, ou écrivez au syndic.",
    "Nous vous remercions de votre compréhension et nous excusons pour la gêne occasionnée.",
]
NOTICE_SIGNED = "Le conseil syndical"

FORM_TITLE = "Application for a Parking Permit"
FORM_INTRO = ("Please complete this form in block capitals and return it with a copy of your vehicle "
              "registration document. Permits are valid for twelve months from the date of issue.")
FORM_FIELDS = ["Surname", "Given names", "Street and number", "Postcode", "Town", "Telephone", "Email",
               "Vehicle registration", "Make and model"]
FORM_TICKS = ["Resident", "Visitor", "Business"]
FORM_OFFICE = ["For office use only", "Permit number", "Date received"]
FORM_DECLARATION = "I declare that the information given on this form is correct."
FORM_SIGN = ["Signature", "Date"]

PUNCTUATION = ".,;:!?«»\"'()·"


@dataclass
class Sheet:
    name: str
    image: object                               # PIL RGB image, PAGE_PX at DPI
    words: list = field(default_factory=list)   # printed words, in reading order
    lines: list = field(default_factory=list)   # printed text, line by line


def words_of(lines):
    found = []
    for line in lines:
        for token in line.split():
            word = token.strip(PUNCTUATION)
            if word and any(c.isalnum() for c in word):
                found.append(word)
    return found


class _Setter:
    """Sets text on an ink mask (255 where ink lies) and remembers every line."""

    def __init__(self):
        from PIL import Image, ImageDraw
        self.mask = Image.new("L", PAGE_PX, 0)
        self.draw = ImageDraw.Draw(self.mask)
        self.lines = []

    def text(self, xy, text, face):
        self.draw.text(xy, text, font=face, fill=255)
        self.lines.append(text)

    def paragraph(self, y, text, face, step, width=PAGE_PX[0] - 2 * MARGIN):
        for line in wrap(self.draw, text, face, width):
            self.text((MARGIN, y), line, face)
            y += step
        return y


def _letter_mask():
    s = _Setter()
    small, body = font("DejaVuSans.ttf", 30), font("DejaVuSerif.ttf", 44)
    bold = font("DejaVuSerif-Bold.ttf", 44)
    s.text((MARGIN, 250), LETTER_HEAD[0], small)
    s.draw.line((MARGIN, 295, MARGIN + 1100, 295), fill=255, width=3)
    y = 340
    for line in LETTER_ADDRESS:
        s.text((MARGIN, y), line, body)
        y += 60
    s.text((PAGE_PX[0] - MARGIN - s.draw.textlength(LETTER_DATE, font=body), 720), LETTER_DATE, body)
    s.text((MARGIN, 860), LETTER_SUBJECT, bold)
    y = 1000
    for text in LETTER_BODY:
        y = s.paragraph(y, text, body, 62) + 34
    y += 120
    s.text((MARGIN, y), LETTER_SIGNED, body)
    # The signature above the printed name: a pen's loops, not letters.
    pen = [(MARGIN + 10 + i * 9, y - 40 - int(28 * ((i * 37) % 11) / 11)) for i in range(60)]
    s.draw.line(pen, fill=255, width=5, joint="curve")
    s.text((PAGE_PX[0] // 2 - 12, PAGE_PX[1] - 200), "1", small)
    return s


def _notice_mask():
    s = _Setter()
    title, sub, body = font("DejaVuSans-Bold.ttf", 76), font("DejaVuSans-Oblique.ttf", 50), font("DejaVuSans.ttf", 44)
    s.text((MARGIN, 320), NOTICE_TITLE, title)
    s.text((MARGIN, 440), NOTICE_SUBTITLE, sub)
    s.draw.rectangle((MARGIN - 40, 260, PAGE_PX[0] - MARGIN + 40, 540), outline=255, width=6)
    y = 680
    for text in NOTICE_BODY:
        y = s.paragraph(y, text, body, 64) + 40
    s.text((PAGE_PX[0] - MARGIN - s.draw.textlength(NOTICE_SIGNED, font=body), y + 80), NOTICE_SIGNED, body)
    return s


def _form_mask():
    s = _Setter()
    title, body, label = font("DejaVuSans-Bold.ttf", 64), font("DejaVuSans.ttf", 40), font("DejaVuSans.ttf", 38)
    right = PAGE_PX[0] - MARGIN
    s.text((MARGIN, 260), FORM_TITLE, title)
    y = s.paragraph(400, FORM_INTRO, body, 56) + 60
    for name in FORM_FIELDS:
        s.text((MARGIN, y), name, label)
        s.draw.line((MARGIN + 560, y + 44, right, y + 44), fill=255, width=3)
        y += 110
    y += 30
    x = MARGIN
    for name in FORM_TICKS:
        s.draw.rectangle((x, y, x + 48, y + 48), outline=255, width=4)
        s.text((x + 72, y), name, label)
        x += 560
    y += 150
    s.draw.rectangle((MARGIN, y, right, y + 330), outline=255, width=5)
    s.text((MARGIN + 40, y + 30), FORM_OFFICE[0], font("DejaVuSans-Bold.ttf", 40))
    for i, name in enumerate(FORM_OFFICE[1:]):
        s.text((MARGIN + 40, y + 120 + i * 100), name, label)
        s.draw.line((MARGIN + 560, y + 164 + i * 100, right - 40, y + 164 + i * 100), fill=255, width=3)
    y += 450
    s.paragraph(y, FORM_DECLARATION, body, 56)
    y += 200
    for i, name in enumerate(FORM_SIGN):
        x = MARGIN + i * 1100
        s.draw.line((x, y, x + 800, y), fill=255, width=3)
        s.text((x, y + 20), name, label)
    return s


@functools.lru_cache(maxsize=None)
def _masks(kind):
    return {"letter": _letter_mask, "notice": _notice_mask, "form": _form_mask}[kind]()


@functools.lru_cache(maxsize=4)
def _noise(mode):
    # One noise field for every sheet: making it is most of a page's cost.
    return gaussian_noise(PAGE_PX, mode, NOISE_SIGMA, SEED + mode.encode())


def _print(name, ink_mask, lines, skew, upside_down, paper_colour, extra=None):
    """The scan of a sheet with this ink: turned as it lay, tinted, blurred by
    the optics, noisy as the sensor is."""
    from PIL import Image, ImageChops, ImageFilter
    mask = ink_mask
    if upside_down:
        mask = mask.transpose(Image.Transpose.ROTATE_180)
    if skew:
        # No ink beyond the sheet's turned edges: the corners are paper.
        mask = mask.rotate(skew, Image.Resampling.BICUBIC, fillcolor=0)
    mask = mask.filter(ImageFilter.GaussianBlur(BLUR_RADIUS))
    sheet = paper(PAGE_PX, paper_colour, SEED + name.encode())
    if extra is not None:
        sheet = extra(sheet)
    # Ink darkens the paper under it: ink over tinted paper takes some tint.
    image = Image.composite(Image.new("RGB", PAGE_PX, INK), sheet, mask)
    image = ImageChops.add(image, _noise("RGB"), 1.0, -128)
    return Sheet(name, image, words_of(lines), list(lines))


def german_letter(skew=0.0, upside_down=False, paper=WHITE):
    s = _masks("letter")
    return _print("german letter", s.mask, s.lines, skew, upside_down, paper)


def french_notice(skew=0.0, upside_down=False, paper=WHITE):
    s = _masks("notice")
    return _print("french notice", s.mask, s.lines, skew, upside_down, paper)


def english_form(skew=0.0, upside_down=False, paper=WHITE):
    s = _masks("form")
    return _print("english form", s.mask, s.lines, skew, upside_down, paper)


# Dust on the glass or the sheet: (x, y, diameter) at 300 dpi, up to 0.4 mm.
DUST = [(410, 620, 3), (1730, 980, 5), (920, 1890, 2), (2110, 2460, 4), (640, 3010, 3), (1500, 3330, 5)]


def blank_back(skew=0.0, upside_down=False, paper=WHITE, show_through=SHOW_THROUGH, dust=DUST):
    """The back of the letter: its print seen through the paper, mirrored and
    soft, and a few specks of dust. Nothing printed on it, so no words."""
    from PIL import Image, ImageDraw, ImageFilter
    letter = _masks("letter").mask.transpose(Image.Transpose.FLIP_LEFT_RIGHT)
    # The paper's depth spreads the other side's print by a millimetre or so:
    # blurred small, which is cheap, then brought back to size.
    soft = letter.resize((PAGE_PX[0] // 4, PAGE_PX[1] // 4), Image.Resampling.BOX) \
        .filter(ImageFilter.GaussianBlur(1.5)).resize(PAGE_PX, Image.Resampling.BILINEAR)
    soft = soft.point(lambda v: round(v * show_through))

    def through(sheet):
        return Image.composite(Image.new("RGB", PAGE_PX, INK), sheet, soft)

    ink = Image.new("L", PAGE_PX, 0)
    draw = ImageDraw.Draw(ink)
    for x, y, d in dust:
        draw.ellipse((x, y, x + d - 1, y + d - 1), fill=200)
    return _print("blank back", ink, [], skew, upside_down, paper, extra=through)


NUMBERED_TEXT = ("This side of the sheet is page {n} of the document. Its heading and this "
                 "paragraph name the page, so that the order in which the pages were saved can be read back.")


@functools.lru_cache(maxsize=None)
def _numbered_mask(n):
    s = _Setter()
    s.text((MARGIN, 300), f"Page {n}", font("DejaVuSans-Bold.ttf", 96))
    s.paragraph(520, NUMBERED_TEXT.format(n=n), font("DejaVuSerif.ttf", 44), 62)
    return s


def numbered_page(n, skew=0.0, upside_down=False, paper=WHITE):
    s = _numbered_mask(n)
    return _print(f"page {n}", s.mask, s.lines, skew, upside_down, paper)


def acceptance_stack():
    """A German letter skewed 1.6°, a blank back, a French notice upside
    down and an English form, top first."""
    return [german_letter(skew=1.6), blank_back(), french_notice(upside_down=True), english_form()]


def two_sided_stack(sheets):
    """Sheets printed on both sides, pages 1 to 2 × sheets: (the fronts as
    the feeder reads them first, the backs as it reads them once the person
    has turned the stack over: the last sheet's back first)."""
    fronts = [numbered_page(2 * i + 1) for i in range(sheets)]
    backs = [numbered_page(2 * i + 2) for i in range(sheets)]
    return fronts, backs[::-1]


def stack(*sheets):
    """The images of sheets, top first, as EsclScanner(feeder_pages=...) takes them."""
    return [s.image for s in sheets]
