"""Images of a flatbed's whole glass at 300 dpi, for the eSCL scanner to
serve: a white lid with sensor noise and things lying on it. A sheet's edges
across the lamp's travel (top and bottom) cast a thin shadow, as on real
scans; thermal paper is a few levels greyer than the lid. On the "shadowed"
glass every thing casts a soft shadow all around instead, darkest at its
edge, as photographs on card and a lamp at an angle do.

Sizes are in millimetres; `things(name)` gives what lies on a glass as
(left, top, width, height, degrees), for a test to measure the files against.
"""

import math

DPI = 300
BED_MM = (216, 297)
LID = 238
NOISE = 4

RECEIPT = (20, 15, 80, 190, 0)
PHOTOS = [(10, 12, 89, 127, 0), (112, 10, 89, 127, 0), (55, 152, 89, 127, 4)]
FULL_SHEET = (0, 0, 210, 297, 0)
# Degrees are counter-clockwise as the glass is seen.
SHADOWED_PHOTOS = [(10, 12, 89, 127, 0), (114, 10, 89, 127, 0), (14, 152, 89, 127, 4)]
SHORT_RECEIPT = (124, 162, 76, 118, 0)
SHADOW_MM = 1.6

GLASSES = {
    "empty": [],
    "receipt": [RECEIPT],
    "photos": PHOTOS,
    "full sheet": [FULL_SHEET],
    "shadowed": SHADOWED_PHOTOS + [SHORT_RECEIPT],
}
SHADOWED = {"shadowed"}


def is_photo(thing):
    return thing in PHOTOS or thing in SHADOWED_PHOTOS


def px(mm):
    return int(round(mm * DPI / 25.4))


def bed_units():
    """The bed in the protocol's 1/300 inch."""
    return px(BED_MM[0]), px(BED_MM[1])


def enclosing(thing):
    """A thing's enclosing box on the glass, in mm: (left, top, width, height)."""
    left, top, width, height, degrees = thing
    a = math.radians(abs(degrees))
    w = width * math.cos(a) + height * math.sin(a)
    h = width * math.sin(a) + height * math.cos(a)
    return left + (width - w) / 2, top + (height - h) / 2, w, h


def _print_lines(draw, box, ink):
    left, top, right, bottom = box
    y = top + px(5)
    while y + px(1.2) < bottom - px(5):
        x = left + px(5)
        while x < right - px(5):
            word = px(4 + (x * 7 + y) % 9)
            draw.rectangle([x, y, min(x + word, right - px(5)), y + px(1.2)], fill=ink)
            x += word + px(2)
        y += px(3)


def _photo(width, height, seed):
    from PIL import Image
    # Sky, land and something in between: a picture's broad shapes.
    w, h = px(width), px(height)
    ramp = Image.linear_gradient("L").resize((w, h))
    red = ramp.point(lambda v: 60 + v * 150 // 255)
    green = ramp.rotate(90 + seed * 30).resize((w, h)).point(lambda v: 80 + v // 2)
    blue = Image.linear_gradient("L").transpose(Image.Transpose.FLIP_TOP_BOTTOM).resize((w, h)).point(
        lambda v: 40 + v * 3 // 5)
    return Image.merge("RGB", (red, green, blue))


def _soft_shadows(glass, things):
    """Darkens the lid around each thing, most at its edge, fading out over
    SHADOW_MM."""
    from PIL import Image, ImageChops, ImageDraw, ImageFilter
    shape = Image.new("L", glass.size, 0)
    for thing in things:
        left, top, width, height, degrees = thing
        corners = []
        a = math.radians(degrees)
        cx, cy = left + width / 2, top + height / 2
        for dx, dy in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
            x, y = dx * width / 2, dy * height / 2
            # Counter-clockwise on the glass, whose y runs down.
            corners.append((px(cx + x * math.cos(a) + y * math.sin(a)), px(cy - x * math.sin(a) + y * math.cos(a))))
        ImageDraw.Draw(shape).polygon(corners, fill=255)
    # A blurred outline is half its height at the edge and nothing 2σ out.
    halo = shape.filter(ImageFilter.GaussianBlur(px(SHADOW_MM) / 2)).point(lambda v: min(255, 2 * v) * 40 // 255)
    darkness = Image.merge("RGB", (halo, halo, halo))
    return ImageChops.subtract(glass, darkness)


def make(name):
    """The glass as an RGB PIL image of the whole bed at 300 dpi."""
    from PIL import Image, ImageDraw
    size = bed_units()
    noise = Image.effect_noise(size, NOISE).point(lambda v: max(0, min(255, v - 128 + LID)))
    glass = Image.merge("RGB", (noise, noise, noise))
    shadowed = name in SHADOWED
    if shadowed:
        glass = _soft_shadows(glass, GLASSES[name])
    draw = ImageDraw.Draw(glass)
    for i, thing in enumerate(GLASSES[name]):
        left, top, width, height, degrees = thing
        box = [px(left), px(top), px(left + width) - 1, px(top + height) - 1]
        if is_photo(thing):
            picture = _photo(width, height, i)
            mask = Image.new("L", picture.size, 255)
            if degrees:
                picture = picture.rotate(degrees, resample=Image.Resampling.BILINEAR, expand=True)
                mask = mask.rotate(degrees, expand=True)
            l, t, w, h = enclosing(thing)
            glass.paste(picture, (px(l), px(t)), mask)
            continue
        paper = (231, 231, 229) if thing in (RECEIPT, SHORT_RECEIPT) else (244, 244, 246)
        draw.rectangle(box, fill=paper)
        _print_lines(draw, box, (50, 50, 50))
        if shadowed:
            continue
        shadow = (200, 200, 200)
        for y in (box[1] - px(0.4), box[3] + 1):
            if 0 <= y < size[1]:
                draw.rectangle([box[0], y, box[2], y + px(0.4) - 1], fill=shadow)
        if box[2] + 1 < size[0]:
            draw.rectangle([box[2] + 1, box[1], box[2] + px(0.3), box[3]], fill=shadow)
    return glass
