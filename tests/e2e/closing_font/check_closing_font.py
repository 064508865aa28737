#!/usr/bin/python3
"""A made show's closing screen reads in code page 866 on a plain VGA: DOSBox.

DOSBox starts, as DOS does, with code page 437 in the VGA's font and no `keyb`. A
show whose closing screen goes beyond ASCII loads the glyphs of code page 866 it
needs into that font after its return to text mode (the closing-font piece). We run
the show to the end of its text, hold its closing screen with PAUSE and take DOSBox's
picture of it, drawn from the emulated VGA's font. Every cell of the screen that
holds a character from 80h up must be that character's glyph in Debian's console
font (FullCyrSlav-VGA16, which brimshow takes them from), read here by our own few
lines of PSF and Python's code page 866; with --closing-font none (made by us here)
the same cells must differ, drawn in code page 437.

usage: check_closing_font.py --brimshow BRIMSHOW --closing FILE --picture FILE
                             [--font FONT.psf.gz] [--keep DIR]

Exit code 0, or 1 with a one-line reason. Stdlib and Pillow: Debian's python3.
"""

import argparse
import gzip
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import run_dosbox  # noqa: E402
from run_dosbox import Failure, log  # noqa: E402

CONSOLE_FONT = "/usr/share/consolefonts/FullCyrSlav-VGA16.psf.gz"


def psf_glyphs(path):
    """code point -> 16 rows, from a PSF 1 or 2 font with its Unicode table."""
    with gzip.open(path) as f:
        b = f.read()
    if b[:2] == b"\x36\x04":
        count, height, start, version2 = (512 if b[2] & 1 else 256), b[3], 4, False
    else:
        _, _, start, flags, count, size, height, width = struct.unpack_from("<8I", b, 0)
        version2 = True
    glyphs = [b[start + g * height:start + (g + 1) * height] for g in range(count)]
    table, at, by_char = b[start + count * height:], 0, {}
    for g in range(count):
        while at < len(table):
            if version2:
                if table[at] == 0xFF:
                    at += 1
                    break
                if table[at] == 0xFE:   # sequences: not a single character
                    while table[at] != 0xFF:
                        at += 1
                    continue
                n = 1 if table[at] < 0x80 else 2 if table[at] < 0xE0 else 3 if table[at] < 0xF0 else 4
                by_char.setdefault(table[at:at + n].decode("utf-8"), glyphs[g])
                at += n
            else:
                cp = struct.unpack_from("<H", table, at)[0]
                at += 2
                if cp == 0xFFFF:
                    break
                by_char.setdefault(chr(cp), glyphs[g])
    return by_char


def closing_of(args, work, name, extra):
    """A show made with the closing screen given, and the text screen our emulator ends it with."""
    com = os.path.join(work, name)
    made = subprocess.run([args.brimshow, "make", "--picture", args.picture, "--text", args.text, "--closing",
                           args.closing, "--pace", "free", *extra, "-o", com], capture_output=True, text=True)
    if made.returncode != 0:
        raise Failure(f"make failed: {made.stderr.strip()}")
    dump = os.path.join(work, name + ".dat")
    ran = subprocess.run([args.brimshow, "run", "--key", "poll:1=01", "--text-dump", dump, com],
                         capture_output=True, text=True)
    if ran.returncode != 0:
        raise Failure(f"run failed: {ran.stderr.strip()}")
    with open(dump, "rb") as f:
        return com, f.read()


def screen_in_dosbox(com, work):
    drive, captures = os.path.join(work, "c"), os.path.join(work, "captures")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(drive)
    os.makedirs(captures)
    shutil.copy(com, os.path.join(drive, "SHOW.COM"))
    conf = os.path.join(work, "dosbox.conf")
    run_dosbox.write_dosbox_conf(conf, drive, captures, [])
    with open(conf) as f:
        text = f.read().replace("BRIMSHOW.COM\nTEXTDUMP.COM SCREEN.DAT\nexit", "SHOW.COM -tH\npause\nexit")
    with open(conf, "w") as f:
        f.write(text)
    xvfb, display = run_dosbox.start_xvfb(work, 10)
    dosbox = None
    try:
        with open(os.path.join(work, "dosbox.log"), "w") as log_file:
            dosbox = run_dosbox.start_process(["dosbox", "-conf", conf], log_file,
                                              env=dict(os.environ, DISPLAY=display))
        window = run_dosbox.find_window(display, dosbox, 10)
        run_dosbox.wait_for_show_mode(display, window, dosbox, 30)
        if run_dosbox.wait_for_show_end(display, window, dosbox, 120) is None:
            raise Failure("the show did not end")
        deadline = time.monotonic() + 10
        while True:
            _, image = run_dosbox.request_capture(display, window, captures, dosbox)
            if image.size == (640, 400) or time.monotonic() > deadline:
                return image
            time.sleep(0.2)
    finally:
        run_dosbox.stop_process(dosbox)
        run_dosbox.stop_process(xvfb)


def cells_beyond_ascii(dump, image, glyphs):
    """How many cells from 80h up DOSBox draws as the console font's glyph, of how many."""
    rgb = image.convert("RGB").load()
    same = total = 0
    for cell in range(80 * 25):
        code = dump[2 * cell]
        if code < 0x80:
            continue
        total += 1
        row, column = divmod(cell, 80)
        glyph = glyphs[bytes([code]).decode("cp866")]
        shown = [sum(0x80 >> x for x in range(8) if rgb[column * 8 + x, row * 16 + y] != (0, 0, 0)) for y in range(16)]
        same += shown == list(glyph)
    return same, total


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--brimshow", required=True)
    parser.add_argument("--closing", required=True, help="a closing screen beyond ASCII")
    parser.add_argument("--picture", required=True)
    parser.add_argument("--text", required=True)
    parser.add_argument("--font", default=CONSOLE_FONT, help="the console font the glyphs come from")
    parser.add_argument("--keep", metavar="DIR")
    args = parser.parse_args(argv)
    work = args.keep or tempfile.mkdtemp(prefix="closing-font-")
    os.makedirs(work, exist_ok=True)
    try:
        glyphs = psf_glyphs(args.font)
        for name, extra, loaded in (("LOADS.COM", [], True), ("PLAIN.COM", ["--closing-font", "none"], False)):
            com, dump = closing_of(args, work, name, extra)
            image = screen_in_dosbox(com, os.path.join(work, name + ".dosbox"))
            if image.size != (640, 400):
                raise Failure(f"{name}: DOSBox's picture is {image.size[0]} x {image.size[1]}, not the text screen")
            same, total = cells_beyond_ascii(dump, image, glyphs)
            if total == 0:
                raise Failure("the closing screen has no character beyond ASCII")
            log(f"{name}: {same} of {total} cells beyond ASCII drawn as code page 866's glyphs")
            if loaded and same != total:
                raise Failure(f"{name}: {total - same} of {total} cells beyond ASCII are not code page 866's glyphs")
            if not loaded and same == total:
                raise Failure(f"{name}: without its glyphs too the screen shows code page 866: the check tells nothing")
    except Failure as error:
        log(f"FAIL: {error}")
        return 1
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
