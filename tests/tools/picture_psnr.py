#!/usr/bin/python3
"""Checks a show's carried picture against the photo it was made from.

The photo is 640 x 480 as viewers show it (its EXIF orientation applied), so make
takes it at its size and Pillow's decoding of it is the reference; the picture is
taken as the screen shows it, six bits a component. The PSNR over every row outside
the band (rows 280 to 303) must reach FLOOR dB.

usage: picture_psnr.py CARRIED.png PHOTO FLOOR
"""

import math
import os
import sys

from PIL import Image, ImageOps

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from contract import BAND_ROWS, BAND_TOP_ROW, SCREEN_HEIGHT, SCREEN_WIDTH  # noqa: E402

BAND = range(BAND_TOP_ROW, BAND_TOP_ROW + BAND_ROWS)


def main(carried_path, photo_path, floor):
    carried = Image.open(carried_path)
    palette = carried.getpalette()
    shown = [(c >> 2) << 2 | (c >> 2) >> 4 for c in palette]
    indices = carried.load()
    photo = ImageOps.exif_transpose(Image.open(photo_path)).convert("RGB")
    if photo.size != (SCREEN_WIDTH, SCREEN_HEIGHT):
        sys.exit(f"{photo_path}: the photo is {photo.size}, not {SCREEN_WIDTH} x {SCREEN_HEIGHT} as shown")
    reference = photo.load()
    squares = samples = 0
    for y in range(SCREEN_HEIGHT):
        if y in BAND:
            continue
        for x in range(SCREEN_WIDTH):
            i = indices[x, y] * 3
            for k, value in enumerate(reference[x, y]):
                squares += (value - shown[i + k]) ** 2
            samples += 3
    psnr = 10 * math.log10(255 * 255 * samples / squares) if squares else math.inf
    print(f"{photo_path}: {psnr:.2f} dB outside the band (floor {floor} dB)")
    if psnr < floor:
        sys.exit(f"{carried_path}: {psnr:.2f} dB against {photo_path}, below the floor of {floor} dB")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], float(sys.argv[3]))
