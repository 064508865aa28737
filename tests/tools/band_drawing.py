"""What the checks of a show's band against an independent drawing share: a font at
the size for the band's 24 rows as Pillow's metrics say, the band of a show run in our
emulator, and the stretch of the drawing that a band must be.

    sys.path.insert(0, TOOLS); from band_drawing import band_font, bands, stretch_of

A band or a drawing is a list of columns, each a 24-bit int (bit r: ink in row r).
"""

import os
import subprocess
import sys

from PIL import Image, ImageFont

ROWS, WIDTH, TEXT_COLOUR, BAND_TOP = 24, 640, 250, 280


def fail(reason):
    print(f"FAIL: {reason}")
    sys.exit(1)


def band_font(path):
    """Pillow's font at the largest size whose ascent and descent fit the 24 rows, the
    size, and the baseline (the rows above it), the rows left shared above and below."""
    for size in range(48, 4, -1):
        font = ImageFont.truetype(path, size, layout_engine=ImageFont.Layout.BASIC)
        above, below = font.getmetrics()
        if above + below <= ROWS:
            return font, size, (ROWS - above - below) // 2 + above
    fail(f"{path} fits the band at no size")


def bands(brimshow, show, work, frames):
    """(frame, band) for each of `frames`: the band's text pixels in that frame."""
    for frame in frames:
        shot = os.path.join(work, f"frame{frame}.png")
        ran = subprocess.run([brimshow, "run", "--screenshot-frame", str(frame), "--screenshot", shot,
                              "--frames", str(frame + 1), show], capture_output=True, text=True)
        if ran.returncode != 0:
            fail(f"run failed: {ran.stderr.strip()}")
        screen = Image.open(shot)
        pal = screen.getpalette()
        text_rgb = tuple(pal[3 * TEXT_COLOUR:3 * TEXT_COLOUR + 3])
        px = screen.load()
        yield frame, [sum(1 << r for r in range(ROWS)
                          if tuple(pal[3 * px[x, BAND_TOP + r]:3 * px[x, BAND_TOP + r] + 3]) == text_rgb)
                      for x in range(WIDTH)]


def stretch_of(reference, band, what):
    """Where in `reference` the band stands, the one place; else fails, saying how close
    the best place came."""
    if not any(band):
        fail(f"{what}: the band shows no text")
    found = [p for p in range(len(reference) - WIDTH) if reference[p:p + WIDTH] == band]
    if len(found) != 1:
        best = max(range(len(reference) - WIDTH),
                   key=lambda p: sum(a == b for a, b in zip(reference[p:p + WIDTH], band)))
        same = sum(a == b for a, b in zip(reference[best:best + WIDTH], band))
        fail(f"{what}: the band is no stretch of the drawing ({same} of {WIDTH} columns agree at best, "
             f"{best} pixels in)")
    return found[0]
