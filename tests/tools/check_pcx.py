#!/usr/bin/python3
"""Checks a PCX file from `brimshow picture --encode` against the PNG it came from,
through decoders that are not ours.

    /usr/bin/python3 tests/tools/check_pcx.py [--credits] FILE.pcx FILE.png

- Pillow must read the PCX as a 640 x 480 palette image with exactly the PNG's pixels
  and palette. Its decoder expands the stream row by row and refuses a run that spills
  into the next row; it finds the palette only behind a 0Ch marker 769 bytes from the end.
- netpbm's pcxtoppm must turn it into the PNG's colours pixel for pixel. It insists on
  the marker in the byte right after the last row.
- The file's own layout is read here as well: the header fields, the stream's runs
  (counts 1 to 63, none crossing a row, the last ending on the marker) and the palette.
- With --credits, the properties of the show's own picture: rows 263 to 372 colour 0,
  entry 0 black, entry 250 pure green, colour 255 unused, some colours of C0h or more
  in use.

Exits 0 when all is well, 1 on the first difference (with a message saying where),
2 on wrong usage.
"""

import struct
import subprocess
import sys

from PIL import Image

WIDTH, HEIGHT = 640, 480
HEADER_SIZE = 128
PALETTE_SIZE = 768


class Mismatch(Exception):
    pass


def where(index):
    return f"pixel ({index % WIDTH}, {index // WIDTH})"


def png_picture(path):
    image = Image.open(path)
    if image.mode != "P" or image.size != (WIDTH, HEIGHT):
        raise Mismatch(f"{path}: expected a {WIDTH} x {HEIGHT} palette image, found mode {image.mode} "
                       f"size {image.size}")
    palette = bytes(image.getpalette() or [])
    return image.tobytes(), palette + bytes(PALETTE_SIZE - len(palette))


def check_layout(pcx_path, data, pixels, palette):
    """Header, runs and palette, read straight from the bytes."""
    expected_header = {
        0: ("manufacturer", "B", 0x0A), 1: ("version", "B", 5), 2: ("encoding", "B", 1),
        3: ("bits per pixel", "B", 8), 4: ("x min", "<H", 0), 6: ("y min", "<H", 0),
        8: ("x max", "<H", WIDTH - 1), 10: ("y max", "<H", HEIGHT - 1),
        12: ("horizontal dpi", "<H", 72), 14: ("vertical dpi", "<H", 72), 64: ("reserved", "B", 0),
        65: ("planes", "B", 1), 66: ("bytes per line", "<H", WIDTH), 68: ("palette type", "<H", 1),
        70: ("horizontal screen size", "<H", 0), 72: ("vertical screen size", "<H", 0),
    }
    if len(data) < HEADER_SIZE + 1 + PALETTE_SIZE:
        raise Mismatch(f"{pcx_path}: only {len(data)} bytes")
    for offset, (name, form, value) in expected_header.items():
        found = struct.unpack_from(form, data, offset)[0]
        if found != value:
            raise Mismatch(f"{pcx_path}: header byte {offset}, {name}: {found}, expected {value}")
    for offset in list(range(16, 64)) + list(range(74, HEADER_SIZE)):
        if data[offset]:
            raise Mismatch(f"{pcx_path}: header byte {offset} is {data[offset]:#04x}, expected 0")

    marker = len(data) - PALETTE_SIZE - 1
    at, n = HEADER_SIZE, 0
    while n < WIDTH * HEIGHT:
        if at >= marker:
            raise Mismatch(f"{pcx_path}: the stream reaches the marker at byte {marker} after only {n} pixels")
        byte = data[at]
        at += 1
        count, colour = 1, byte
        if byte >= 0xC0:
            count, colour = byte & 0x3F, data[at]
            at += 1
            if count == 0:
                raise Mismatch(f"{pcx_path}: byte {at - 2} is the run byte C0h, a run of no pixels")
        if n % WIDTH + count > WIDTH:
            raise Mismatch(f"{pcx_path}: the run at byte {at - 2} from {where(n)} crosses into the next row")
        for i in range(n, n + count):
            if pixels[i] != colour:
                raise Mismatch(f"{pcx_path}: stream byte {at - 1} gives {where(i)} colour {colour}, "
                               f"the PNG has {pixels[i]}")
        n += count
    if at != marker:
        raise Mismatch(f"{pcx_path}: the stream ends at byte {at}, but the marker is at byte {marker}")
    if data[marker] != 0x0C:
        raise Mismatch(f"{pcx_path}: byte {marker} is {data[marker]:#04x}, not the palette marker 0Ch")
    if data[marker + 1:] != palette:
        entry = next(i for i in range(256) if data[marker + 1 + 3 * i:marker + 4 + 3 * i] != palette[3 * i:3 * i + 3])
        raise Mismatch(f"{pcx_path}: palette entry {entry} differs from the PNG's")


