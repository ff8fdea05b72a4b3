"""How paper looks to a scanner, for the pages the tests and benchmarks make:
a sheet's tint with gentle unevenness, DejaVu faces and line wrapping for
setting text, and gaussian sensor noise from a fixed seed, so every run makes
the same pixels. Shared by tests/e2e/paper_pages.py and bench/scanned_page.py."""

import hashlib
import random
import statistics
import sys
from pathlib import Path

FONT_DIR = Path("/usr/share/fonts/truetype/dejavu")


def font(name, size):
    from PIL import ImageFont
    try:
        return ImageFont.truetype(str(FONT_DIR / name), size)
    except OSError:
        print(f"paper: {FONT_DIR / name} is missing (package fonts-dejavu-core); using PIL's bitmap font",
              file=sys.stderr, flush=True)
        return ImageFont.load_default()


def wrap(draw, text, face, width):
    lines, line = [], ""
    for word in text.split():
        trial = f"{line} {word}".strip()
        if line and draw.textlength(trial, font=face) > width:
            lines.append(line)
            line = word
        else:
            line = trial
    if line:
        lines.append(line)
    return lines


def gaussian_noise(size, mode, sigma, seed):
    """Gaussian noise around 128 from a fixed seed: SHAKE output as uniform bytes,
    mapped through the normal distribution's inverse. Unlike a repeated tile, it
    never repeats across the page, so an encoder cannot find it twice."""
    from PIL import Image
    channels = len(mode)
    uniform = hashlib.shake_256(seed).digest(size[0] * size[1] * channels)
    normal = statistics.NormalDist(128, sigma)
    table = [max(0, min(255, round(normal.inv_cdf((u + 0.5) / 256)))) for u in range(256)]
    return Image.frombytes(mode, size, uniform).point(table * channels)


def paper(size, colour, seed, unevenness=3):
    """The sheet: its tint with gentle unevenness of a few levels, as light
    falls off across a scanner's glass."""
    from PIL import Image
    rng = random.Random(seed)
    coarse = Image.new("RGB", (9, 12))
    coarse.putdata([tuple(max(0, min(255, c + d)) for c in colour) for d in
                    (rng.randint(-unevenness, unevenness) for _ in range(9 * 12))])
    return coarse.resize(size, Image.BICUBIC)
