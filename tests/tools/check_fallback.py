#!/usr/bin/python3
"""Emoji and signs a font lacks, drawn from Symbola, equal FreeType's drawing of them.

usage: check_fallback.py BRIMSHOW SYMBOLA.ttf DEJAVU_SANS.ttf WORK

Two shows, frames as they come (so that frames follow one another by the step alone),
each run in our emulator and its band taken in a few frames; each band must be a
stretch of a drawing made independently, pixel for pixel:
- our own font, whose cells say nothing of a baseline: a text of emoji and signs
  alone, each in a cell of 24 columns, its ink centred, standing on the row under our
  capitals (row 23), moved up just as far as keeps its ink in the 24 rows;
- DejaVu Sans with emoji it lacks: the text laid out as check_proportional.py lays it
  out (Pillow's glyphs and advances, FreeType's kerning), each emoji Symbola's glyph
  at its advance (as Pillow gives it) on DejaVu Sans's baseline, kerned with nothing.
Each font is drawn at the largest size whose ascent and descent fit the band's 24
rows, as Pillow's own metrics say, in monochrome; Symbola's glyphs are FreeType's
bitmaps, through its Python bindings.

Exit code 0, or 1 with a one-line reason. Debian's python3 with Pillow and freetype.
"""

import os
import subprocess
import sys

import freetype
from PIL import Image, ImageDraw

from band_drawing import ROWS, WIDTH, band_font, bands, fail, stretch_of

CELL_TEXT = "❤ 🎂🎉 ★☀ → ✓♪ 😀👍🌹 ☎ ⚽"
LAID_TEXT = "Happy 🎂 birthday 🎉, Anna! 🌹 To 👍"
HOUSE_BASELINE = 23  # our own capitals end on row 22
PADDING = 28 * 24    # the blank cells of a show of the plain image before its text


def ink_of(path, size, c):
    """The glyph's ink as FreeType renders it (python3-freetype), monochrome: its
    columns (24-bit ints from its top row), its rows, its top above the baseline and
    its first column right of the pen. Pillow sets a few glyphs a row off FreeType's
    bitmap_top (check_proportional.py says which), so the glyphs are FreeType's own."""
    face = freetype.Face(path)
    face.set_pixel_sizes(0, size)
    face.load_char(c, freetype.FT_LOAD_RENDER | freetype.FT_LOAD_TARGET_MONO | freetype.FT_LOAD_MONOCHROME)
    bitmap = face.glyph.bitmap
    on = [[bitmap.buffer[y * bitmap.pitch + x // 8] >> (7 - x % 8) & 1 for x in range(bitmap.width)]
          for y in range(bitmap.rows)]
    xs = [x for x in range(bitmap.width) if any(row[x] for row in on)]
    ys = [y for y in range(bitmap.rows) if any(on[y])]
    if not xs:
        fail(f"FreeType draws nothing for {c!r}")
    columns = [sum(1 << (y - ys[0]) for y in ys if on[y][x]) for x in range(xs[0], xs[-1] + 1)]
    return columns, ys[-1] - ys[0] + 1, face.glyph.bitmap_top - ys[0], face.glyph.bitmap_left + xs[0]


def place(strip, x, columns, rows, top_row):
    """Ink into the strip at column x, its first row at top_row, kept in the 24 rows."""
    top_row = max(0, min(top_row, ROWS - rows))
    for i, column in enumerate(columns):
        strip[x + i] |= column << top_row


def cells_drawing(symbola):
    _, size, _ = band_font(symbola)
    strip = [0] * (PADDING + 24 * len(CELL_TEXT) + WIDTH)
    for i, c in enumerate(CELL_TEXT):
        if c != " ":
            columns, rows, top, _ = ink_of(symbola, size, c)
            place(strip, PADDING + 24 * i + (24 - len(columns)) // 2, columns, rows, HOUSE_BASELINE - top)
    return strip


def laid_drawing(symbola, dejavu):
    text_font, size, baseline = band_font(dejavu)
    emoji_font, emoji_size, _ = band_font(symbola)
    face = freetype.Face(dejavu)
    face.set_pixel_sizes(0, size)
    strip = [0] * (48 + 40 * len(LAID_TEXT) + WIDTH + 100)
    image = Image.new("1", (len(strip), ROWS), 0)
    draw = ImageDraw.Draw(image)
    pen, previous = 48.0, None
    for c in LAID_TEXT:
        if face.get_char_index(ord(c)) == 0:
            columns, rows, top, left = ink_of(symbola, emoji_size, c)
            place(strip, int(round(pen)) + left, columns, rows, baseline - top)
            pen += emoji_font.getlength(c, mode="1")
            previous = None
            continue
        if previous is not None:
            pen += face.get_kerning(previous, c, freetype.FT_KERNING_DEFAULT).x / 64
        draw.text((pen, baseline), c, font=text_font, fill=1, anchor="ls")
        pen += text_font.getlength(c, mode="1")
        previous = c
    px = image.load()
    return [strip[x] | sum(1 << r for r in range(ROWS) if px[x, r]) for x in range(len(strip))]


def check(name, brimshow, work, text, font_args, reference, frames):
    text_path, picture, show = (os.path.join(work, n) for n in (f"{name}.txt", "black.png", f"{name}.COM"))
    with open(text_path, "w", encoding="utf-8") as f:
        f.write(text)
    Image.new("RGB", (640, 480), (0, 0, 40)).save(picture)
    made = subprocess.run([brimshow, "make", "--picture", picture, "--text", text_path, *font_args,
                           "--pace", "free", "-o", show], capture_output=True, text=True)
    if made.returncode != 0:
        fail(f"{name}: make failed: {made.stderr.strip()}")
    if "drawn from Symbola" not in made.stdout:
        fail(f"{name}: make did not say that it drew from Symbola")
    return [stretch_of(reference, band, f"{name}, frame {frame}") for frame, band in bands(brimshow, show, work, frames)]


def main(brimshow, symbola, dejavu, work):
    os.makedirs(work, exist_ok=True)
    cells = check("cells", brimshow, work, CELL_TEXT, [], cells_drawing(symbola), (700, 900))
    laid = check("laid", brimshow, work, LAID_TEXT, ["--font", dejavu], laid_drawing(symbola, dejavu), (600, 900))
    print(f"Symbola's glyphs in the band equal FreeType's drawing of them, pixel for pixel: in our own font's cells "
          f"({', '.join(map(str, cells))} pixels in) and among DejaVu Sans at its widths "
          f"({', '.join(map(str, laid))} pixels in)")


if __name__ == "__main__":
    if len(sys.argv) != 5:
        print(__doc__.split("\n\n")[1])
        sys.exit(2)
    main(*sys.argv[1:])