def check_pillow(pcx_path, pixels, palette):
    try:
        image = Image.open(pcx_path)
        image.load()
    except (OSError, ValueError) as error:
        raise Mismatch(f"{pcx_path}: Pillow cannot read it: {error}") from error
    if image.mode != "P" or image.size != (WIDTH, HEIGHT):
        raise Mismatch(f"{pcx_path}: Pillow reads mode {image.mode} size {image.size}, "
                       f"expected a {WIDTH} x {HEIGHT} palette image (is the marker in place?)")
    decoded = image.tobytes()
    if decoded != pixels:
        i = next(i for i in range(len(pixels)) if decoded[i] != pixels[i])
        raise Mismatch(f"{pcx_path}: Pillow decodes {where(i)} as colour {decoded[i]}, the PNG has {pixels[i]}")
    found = bytes(image.getpalette())
    found += bytes(PALETTE_SIZE - len(found))
    if found != palette:
        entry = next(i for i in range(256) if found[3 * i:3 * i + 3] != palette[3 * i:3 * i + 3])
        raise Mismatch(f"{pcx_path}: Pillow reads palette entry {entry} as {tuple(found[3 * entry:3 * entry + 3])}, "
                       f"the PNG has {tuple(palette[3 * entry:3 * entry + 3])}")


def check_pcxtoppm(pcx_path, pixels, palette):
    run = subprocess.run(["pcxtoppm", pcx_path], capture_output=True)
    if run.returncode != 0:
        raise Mismatch(f"{pcx_path}: pcxtoppm fails: {run.stderr.decode(errors='replace').strip()}")
    ppm = run.stdout
    fields, at = [], 0
    while len(fields) < 4:  # "P6", width, height, maximum value, each after white space
        while ppm[at:at + 1].isspace():
            at += 1
        start = at
        while not ppm[at:at + 1].isspace():
            at += 1
        fields.append(ppm[start:at])
    at += 1
    if fields != [b"P6", str(WIDTH).encode(), str(HEIGHT).encode(), b"255"]:
        raise Mismatch(f"{pcx_path}: pcxtoppm writes an unexpected header {fields}")
    rgb = ppm[at:]
    if len(rgb) != WIDTH * HEIGHT * 3:
        raise Mismatch(f"{pcx_path}: pcxtoppm writes {len(rgb)} colour bytes, expected {WIDTH * HEIGHT * 3}")
    for i, colour in enumerate(pixels):
        if rgb[3 * i:3 * i + 3] != palette[3 * colour:3 * colour + 3]:
            raise Mismatch(f"{pcx_path}: pcxtoppm shows {where(i)} as {tuple(rgb[3 * i:3 * i + 3])}, "
                           f"the PNG's colour {colour} is {tuple(palette[3 * colour:3 * colour + 3])}")


def check_credits(png_path, pixels, palette):
    for y in range(263, 373):
        row = pixels[y * WIDTH:(y + 1) * WIDTH]
        if row.count(0) != WIDTH:
            x = next(x for x in range(WIDTH) if row[x])
            raise Mismatch(f"{png_path}: pixel ({x}, {y}) has colour {row[x]}; rows 263 to 372 must be colour 0")
    if palette[0:3] != bytes((0, 0, 0)):
        raise Mismatch(f"{png_path}: palette entry 0 is {tuple(palette[0:3])}, not black")
    if palette[750:753] != bytes((0, 255, 0)):
        raise Mismatch(f"{png_path}: palette entry 250 is {tuple(palette[750:753])}, not (0, 255, 0)")
    if 255 in pixels:
        raise Mismatch(f"{png_path}: {where(pixels.index(255))} has colour 255, which the picture must not use")
    if not any(colour >= 0xC0 for colour in set(pixels)):
        raise Mismatch(f"{png_path}: no pixel has a colour of C0h or more, so the run-only colours go untested")


def main(argv):
    args = argv[1:]
    credits = "--credits" in args
    args = [a for a in args if a != "--credits"]
    if len(args) != 2 or any(a.startswith("-") for a in args):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    pcx_path, png_path = args
    try:
        pixels, palette = png_picture(png_path)
        with open(pcx_path, "rb") as f:
            data = f.read()
        check_layout(pcx_path, data, pixels, palette)
        check_pillow(pcx_path, pixels, palette)
        check_pcxtoppm(pcx_path, pixels, palette)
        if credits:
            check_credits(png_path, pixels, palette)
    except (Mismatch, OSError) as error:
        print(f"check_pcx: {error}", file=sys.stderr)
        return 1
    stream = len(data) - HEADER_SIZE - 1 - PALETTE_SIZE
    print(f"check_pcx: {pcx_path} matches {png_path} (Pillow, pcxtoppm; stream {stream} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
