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
import zlib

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


def claimed_huge(jpeg):
    """Files of a few bytes whose headers claim millions of pixels."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    def png(width, height):
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(bytes(100))) + chunk(b"IEND", b""))
    frame = jpeg.index(b"\xff\xc0")
    def sof(width, height):
        return jpeg[:frame + 5] + struct.pack(">HH", height, width) + jpeg[frame + 9:]
    def gif(width, height):
        return (b"GIF89a" + struct.pack("<HHBBB", width, height, 0, 0, 0) +
                b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x08\x03\x00\x01\x02\x00\x3b")
    def bmp(width, height):
        header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, 0, 2835, 2835, 0, 0)
        return b"BM" + struct.pack("<IHHI", 54 + 16, 0, 0, 54) + header + bytes(16)
    return {
        "huge.png": png(7000, 7000),
        "huge_past.png": png(30000, 30000),
        "huge.jpg": sof(7000, 7000),
        "huge_past.jpg": sof(65000, 65000),
        "huge.gif": gif(4000, 4000),
        "huge.bmp": bmp(7000, 7000),
        "huge.hdr": b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2500 +X 20000\n",
    }


def wad_lumps(path):
    """The lumps of a WAD by name, or none when there is no such file."""
    if not os.path.exists(path):
        return {}
    with open(path, "rb") as f:
        data = f.read()
    count, directory = struct.unpack_from("<ii", data, 4)
    lumps = {}
    for i in range(count):
        offset, size, name = struct.unpack_from("<ii8s", data, directory + 16 * i)
        lumps[name.rstrip(b"\0").decode("latin-1")] = data[offset:offset + size]
    return lumps


def music_seeds():
    """Small MIDI files of our own and Freedoom's shortest tracks, its bank raw and in a
    WAD, and streams of OPL2 writes with a tune behind them."""
    def vlq(v):
        out = [v & 0x7F]
        v >>= 7
        while v:
            out.insert(0, 0x80 | (v & 0x7F))
            v >>= 7
        return bytes(out)

    def track(events):
        body = b"".join(vlq(delta) + bytes(event) for delta, event in events) + b"\x00\xff\x2f\x00"
        return b"MTrk" + struct.pack(">I", len(body)) + body

    def midi(format_, division, tracks):
        return b"MThd" + struct.pack(">IHHH", 6, format_, len(tracks), division) + b"".join(tracks)

    conductor = track([(0, [0xFF, 0x51, 3, 0x07, 0xA1, 0x20]), (0, [0xFF, 0x58, 4, 3, 2, 24, 8])])
    notes = track([(0, [0xC0, 19]), (0, [0x90, 60, 100]), (96, [64, 90]), (0, [0xF0, 2, 0x7E, 0xF7]),
                   (0, [0xE0, 0, 0x50]), (96, [0x80, 60, 0]), (0, [0xB0, 64, 127]), (48, [0x90, 64, 0]),
                   (0, [0x99, 36, 120]), (48, [0x89, 36, 0]), (0, [0xB0, 64, 0])])
    midi_seeds = {"ours_type1.mid": midi(1, 96, [conductor, notes]), "ours_type0.mid": midi(0, 96, [notes]),
                  "smpte.mid": midi(0, 0xE728, [notes])}
    freedoom = wad_lumps("/usr/share/games/doom/freedoom2.wad")
    for lump in ("D_READ_M", "D_DEAD2"):
        if lump in freedoom:
            midi_seeds[lump + ".mid"] = freedoom[lump]
    bank_seeds = {}
    if "GENMIDI" in freedoom:
        genmidi = freedoom["GENMIDI"]
        bank_seeds["genmidi.op2"] = genmidi
        bank_seeds["bank.wad"] = b"PWAD" + struct.pack("<ii", 1, 12 + len(genmidi)) + genmidi + \
            struct.pack("<ii8s", 12, len(genmidi), b"GENMIDI")
    # Writes: ticks to wait (in the high nibble), register, value. An instrument on
    # voice 0, a note on and off, the rhythm mode, a level, a voice's pitch alone.
    writes = [(0, 0x01, 0x20), (0, 0x20, 0x21), (0, 0x23, 0x21), (0, 0x40, 0x10), (0, 0x43, 0x00),
              (0, 0x60, 0xF2), (0, 0x63, 0xF2), (0, 0x80, 0x44), (0, 0x83, 0x44), (0, 0xC0, 0x08),
              (0, 0xA0, 0x57), (0, 0xB0, 0x31), (0x30, 0xB0, 0x11), (0x10, 0xBD, 0x30), (0x10, 0x43, 0x20),
              (0x20, 0xA3, 0x81), (0x10, 0xB3, 0x32)]
    stream = b"".join(bytes(w) for w in writes)
    tune = bytes([0x4B, 0x21, 1, 1, 1]) + bytes([0x21, 0x10, 0x21, 0, 0xF2, 0xF2, 0x44, 0x44, 0, 0, 8]) + \
        bytes([0x57, 0x11]) + bytes([0x20, 0, 0x90, 0, 0x20, 0x80, 0x10, 0x70])
    tune_seeds = {"stream_and_tune": stream + SEPARATOR + tune, "stream": stream}
    return midi_seeds, bank_seeds, tune_seeds


def main(source, out):
    assets = os.path.join(source, "assets")
    fixtures = os.path.join(source, "tests", "fixtures")
    sys.path.insert(0, fixtures)
    import make_fixtures

    def read(*path):
        with open(os.path.join(*path), "rb") as f:
            return f.read()

    shutil.rmtree(out, ignore_errors=True)
    seeds = {name: {} for name in ("picture", "png_pcx", "font", "scroll_text", "closing", "make", "midi", "bank",
                                   "tune")}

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
    pictures["progressive.jpg"] = encoded(small_rgb, "JPEG", quality=80, progressive=True)
    # The kinds stb_image reads beside ours, which make refuses: Netpbm, TGA, Radiance
    # HDR, PSD and PIC, by their first bytes.
    pictures["small.ppm"] = encoded(small_rgb, "PPM")
    pictures["small.pgm"] = encoded(small_rgb.convert("L"), "PPM")
    pictures["small.tga"] = encoded(small_rgb, "TGA")
    pictures["small.hdr"] = b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 2\n" + bytes([128, 64, 32, 129] * 4)
    pictures["header.psd"] = b"8BPS\0\1" + bytes(6) + struct.pack(">HIIHH", 3, 2, 2, 8, 3) + bytes(16)
    pictures["header.pic"] = b"\x53\x80\xf6\x34" + bytes(100)
    # Every format cut short: inside its header, halfway through its pixels, one byte
    # before its end; a JPEG also cut and closed by an end marker, a PNG without IEND.
    for name in list(pictures):
        whole = pictures[name]
        pictures["cut_header_" + name] = whole[:20]
        pictures["cut_half_" + name] = whole[:len(whole) // 2]
        pictures["cut_last_" + name] = whole[:-1]
        if name.endswith(".jpg"):
            pictures["cut_closed_" + name] = whole[:len(whole) // 2] + b"\xff\xd9"
        if name.endswith(".png"):
            pictures["no_iend_" + name] = whole[:-12]
    # Headers that claim far more pixels than their files hold, within the limits and
    # past them.
    pictures.update(claimed_huge(pictures["small.jpg"]))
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
    # With music: one of our MIDI files, and Freedoom's track where the package is there.
    for name, midi in music_seeds()[0].items():
        if name in ("ours_type1.mid", "D_READ_M.mid"):
            seeds["make"]["music_" + name] = b"\x00" + pictures["small.jpg"] + SEPARATOR + text + SEPARATOR * 3 + \
                b"SHOW.COM" + SEPARATOR + midi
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
    seeds["midi"], seeds["bank"], seeds["tune"] = music_seeds()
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
