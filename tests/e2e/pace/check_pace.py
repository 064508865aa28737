#!/usr/bin/python3
"""A made show keeps its pace on a real DOS engine: DOSBox, DOSBox-X, the page's
DOSBox or QEMU.

The show's core table says its pace (pixels a tick, 8.8) and its clock's rate; the
text is its glyphs laid side by side, which we read from the show itself (its
font's directory and its text). While it scrolls we take the screen several times
and find, in each, how far into the text the band's left edge stands, by matching
the band's text-coloured pixels against the text's columns. The pixels moved per
second of the engine's time must be the pace within 5%, at -tX times the pace when
the tail gives -tX.

The screens are taken once one has shown the text in the band: until then the
show may still be decoding its picture, for as long as a busy machine makes it
take.

The engine's time: for DOSBox, DOSBox-X and the page's DOSBox, which run their
machine in step with the wall clock, when we asked for each screenshot; for QEMU, which we stop for each, the
BIOS's own tick at 0040:006Ch, 18.2 Hz whatever the show set the timer to, since
the show's clock passes the BIOS its share.

With --ink COLOUR, for a show whose text changes colour by a code, the same screens
are checked for their colours instead of the pace: in each, found where it stands in
the text by the band's pixels of any colour but the band's own, every glyph must be
drawn in its ink, those before the first colour code in the text's colour (entry
250) and those after it in COLOUR (a second --ink for the code naming a second
colour, and so on); and one screen at least must show glyphs of both. The inks are
plain colours (no gradient, no cycle), and the text begins in its own.

usage: check_pace.py --engine dosbox|dosbox-x|page-dosbox|qemu [--machine M] [--device D]
                     [--tail "-t2"] [--ink #RRGGBB ...] [--node NODE]
                     [--session engine_session.js] [--boot BOOT.BIN]
                     [--textdump TEXTDUMP.COM] [--keep DIR] SHOW.COM

Exit code 0, or 1 with a one-line reason. Stdlib and Pillow: Debian's python3.
"""

import argparse
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import types

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "qemu"))
import run_dosbox  # noqa: E402
from run_dosbox import Failure, log  # noqa: E402

WIDTH, HEIGHT, BAND_ROWS, TEXT_COLOUR, BACKGROUND_COLOUR = 640, 480, 24, 250, 0
TEXT_CODE_INK = 0x08   # the glyphs after it in ink N: the code, then N
BIOS_HZ = 1193182 / 65536
SHOTS, SHOT_INTERVAL = 5, 0.8   # seconds
TEXT_WAIT = 60   # seconds for the text to come once the show's mode is set
TOLERANCE = 0.05
DRAWING = 48   # columns: a glyph's two cells, the most a half-drawn frame leaves behind
PAGE_CYCLES = 54000  # the page's default machine, the 486DX2-66, at one cycle an instruction


# ---- The show, as it carries itself ------------------------------------------------

