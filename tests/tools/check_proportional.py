#!/usr/bin/python3
"""A show's band in a TrueType font equals the same text drawn by Pillow.

usage: check_proportional.py BRIMSHOW FONT.ttf WORK

We make a show of a text in FONT (frames as they come, so that the frames follow one
another by the step alone), run it in our emulator and take the screen in the middle
of the text. The reference is drawn independently: Pillow renders each character of
the text in monochrome at the font's size for the 24 rows of the band (the largest
whose ascent and descent fit them, as Pillow's own metrics say) on one baseline,
the pen moved by each glyph's advance as Pillow gives it and by the font's kerning
between two glyphs as FreeType gives it (python3-freetype; Pillow's own basic layout
applies only a 64th of it). The band must be a stretch of that drawing pixel for
pixel.

Exit code 0, or 1 with a one-line reason. Debian's python3 with Pillow and freetype.
"""

import os
import subprocess
import sys

import freetype
from PIL import Image, ImageDraw

from band_drawing import WIDTH, ROWS, band_font, bands, fail, stretch_of

# Pairs that DejaVu Sans kerns (AV, To, Ty, Wa, LT, P.), small letters, Cyrillic, signs.
# Not "б": at 20 pixels per em its monochrome bitmap is a row shorter than its hinted
# outline, and Pillow sets it by the outline's top, a row above where FreeType's own
# bitmap_top (and the show) put it; every other letter of both alphabets Pillow sets
# where FreeType says.
TEXT = "AVATAR To Tyrol: Wa, LT P. 7,50 - Happy birthday, Anna! Съешь же ещё этих мягких французских"


def drawn(font_path):
    """The text as Pillow draws it: 24 rows, one column list of 24-bit ints."""
    font, size, baseline = band_font(font_path)
    face = freetype.Face(font_path)
    face.set_pixel_sizes(0, size)
    width = int(sum(font.getlength(c, mode="1") for c in TEXT)) + 48 + WIDTH + 100
    image = Image.new("1", (width, ROWS), 0)
    draw = ImageDraw.Draw(image)
    pen, previous = 48.0, None
    for c in TEXT:
        if previous is not None:
            pen += face.get_kerning(previous, c, freetype.FT_KERNING_DEFAULT).x / 64
        draw.text((pen, baseline), c, font=font, fill=1, anchor="ls")
        pen += font.getlength(c, mode="1")
        previous = c
    pixels = image.load()
    return [sum(1 << r for r in range(ROWS) if pixels[x, r]) for x in range(width)], size


def main(brimshow, font_path, work):
    os.makedirs(work, exist_ok=True)
    text_path, picture, show = (os.path.join(work, n) for n in ("text.txt", "black.png", "TTF.COM"))
    with open(text_path, "w", encoding="utf-8") as f:
        f.write(TEXT)
    Image.new("RGB", (640, 480), (0, 0, 40)).save(picture)
    made = subprocess.run([brimshow, "make", "--picture", picture, "--text", text_path, "--font", font_path,
                           "--pace", "free", "-o", show], capture_output=True, text=True)
    if made.returncode != 0:
        fail(f"make failed: {made.stderr.strip()}")
    reference, size = drawn(font_path)
    screens = [stretch_of(reference, band, f"frame {frame}") for frame, band in bands(brimshow, show, work,
                                                                                        (700, 1100, 1500))]
    print(f"the band equals Pillow's drawing at {size} pixels per em, pixel for pixel, "
          f"{len(screens)} frames ({', '.join(str(p) for p in screens)} pixels in)")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__.split("\n\n")[1])
        sys.exit(2)
    main(*sys.argv[1:])
