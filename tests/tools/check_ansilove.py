#!/usr/bin/env python3
"""A colour closing screen against Debian's ansilove, cell by cell.

usage: check_ansilove.py BRIMSHOW PICTURE WORKDIR ART.ans...

For each art, `brimshow make` lays down a show with it as the closing screen, our
emulator runs the show to its end and dumps the text screen (characters and
attributes, as at B800h), and ansilove renders the same file in code page 866 (with
iCE colours where its SAUCE record asks for them). Our text screen is then drawn with
ansilove's own glyphs and colours, read off a render of every character in every
colour, and the two pictures must agree cell for cell over the art's rows; below it
our screen must be blank, and the cursor must stand on the row below the art (the
last row when it fills the screen). A cell that differs is named with its place, the
character and attribute we hold, and the pixels that differ.
"""
import os
import subprocess
import sys

from PIL import Image

CELL_W, CELL_H = 8, 16
COLUMNS, ROWS = 80, 25
# Bytes that ansilove, as the art's reader, takes as controls: they never stand in a cell.
CONTROLS = {0x09, 0x0A, 0x0D, 0x1A, 0x1B}


def render(ansilove, art, out, ice):
    command = [ansilove, "-q", "-f", "cp866", "-b", "8", "-o", out, art]
    if ice:
        command.insert(1, "-i")
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return Image.open(out).convert("RGB")


def calibrate(ansilove, work):
    """ansilove's glyphs (bit masks, 16 rows of 8) and its 16 colours."""
    art = bytearray()
    for b in range(256):
        if b in CONTROLS:
            continue
        art += b"\x1b[%d;%dH" % (b // 32 * 2 + 1, b % 32 * 2 + 1) + bytes([b])
    # A full block in each colour, on row 20: the colours as ansilove draws them.
    for k in range(16):
        art += b"\x1b[%d;%dH\x1b[0;%s3%dm\xdb" % (20, k + 1, b"1;" if k >= 8 else b"", "04261537"[k % 8].encode()[0] - 48)
    path = os.path.join(work, "calibration.ans")
    with open(path, "wb") as f:
        f.write(bytes(art))
    image = render(ansilove, path, os.path.join(work, "calibration.png"), False)
    glyphs = {}
    for b in range(256):
        if b in CONTROLS:
            continue
        x0, y0 = b % 32 * 2 * CELL_W, b // 32 * 2 * CELL_H
        glyphs[b] = [[image.getpixel((x0 + x, y0 + y)) != (0, 0, 0) for x in range(CELL_W)] for y in range(CELL_H)]
    palette = [image.getpixel((k * CELL_W + 2, 19 * CELL_H + 8)) for k in range(16)]
    return glyphs, palette


def sauce_ice(data):
    return len(data) >= 128 and data[-128:-123] == b"SAUCE" and data[-128 + 94] == 1 and bool(data[-128 + 105] & 1)


def check(brimshow, picture, work, art, font):
    glyphs, palette = font
    name = os.path.basename(art)
    show = os.path.join(work, "SHOW.COM")
    text = os.path.join(work, "text.txt")
    with open(text, "w") as f:
        f.write("A\n")
    subprocess.run([brimshow, "make", "--picture", picture, "--text", text, "--closing", art, "-o", show],
                   check=True, stdout=subprocess.DEVNULL)
    dump = os.path.join(work, "screen.dump")
    subprocess.run([brimshow, "run", "--text-dump", dump, show], check=True, stdout=subprocess.DEVNULL)
    with open(dump, "rb") as f:
        screen = f.read()
    with open(art, "rb") as f:
        data = f.read()
    ice = sauce_ice(data)
    reference = render(os.environ.get("ANSILOVE", "ansilove"), art, os.path.join(work, "ansilove.png"), ice)
    rows = reference.size[1] // CELL_H
    problems = []
    for r in range(ROWS):
        for c in range(COLUMNS):
            ch, attribute = screen[2 * (r * COLUMNS + c)], screen[2 * (r * COLUMNS + c) + 1]
            if r >= rows:
                if (ch, attribute) != (0x20, 0x07):
                    problems.append("%s: row %d column %d below the art holds %02Xh in %02Xh" % (name, r, c, ch, attribute))
                continue
            foreground = palette[attribute & 15]
            background = palette[attribute >> 4 & (15 if ice else 7)]
            glyph = glyphs.get(ch)
            if glyph is None:
                problems.append("%s: row %d column %d holds the control byte %02Xh" % (name, r, c, ch))
                continue
            wrong = 0
            for y in range(CELL_H):
                for x in range(CELL_W):
                    ours = foreground if glyph[y][x] else background
                    if reference.getpixel((c * CELL_W + x, r * CELL_H + y)) != ours:
                        wrong += 1
            if wrong:
                problems.append("%s: row %d column %d: %02Xh in attribute %02Xh differs from ansilove's cell in %d "
                                "pixels" % (name, r, c, ch, attribute, wrong))
    cursor = (screen[4000], screen[4001])
    if cursor != (min(rows, ROWS - 1), 0):
        problems.append("%s: the cursor stands at row %d column %d, not below the art's %d rows" %
                        (name, cursor[0], cursor[1], rows))
    print("%s: %d rows, %s, %d cells compared" % (name, rows, "iCE colours" if ice else "blink", rows * COLUMNS))
    return problems


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    brimshow, picture, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    font = calibrate(os.environ.get("ANSILOVE", "ansilove"), work)
    problems = []
    for art in sys.argv[4:]:
        problems += check(brimshow, picture, work, art, font)
    for p in problems[:40]:
        print(p)
    if len(problems) > 40:
        print("... and %d more" % (len(problems) - 40))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
