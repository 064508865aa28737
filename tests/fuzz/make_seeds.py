#!/usr/bin/python3
"""Makes the fuzzers' seed corpora from our assets and the test fixtures.

usage: make_seeds.py SOURCE_DIR OUT_DIR

One folder a fuzzer, each input in the form its harness reads (fuzz_input.h): the
closing screen's template and pieces, and make's flags, picture, text, closing
screen and font, parted by the separator. Pillow only, so run it with Debian's
/usr/bin/python3.
"""

import io
import os
import shutil
import struct
import sys
import tempfile

from PIL import Image

SEPARATOR = b"\0\xffSPLIT\xff\0"


def top_down_bmp(data):
    """The same 24-bit BMP with its rows stored from the top down, as a negative height says."""
    data = bytearray(data)
    width, height = struct.unpack_from("<ii", data, 18)
    offset = struct.unpack_from("<I", data, 10)[0]
    stride = (width * 3 + 3) // 4 * 4
    rows = [bytes(data[offset + i * stride:offset + (i + 1) * stride]) for i in range(height)]
    struct.pack_into("<i", data, 22, -height)
    data[offset:offset + stride * height] = b"".join(reversed(rows))
    return bytes(data)


def main(source, out):
    assets = os.path.join(source, "assets")
    fixtures = os.path.join(source, "tests", "fixtures")
    sys.path.insert(0, fixtures)
    import make_fixtures

    def read(*path):
        with open(os.path.join(*path), "rb") as f:
            return f.read()

    shutil.rmtree(out, ignore_errors=True)
    seeds = {name: {} for name in ("picture", "png_pcx", "font", "scroll_text", "closing", "make")}

    credits = Image.open(os.path.join(assets, "credits.png"))
    with tempfile.TemporaryDirectory() as work:
        make_fixtures.plain(os.path.join(work, "plain.png"))
        make_fixtures.photo(os.path.join(work, "photo.jpg"))
        plain, photo = read(work, "plain.png"), read(work, "photo.jpg")

    def encoded(image, kind, **options):
        buffer = io.BytesIO()
        image.save(buffer, kind, **options)
        return buffer.getvalue()

    small = credits.resize((80, 60))
    small_rgb = Image.open(io.BytesIO(photo)).resize((64, 48))
    pictures = {
        "credits.png": read(assets, "credits.png"),
        "plain.png": plain,
        "photo.jpg": photo,
        "small.png": encoded(small, "PNG"),
        "small_rgba.png": encoded(small_rgb.convert("RGBA"), "PNG"),
        "small.jpg": encoded(small_rgb, "JPEG", quality=80),
        "small.bmp": encoded(small_rgb, "BMP"),
        "small.gif": encoded(small, "GIF"),
        "interlaced.png": encoded(small, "PNG", optimize=False),
    }
    pictures["small.webp"] = encoded(small_rgb, "WEBP", quality=80)
    pictures["lossless.webp"] = encoded(small, "WEBP", lossless=True)
    pictures["top_down.bmp"] = top_down_bmp(encoded(small_rgb, "BMP"))
    # Animations, of which make takes the first frame.
    frames = [small_rgb, small_rgb.rotate(90), small_rgb.rotate(180)]
    for kind in ("GIF", "WEBP"):
        pictures["animated." + kind.lower()] = encoded(frames[0], kind, save_all=True, append_images=frames[1:],
                                                       duration=100, loop=0)
    # Every format cut short: inside its header, and halfway through its pixels.
    for name in list(pictures):
        whole = pictures[name]
        pictures["cut_header_" + name] = whole[:20]
        pictures["cut_half_" + name] = whole[:len(whole) // 2]
    seeds["picture"] = pictures
    seeds["png_pcx"] = {
        "credits.png": pictures["credits.png"],
        "plain.png": plain,
        "small.png": pictures["small.png"],
        "credits.pcx": encoded(credits, "PCX"),
    }
    seeds["font"] = {"font.txt": read(assets, "font.txt")}
    seeds["scroll_text"] = {"scroll_text.txt": read(assets, "scroll_text.txt"), "mixed.txt": read(fixtures, "mixed.txt")}
    seeds["closing"] = {
        "ours": read(assets, "closing_screen.txt") + SEPARATOR + read(assets, "maker.txt"),
        "closing.txt": read(fixtures, "closing.txt"),
    }
    text, closing, font = read(fixtures, "mixed.txt"), read(fixtures, "closing.txt"), read(assets, "font.txt")
    seeds["make"] = {
        "photo": b"\x00" + pictures["small.jpg"] + SEPARATOR + text,
        "indexed": b"\x21" + plain + SEPARATOR + text + SEPARATOR + closing,
        "gif_font": b"\x86" + pictures["small.gif"] + SEPARATOR + text + SEPARATOR + closing + SEPARATOR + font,
        # Names the neutral closing screen cannot tell to type: a device's, a "$".
        "device_name": b"\x00" + pictures["small.jpg"] + SEPARATOR + text + SEPARATOR * 3 + b"CON.COM",
        "dollar_name": b"\x00" + pictures["small.jpg"] + SEPARATOR + text + SEPARATOR * 3 + b"A$B.COM",
    }
    # Small programs for the emulator, each behind the byte that picks the machine:
    # the VBE calls the show makes, a store into window A, a text screen write, a HLT,
    # a port, faults.
    seeds["emulator"] = {
        "vbe": b"\x00" + bytes([0xB8, 0x00, 0x4F, 0xBF, 0x00, 0x02, 0xCD, 0x10, 0xB8, 0x01, 0x4F, 0xB9, 0x01, 0x01,
                                 0xCD, 0x10, 0xB8, 0x02, 0x4F, 0xBB, 0x01, 0x01, 0xCD, 0x10, 0xB8, 0x05, 0x4F,
                                 0x31, 0xDB, 0xBA, 0x01, 0x00, 0xCD, 0x10, 0xCD, 0x20]),
        "window": b"\x02" + bytes([0xB8, 0x00, 0xA0, 0x8E, 0xC0, 0x31, 0xFF, 0xB9, 0x00, 0x10, 0xF3, 0xAA, 0xCD, 0x20]),
        "text": b"\x08" + bytes([0xB8, 0x00, 0xB8, 0x8E, 0xC0, 0x26, 0xC7, 0x06, 0x00, 0x00, 0x48, 0x1F, 0xCD, 0x20]),
        "print": b"\x00" + bytes([0xB4, 0x09, 0xBA, 0x07, 0x01, 0xCD, 0x21, 0x48, 0x49, 0x24, 0xCD, 0x20]),
        "halt": b"\x01" + bytes([0x90, 0xF4]),
        "port": b"\x00" + bytes([0xE4, 0x60, 0xE6, 0x61]),
        "fault": b"\x08" + bytes([0x31, 0xC9, 0xF7, 0xF1]),
        # Programs that run past the segment: a NOP in its last byte, a jump to offset
        # 10000h, text memory run as code, and LOCK where it does not belong.
        "past_segment": b"\x00" + bytes([0xC6, 0x06, 0xFF, 0xFF, 0x90, 0xC7, 0x06, 0x00, 0x00, 0xCD, 0x20, 0xE9,
                                          0xF1, 0xFE]),
        "jump_past": b"\x08" + bytes([0x66, 0xE9, 0xFA, 0xFE, 0x00, 0x00]),
        "text_code": b"\x00" + bytes([0xEA, 0x00, 0x00, 0x00, 0xB8]),
        "lock": b"\x00" + bytes([0xF0, 0x89, 0xD8, 0xF0, 0x01, 0x1E, 0x00, 0x02, 0xCD, 0x20]),
    }
    # Single instructions for the interpreter against Unicorn, each behind a starting
    # state in the form fuzz_interpreter.cpp reads.
    def state(registers, segments, ip, flags, wide=False):
        head = bytes([1 if wide else 0])
        head += b"".join(r.to_bytes(4, "little") for r in registers)
        head += b"".join(s.to_bytes(2, "little") for s in segments)
        return head + ip.to_bytes(2, "little") + flags.to_bytes(2, "little")

    registers = [0x12348001, 0x00000010, 0x0000FFFE, 0x00000100, 0x0000FFF0, 0x00000200, 0x00000300, 0x00000400]
    segments = [0x2000, 0x1000, 0x3000, 0x2800, 0x4000, 0x5000]
    start = state(registers, segments, 0x0100, 0x0202)
    seeds["interpreter"] = {
        "add": start + bytes([0x01, 0x40, 0x12]),                 # ADD [BX+SI+12h],AX
        "shift": start + bytes([0x66, 0xC1, 0xE0, 0x11]),         # SHL EAX,17
        "divide": start + bytes([0xF7, 0xF1]),                    # DIV CX
        # MOV AX,[EBX+ECX*4+8]
        "sib": state(registers, segments, 0x0100, 0x0202, True) + bytes([0x67, 0x8B, 0x44, 0x8B, 0x08]),
        "rep": start + bytes([0xF3, 0xA4]),                       # REP MOVSB
        "repe": start + bytes([0x66, 0xF3, 0xA7]),                # REPE CMPSD
        "call": start + bytes([0x9A, 0x00, 0x02, 0x00, 0x10]),    # CALL 1000:0200
        "jcc": start + bytes([0x0F, 0x85, 0x00, 0x01]),           # JNZ near
        "bt": start + bytes([0x0F, 0xAB, 0x07]),                  # BTS [BX],AX
    }
    seeds["page_arguments"] = {
        "speed": SEPARATOR.join([b"BRIMSHOW.COM", b"-t8"]),
        "injection": SEPARATOR.join([b"ECHO.COM", b"-t8\nECHO INJECTED COMMAND RAN\nREM"]),
        "script": SEPARATOR.join([b"</script>.COM", b"</script><script>alert(1)</script>", b'"\\u0022']),
        "long": SEPARATOR.join([b"SHOW.COM", b"x" * 1000]),
        "full": SEPARATOR.join([b"SHOW.COM", b"y" * 125]),
        # DOS's devices, whatever the case and the extension.
        "console": SEPARATOR.join([b"CON.COM", b"-t8"]),
        "printer": SEPARATOR.join([b"lpt1.com", b"-t4"]),
        "clock": SEPARATOR.join([b"Clock$.Com"]),
        "expanded_memory": SEPARATOR.join([b"EMMXXXX0.COM"]),
        "null": SEPARATOR.join([b"nul.txt"]),
    }
    for name, files in seeds.items():
        os.makedirs(os.path.join(out, name))
        for file_name, contents in files.items():
            with open(os.path.join(out, name, file_name), "wb") as f:
                f.write(contents)
    open(os.path.join(out, ".made"), "w").close()


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    main(*sys.argv[1:])