class Show:
    """The core table and the text's columns of a core show (show/contract.h), with
    the ink each column is drawn in (0, the text's own, until an ink code)."""

    def __init__(self, path, any_ink=False):
        # any_ink: the band's text is its pixels of any colour but the band's own,
        # rather than those of the text's colour.
        self.any_ink = any_ink
        with open(path, "rb") as f:
            b = f.read()
        if b[0x49:0x4D] != b"CORE":
            raise Failure(f"{path}: not a show of the core image")
        self.band_row, self.pace, self.divisor = struct.unpack_from("<HHH", b, 0x4F)
        if self.pace == 0 or self.divisor == 0:
            raise Failure(f"{path}: a show without a clock has no pace to keep")
        picture, palette, font, text, _ = struct.unpack_from("<5I", b, 0x35)
        self.text_rgb6 = tuple(c >> 2 for c in b[palette - 0x100 + 3 * TEXT_COLOUR:][:3])
        self.paper_rgb6 = tuple(c >> 2 for c in b[palette - 0x100 + 3 * BACKGROUND_COLOUR:][:3])
        self.columns, self.inks = [], []
        ink = 0
        at = text - 0x100
        while b[at] != 0x24:
            code = b[at]
            if code < 0x30:
                if code == TEXT_CODE_INK:
                    ink = b[at + 1]
                at += 1 + code // 8
                continue
            bitmap, width = struct.unpack_from("<HB", b, font - 0x100 + 3 * (code - 0x30))
            row_bytes = (width + 7) // 8
            for x in range(width):
                self.columns.append(sum(1 << r for r in range(24)
                                        if b[bitmap - 0x100 + r * row_bytes + x // 8] & (0x80 >> (x % 8))))
                self.inks.append(ink)
            at += 1
        self.index = {}
        for p in range(len(self.columns) - WIDTH + 1):
            self.index.setdefault(tuple(self.columns[p:p + 64]), []).append(p)

    def pixels_a_second(self, multiple):
        return self.pace * multiple / 256 * 1193182 / self.divisor

    def band(self, rgb_image):
        """The band's columns in this screen: bit r of each for a pixel of the text's
        colour in its row r (with any_ink, of any colour but the band's)."""
        rows = self.band_colours(rgb_image)
        if self.any_ink:
            return [sum(1 << r for r in range(BAND_ROWS) if rows[r][x] != self.paper_rgb6) for x in range(WIDTH)]
        return [sum(1 << r for r in range(BAND_ROWS) if rows[r][x] == self.text_rgb6) for x in range(WIDTH)]

    def band_colours(self, rgb_image):
        """The band's pixels in this screen, six-bit colours row by row."""
        px = rgb_image.convert("RGB").load()
        return [[tuple(c >> 2 for c in px[x, self.band_row + r]) for x in range(WIDTH)] for r in range(BAND_ROWS)]

    def check_inks(self, rgb_image, p, inks6, what):
        """Checks the colours of a screen whose band stands at p in the text: each pixel
        of a glyph in its ink's colour, inks6[ink]. A column whose shape is not the
        text's there is the stretch of a half-drawn frame (position allows one) and
        is left out. Returns the glyph pixels seen in each ink."""
        rows = self.band_colours(rgb_image)
        band = self.band(rgb_image)
        seen = [0] * len(inks6)
        wrong = []
        for x in range(WIDTH):
            column, ink = self.columns[p + x], self.inks[p + x]
            if band[x] != column:
                continue
            for r in range(BAND_ROWS):
                if column >> r & 1:
                    if rows[r][x] == inks6[ink]:
                        seen[ink] += 1
                    else:
                        wrong.append((x, r, ink))
        if wrong:
            x, r, ink = wrong[0]
            inks = sorted({i for _, _, i in wrong})
            raise Failure(f"{what}: {run_dosbox.count(len(wrong), 'pixel')} of glyphs in ink "
                          f"{', '.join(map(str, inks))} are another colour, the first at ({x}, "
                          f"{self.band_row + r}) in text column {p + x}: "
                          f"{tuple(c << 2 for c in rows[r][x])}, not ink {ink}'s "
                          f"{tuple(c << 2 for c in inks6[ink])}")
        return seen

    def position(self, rgb_image, what):
        """How far into the text the band's left edge stands in this screen."""
        band = self.band(rgb_image)
        if not any(band):
            return None
        found = [p for p in self.index.get(tuple(band[:64]), []) if self.columns[p:p + WIDTH] == band]
        if not found:
            # The show draws into the screen we see, and the engine may take it while a
            # frame is half drawn: the stretch the show was drawing still holds some of
            # the frame before. Such a screen stands where the rest of the band puts it.
            found = [p for p in range(len(self.columns) - WIDTH + 1) if self.drawing_at(band, p)]
        if len(found) != 1:
            raise Failure(f"{what}: the band matches the text at {len(found)} places")
        return found[0]

    def drawing_at(self, band, p):
        """Whether the band is the text at p but within one stretch of DRAWING columns."""
        first = last = None
        for x, (got, text) in enumerate(zip(band, self.columns[p:p + WIDTH])):
            if got != text:
                if first is None:
                    first = x
                elif x - first >= DRAWING:
                    return False
                last = x
        return last is not None


def multiple_of(tail):
    at = tail.find("-t")
    digit = tail[at + 2:at + 3] if at >= 0 else ""
    return {"<": 12, "H": 24}.get(digit, int(digit) if digit.isdigit() and digit != "0" else 1)


# ---- Taking the screens: (time in seconds, picture) -----------------------------------

def on_dosbox(args, show, work):
    drive, captures = os.path.join(work, "c"), os.path.join(work, "captures")
    os.makedirs(drive)
    os.makedirs(captures)
    shutil.copy(args.com, os.path.join(drive, "BRIMSHOW.COM"))
    conf = os.path.join(work, "dosbox.conf")
    run_dosbox.write_dosbox_conf(conf, drive, captures, args.tail.split())
    xvfb, display = run_dosbox.start_xvfb(work, 10)
    dosbox = None
    shots = []
    try:
        with open(os.path.join(work, "dosbox.log"), "w") as log_file:
            dosbox = run_dosbox.start_process(["dosbox", "-conf", conf], log_file,
                                              env=dict(os.environ, DISPLAY=display))
        window = run_dosbox.find_window(display, dosbox, 10)
        run_dosbox.wait_for_show_mode(display, window, dosbox, 30)
        deadline = time.monotonic() + TEXT_WAIT
        while len(shots) < SHOTS:
            asked = time.monotonic()
            _, image = run_dosbox.request_capture(display, window, captures, dosbox)
            if shots or any(show.band(image)):
                shots.append((asked, image))
                time.sleep(max(0.0, asked + SHOT_INTERVAL - time.monotonic()))
            elif asked > deadline:
                raise Failure(f"no text in the band within {TEXT_WAIT} s of the show's mode")
    finally:
        run_dosbox.stop_process(dosbox)
        run_dosbox.stop_process(xvfb)
    return shots


def on_wasm(args, show, work):
    """DOSBox-X, or the page's DOSBox at the page's cycles for its default machine,
    both WebAssembly builds of the npm package emulators, under Node."""
    if args.engine == "dosbox-x":
        engine, settings = "dosbox-x", [f"machine={args.machine}", "memsize=16", "[cpu]", "cycles=max"]
    else:
        engine, settings = "dosbox", ["machine=svga_s3", "memsize=16", "[cpu]", "core=auto",
                                      f"cycles=fixed {PAGE_CYCLES}"]
    conf = "\n".join(["[sdl]", "autolock=false", "[dosbox]", *settings, "[autoexec]", "@echo off", "mount c .",
                      "c:", " ".join(["BRIMSHOW.COM", *args.tail.split()]), "TEXTDUMP.COM SCREEN.DAT", ""])
    out = os.path.join(work, "out")
    os.makedirs(out)
    job = {"engine": engine, "conf": conf, "out": out, "wait_for": "SCREEN.DAT", "wait_bytes": 4002,
           "files": {"BRIMSHOW.COM": os.path.abspath(args.com), "TEXTDUMP.COM": os.path.abspath(args.textdump)},
           "band": {"top": show.band_row, "rows": BAND_ROWS, "colour": [c << 2 for c in show.text_rgb6]},
           "shots": SHOTS, "shot_interval": SHOT_INTERVAL, "esc": {"hold": 20}, "timeout": 120}
    with open(os.path.join(work, "job.json"), "w") as f:
        json.dump(job, f)
    result = subprocess.run([args.node, os.path.abspath(args.session), os.path.join(work, "job.json")],
                            capture_output=True, text=True, timeout=180)
    if result.returncode != 0:
        raise Failure(f"the {engine} session failed: {result.stderr.strip()[-300:]}")
    with open(os.path.join(out, "session.json")) as f:
        session = json.load(f)
    shots = []
    for shot in session.get("shots", []):
        with open(os.path.join(out, shot["name"]), "rb") as f:
            shots.append((shot["at"], Image.frombytes("RGBA", (WIDTH, HEIGHT), f.read())))
    return shots


def on_qemu(args, show, work):
    import run_qemu
    from boot_disk import boot_disk, command_tail
    disk = os.path.join(work, "disk.img")
    with open(args.boot, "rb") as f, open(args.com, "rb") as g:
        image = boot_disk(f.read(), g.read(), command_tail(args.tail.split()))
    with open(disk, "wb") as f:
        f.write(image)
    qemu = run_qemu.start_qemu(types.SimpleNamespace(qemu=args.qemu, machine=args.machine, device=args.device),
                               work, disk, False)
    shots = []
    try:
        deadline = time.monotonic() + 90
        qmp = run_qemu.Qmp(os.path.join(work, "qmp.sock"), deadline)
        qmp.execute("cont")
        screen = os.path.join(work, "screen.ppm")
        while True:
            run_qemu.check_running(qemu, qmp, "before the show's mode")
            qmp.execute("screendump", filename=screen)
            if Image.open(screen).size == (WIDTH, HEIGHT):
                break
            if time.monotonic() > deadline:
                raise Failure("the show did not switch to 640 x 480")
            time.sleep(0.1)
        text_deadline = time.monotonic() + TEXT_WAIT
        while not any(show.band(Image.open(screen))):
            run_qemu.check_running(qemu, qmp, "before the text")
            if time.monotonic() > text_deadline:
                raise Failure(f"no text in the band within {TEXT_WAIT} s of the show's mode")
            time.sleep(0.1)
            qmp.execute("screendump", filename=screen)
        for i in range(SHOTS):
            qmp.execute("stop")
            ticks = struct.unpack("<I", qmp.memory(0x46C, 4, os.path.join(work, "tick.bin")))[0]
            path = os.path.join(work, f"shot-{i}.ppm")
            qmp.execute("screendump", filename=path)
            shots.append((ticks / BIOS_HZ, Image.open(path).convert("RGB")))
            qmp.execute("cont")
            time.sleep(SHOT_INTERVAL)
    finally:
        run_dosbox.stop_process(qemu)
    return shots


def colour6(text):
    if len(text) != 7 or text[0] != "#":
        raise argparse.ArgumentTypeError(f"{text!r} is not a colour #RRGGBB")
    try:
        return tuple(int(text[i:i + 2], 16) >> 2 for i in (1, 3, 5))
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a colour #RRGGBB")


def check_colours(show, shots, codes6):
    """Every screen with text shows each glyph in its ink; one at least shows glyphs
    of the text's own colour and of a code's side by side.

    A screen that stands nowhere in the text is left out, said in the log: taken
    while the show drew a frame, it holds the new frame left of where the drawing
    had got and the one before right of it, which DOSBox's first screens split far
    wider than the two cells position allows. The colours of those that stand
    somewhere tell whether each glyph has its ink."""
    inks6 = [show.text_rgb6] + codes6
    if max(show.inks) >= len(inks6):
        raise Failure(f"the text's codes name {max(show.inks)} inks beside its own colour; "
                      f"--ink gives {len(codes6)}")
    both = 0
    for at, image in shots:
        what = f"the screen at {at - shots[0][0]:.2f} s"
        try:
            p = show.position(image, what)
        except Failure as error:
            log(f"left out: {error}")
            continue
        if p is None:
            continue
        seen = show.check_inks(image, p, inks6, what)
        log(f"{what}: the band at text column {p}, glyph pixels by ink: "
            + ", ".join(f"{n} in {tuple(c << 2 for c in inks6[i])}" for i, n in enumerate(seen)))
        both += seen[0] > 0 and any(seen[1:])
    if not both:
        raise Failure(f"no screen showed glyphs of the text's own colour beside a code's "
                      f"(of {run_dosbox.count(len(shots), 'screen')})")
    log(f"{run_dosbox.count(both, 'screen')} with both colours, every glyph in its ink")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--engine", required=True, choices=["dosbox", "dosbox-x", "page-dosbox", "qemu"])
    parser.add_argument("--machine", help="DOSBox-X's machine (svga_s3) or QEMU's (pc)")
    parser.add_argument("--device", default="VGA", help="QEMU's display device")
    parser.add_argument("--tail", default="", help="the show's command tail, e.g. -t2")
    parser.add_argument("--ink", type=colour6, action="append", metavar="#RRGGBB",
                        help="the colour a code in the text names, once for each ink in the order "
                             "of the text: check the screens' colours, glyph by glyph, instead of "
                             "the pace")
    parser.add_argument("--node", default="node")
    parser.add_argument("--session", help="host/web/engine_session.js, for DOSBox-X and the page's DOSBox")
    parser.add_argument("--textdump", help="TEXTDUMP.COM, for DOSBox-X and the page's DOSBox")
    parser.add_argument("--boot", help="the QEMU tests' boot sector, BOOT.BIN")
    parser.add_argument("--qemu", default="qemu-system-i386")
    parser.add_argument("--keep", metavar="DIR", help="keep the working folder here")
    parser.add_argument("com", metavar="SHOW.COM")
    args = parser.parse_args(argv)
    args.machine = args.machine or {"dosbox-x": "svga_s3", "qemu": "pc"}.get(args.engine)
    work = args.keep or tempfile.mkdtemp(prefix="pace-")
    if args.keep:
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
    try:
        show = Show(args.com, any_ink=bool(args.ink))
        expected = show.pixels_a_second(multiple_of(args.tail))
        take = {"dosbox": on_dosbox, "dosbox-x": on_wasm, "page-dosbox": on_wasm, "qemu": on_qemu}[args.engine]
        shots = take(args, show, work)
        if args.ink:
            check_colours(show, shots, args.ink)
            return 0
        points = []
        for at, image in shots:
            p = show.position(image, f"the screen at {at:.2f} s")
            if p is not None:
                points.append((at, p))
        if len(points) < 3:
            raise Failure(f"only {len(points)} screens showed text; a pace needs three")
        # The slope of position over time, by least squares.
        n = len(points)
        mt = sum(t for t, _ in points) / n
        mp = sum(p for _, p in points) / n
        slope = sum((t - mt) * (p - mp) for t, p in points) / sum((t - mt) ** 2 for t, _ in points)
        log("  ".join(f"{t - points[0][0]:.2f} s: {p} px" for t, p in points))
        log(f"{args.engine}: {slope:.1f} pixels a second, the show's pace {expected:.1f} "
            f"({100 * (slope / expected - 1):+.1f}%)")
        if abs(slope / expected - 1) > TOLERANCE:
            raise Failure(f"the text moved {slope:.1f} pixels a second, not {expected:.1f} within 5%")
    except Failure as error:
        log(f"FAIL: {error}")
        return 1
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
