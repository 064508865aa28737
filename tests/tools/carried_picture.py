#!/usr/bin/python3
"""Writes the picture that a show carries as an indexed PNG, decoded by Pillow.

The show's header holds a table of 32-bit offsets at byte 35h of the file: the
picture, its palette, the font, the scroll text and the closing text. The picture
is a whole PCX file and the last thing in the .COM. Decoding it with Pillow rather
than with our own decoder gives the binary tests a reference for video memory that
our code did not compute.

usage: carried_picture.py SHOW.COM OUT.png
"""

import io
import os
import struct
import sys

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from contract import ASSET_TABLE_OFFSET, IMAGE_ORIGIN, SCREEN_HEIGHT, SCREEN_WIDTH  # noqa: E402


def main(com_path, png_path):
    with open(com_path, "rb") as f:
        com = f.read()
    picture = struct.unpack_from("<I", com, ASSET_TABLE_OFFSET - IMAGE_ORIGIN)[0] - IMAGE_ORIGIN
    image = Image.open(io.BytesIO(com[picture:]))
    if image.size != (SCREEN_WIDTH, SCREEN_HEIGHT) or image.mode != "P":
        sys.exit(f"{com_path}: the carried picture is {image.size} in mode {image.mode}")
    image.load()
    image.save(png_path)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
