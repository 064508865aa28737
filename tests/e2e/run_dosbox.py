#!/usr/bin/python3
"""Runs the real BRIMSHOW.COM under DOSBox in a virtual X server and checks it.

One run of DOSBox executes, from its AUTOEXEC, BRIMSHOW.COM and then our helper
TEXTDUMP.COM, which saves the text screen the show left behind to a file. While
the show scrolls we take screenshots with DOSBox's own capture (Ctrl-F5, sent as
a real key through the X server); DOSBox writes them as 8-bit indexed PNGs at
the emulated resolution, so they compare pixel for pixel with the picture.

Modes:
  --end-of-text  the show runs at "-t8" (or the --speed given) until its text has
                 run out;
  --esc          the show runs at the default speed and is ended by holding
                 Esc down in the DOSBox window.

Checks:
  - with --fade-ticks N, for a show that fades in over N ticks of its clock: a
    screenshot taken during the fade shows the DAC at one step k/N of it in the
    picture's entries (the palette the show carries times k/N, or two steps side by
    side where the tick was writing the registers), and video memory the carried
    picture outside the band;
  - a screenshot taken while the text scrolls (640 x 480): with --picture,
    every pixel outside the band (rows 280 to 303) shows the colour of the
    picture's pixel, and the band shows the text colour (palette entry 250)
    and the background colour (entry 0), nothing else, and some text;
  - the closing screen and the cursor, as TEXTDUMP.COM saved them, byte for
    byte equal to the screen our emulator predicts: --expect-text FILE, or
    --brimshow PROGRAM to have `PROGRAM run --text-dump` make it first.

Xvfb and DOSBox always end with this script, also on a failure, a timeout
or a signal. Exit code 0 when every check passes, 1 on a failure (with a
one-line reason at the end), 2 on a usage error.

Stdlib only, plus Pillow, so run it with Debian's /usr/bin/python3.
"""

import argparse
import ctypes
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from contract import ASSET_TABLE_OFFSET, BACKGROUND_COLOUR, BAND_ROWS, BAND_TOP_ROW, IMAGE_ORIGIN, TEXT_COLOUR  # noqa: E402
from contract import SCREEN_HEIGHT as HEIGHT, SCREEN_WIDTH as WIDTH  # noqa: E402
SCREEN_BYTES = 80 * 25 * 2
DUMP_BYTES = SCREEN_BYTES + 2

ESC_HOLD_SECONDS = 1.0        # the show polls the keyboard once per text position
ESC_END_SECONDS = 5.0         # DOSBox must have ended this long after Esc is let go
CAPTURE_INTERVAL = 0.3        # between screenshot attempts
CAPTURE_WAIT_SECONDS = 5.0    # for DOSBox to write one screenshot
MAX_CAPTURES = 40
SHUTDOWN_SECONDS = 3.0


class Failure(Exception):
    """A failed check or a broken run; the message is the one-line reason."""


def log(message):
    print(message, flush=True)


def count(number, noun):
    return f"{number} {noun}" + ("" if number == 1 else "s")


# ---- Processes that must not outlive us --------------------------------------------

PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def _die_with_parent():
    # In the child, before exec: if this script is killed outright (SIGKILL from
    # a test driver's timeout), the kernel ends the child too.
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def start_process(argv, log_file, env=None, pass_fds=()):
    return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log_file,
                            stderr=subprocess.STDOUT, env=env, pass_fds=pass_fds,
                            start_new_session=True, preexec_fn=_die_with_parent)


def stop_process(process):
    """Ends the process and everything in its process group, politely first."""
    if process is None:
        return
    for sig, grace in ((signal.SIGTERM, SHUTDOWN_SECONDS), (signal.SIGKILL, SHUTDOWN_SECONDS)):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            pass
        try:
            process.wait(timeout=grace)
            return
        except subprocess.TimeoutExpired:
            continue


def tail_of(path, lines=15):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-lines:]).rstrip()
    except OSError:
        return "(no log)"


# ---- The X server ---------------------------------------------------------------

def start_xvfb(work, seconds):
    """Starts Xvfb on a display number it picks itself among the free ones.

    -displayfd makes Xvfb choose a free number and write it to the pipe once it
    accepts connections, so we neither guess numbers nor race another server.
    """
    log_path = os.path.join(work, "xvfb.log")
    read_end, write_end = os.pipe()
    with open(log_path, "w") as log_file:
        process = start_process(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp", "-noreset"],
            log_file, pass_fds=(write_end,))
    os.close(write_end)
    text = b""
    deadline = time.monotonic() + seconds
    try:
        while not text.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failure(f"Xvfb did not accept connections within {seconds:.0f} s: "
                              + tail_of(log_path, 3))
            ready, _, _ = select.select([read_end], [], [], left)
            if ready:
                chunk = os.read(read_end, 64)
                if not chunk:
                    raise Failure("Xvfb ended before it was ready: " + tail_of(log_path, 3))
                text += chunk
    except BaseException:
        stop_process(process)
        raise
    finally:
        os.close(read_end)
    return process, ":" + text.decode().strip()


def xdotool(display, *args, check=True):
    result = subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display),
                            stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            timeout=20)
    if check and result.returncode != 0:
        raise Failure(f"xdotool {' '.join(args)} failed: {result.stderr.strip()}")
    return result


# ---- DOSBox -----------------------------------------------------------------------

def write_dosbox_conf(path, drive, captures, program_args):
    # Our own complete configuration, so that no user setting counts. Devices
    # the show does not use are switched off; they only slow DOSBox down or
    # look for hardware (sound, MIDI) that a test machine lacks.
    autoexec = "\n".join([
        "@echo off",
        f'mount c "{drive}"',
        "c:",
        " ".join(["BRIMSHOW.COM", *program_args]),
        "TEXTDUMP.COM SCREEN.DAT",
        "exit",
    ])
    conf = f"""\
[sdl]
fullscreen=false
output=surface
autolock=false
usescancodes=false
waitonerror=false

[dosbox]
machine=svga_s3
captures={captures}
memsize=16

[render]
frameskip=0
aspect=false
scaler=none

[cpu]
core=dynamic
cputype=auto
cycles=max

[mixer]
nosound=true

[midi]
mpu401=none
mididevice=none

[sblaster]
sbtype=none

[gus]
gus=false

[speaker]
pcspeaker=false
tandy=off
disney=false

[joystick]
joysticktype=none

[serial]
serial1=disabled
serial2=disabled

[ipx]
ipx=false

[autoexec]
{autoexec}
"""
    with open(path, "w") as f:
        f.write(conf)


def find_window(display, dosbox, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if dosbox.poll() is not None:
            raise Failure(f"DOSBox ended (exit code {dosbox.returncode}) before its window appeared")
        result = xdotool(display, "search", "--onlyvisible", "--name", "^DOSBox", check=False)
        windows = result.stdout.split()
        if windows:
            return windows[0]
        time.sleep(0.1)
    raise Failure(f"no DOSBox window appeared within {seconds:.0f} s")


def window_size(display, window):
    """The window's size, which with scaler=none is the emulated resolution."""
    result = xdotool(display, "getwindowgeometry", "--shell", window, check=False)
    fields = dict(line.split("=", 1) for line in result.stdout.split() if "=" in line)
    try:
        return int(fields["WIDTH"]), int(fields["HEIGHT"])
    except (KeyError, ValueError):
        return None


def watch_show_mode(display, window, dosbox, seconds, shown):
    """Looks at the window until it shows 640 x 480 (`shown`) or has left it (DOSBox
    ending counts as leaving), for at most `seconds`.

    Returns (after, by): the change came after `after`, when the last look that still
    saw the window as it was began (None when the first look saw the change), and by
    `by`, when the look that saw it ended. On a busy machine a look takes a while;
    the two bound the moment however long. None when the time ran out.
    """
    deadline = time.monotonic() + max(0.0, seconds)
    after = None
    while True:
        began = time.monotonic()
        if shown and dosbox.poll() is not None:
            raise Failure(f"DOSBox ended (exit code {dosbox.returncode}) before the show "
                          f"switched to {WIDTH} x {HEIGHT}")
        ended = not shown and dosbox.poll() is not None
        if ended or (window_size(display, window) == (WIDTH, HEIGHT)) == shown:
            return after, time.monotonic()
        after = began
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.02)


def wait_for_show_mode(display, window, dosbox, seconds):
    """Waits until DOSBox shows 640 x 480, that is until the show has set its mode;
    returns when that came, as watch_show_mode does.

    We take no screenshot before: DOSBox 0.74 aborts (a libpng error on an image
    of width 0) when a capture falls on a mode switch, and one asked for in the
    idle text mode may be written only later, at whatever frame comes next.
    """
    seen = watch_show_mode(display, window, dosbox, seconds, shown=True)
    if seen is None:
        raise Failure(f"the DOSBox window did not switch to {WIDTH} x {HEIGHT} within {seconds:.0f} s")
    return seen


def wait_for_show_end(display, window, dosbox, seconds):
    """The time at which we saw the window leave 640 x 480 or DOSBox end, or None."""
    seen = watch_show_mode(display, window, dosbox, seconds, shown=False)
    return None if seen is None else seen[1]


def focus(display, window):
    # No window manager runs in Xvfb, so we give the window the keyboard focus
    # ourselves; xdotool then sends keys through XTEST, as a keyboard would.
    xdotool(display, "windowfocus", "--sync", window)


# ---- Screenshots ------------------------------------------------------------------

def colours6(palette):
    """The palette as 6-bit components, the DAC's precision, one tuple per entry."""
    palette = list(palette) + [0] * (768 - len(palette))
    return [tuple(c >> 2 for c in palette[3 * i:3 * i + 3]) for i in range(256)]


def load_indexed(path, what):
    try:
        image = Image.open(path)
        image.load()
    except OSError as error:
        raise Failure(f"{what} {path}: cannot read it as a PNG: {error}")
    if image.mode != "P":
        raise Failure(f"{what} {path}: not an indexed PNG (mode {image.mode})")
    return image


def request_capture(display, window, captures, dosbox):
    """Presses Ctrl-F5 and returns the screenshot DOSBox writes, as an image.

    The show changes the band in every frame, so DOSBox writes the file at
    the next frame it draws. We wait for it before anything else: a request
    still pending when the show ends would fall on the switch to text mode.
    """
    before = set(os.listdir(captures))
    focus(display, window)
    xdotool(display, "key", "ctrl+F5")
    deadline = time.monotonic() + CAPTURE_WAIT_SECONDS
    while time.monotonic() < deadline:
        # Whether DOSBox had ended before we look: a screenshot it wrote is then
        # whole, and one it did not write will not come.
        ended = dosbox.poll() is not None
        new = sorted(n for n in set(os.listdir(captures)) - before if n.lower().endswith(".png"))
        if new:
            path = os.path.join(captures, new[0])
            try:
                image = Image.open(path)
                image.load()
                return path, image
            except OSError:
                if ended:
                    raise
        if ended:
            raise Failure(f"DOSBox ended (exit code {dosbox.returncode}) while it was to "
                          f"write a screenshot")
        time.sleep(0.05)
    raise Failure(f"DOSBox wrote no screenshot within {CAPTURE_WAIT_SECONDS:.0f} s of Ctrl-F5")


def band_text_pixels(capture, text6):
    cap6 = colours6(capture.getpalette())
    band = capture.tobytes()[BAND_TOP_ROW * WIDTH:(BAND_TOP_ROW + BAND_ROWS) * WIDTH]
    return sum(band.count(i) for i in range(256) if cap6[i] == text6)


def check_capture(path, capture, picture):
    """Checks a screenshot taken while the text scrolls; returns a summary line."""
    cap6 = colours6(capture.getpalette())
    if picture is not None:
        src6 = colours6(picture.getpalette())
        text6, back6 = src6[TEXT_COLOUR], src6[BACKGROUND_COLOUR]
    else:
        text6, back6 = cap6[TEXT_COLOUR], cap6[BACKGROUND_COLOUR]
    pixels = capture.tobytes()
    band_start, band_end = BAND_TOP_ROW * WIDTH, (BAND_TOP_ROW + BAND_ROWS) * WIDTH

    wrong = []
    if picture is not None:
        # One table for every pair of indices tells whether their colours agree.
        same = [[cap6[c] == src6[s] for c in range(256)] for s in range(256)]
        source = picture.tobytes()
        for offset, (s, c) in enumerate(zip(source, pixels)):
            if not same[s][c] and not band_start <= offset < band_end:
                wrong.append((offset, s, c))
        if wrong:
            lines = [f"  pixel ({o % WIDTH}, {o // WIDTH}): picture index {s} "
                     f"{tuple(v << 2 for v in src6[s])}, screenshot index {c} "
                     f"{tuple(v << 2 for v in cap6[c])}" for o, s, c in wrong[:10]]
            log("\n".join(lines))
            o = wrong[0][0]
            raise Failure(f"{os.path.basename(path)}: {count(len(wrong), 'pixel')} outside the "
                          f"band differ from the picture, the first at ({o % WIDTH}, {o // WIDTH})")

    text_pixels = 0
    for offset in range(band_start, band_end):
        colour = cap6[pixels[offset]]
        if colour == text6:
            text_pixels += 1
        elif colour != back6:
            x, y = offset % WIDTH, offset // WIDTH
            raise Failure(f"{os.path.basename(path)}: band pixel ({x}, {y}) has index "
                          f"{pixels[offset]} {tuple(v << 2 for v in colour)}, neither the text "
                          f"colour nor the background")
    if text_pixels == 0:
        raise Failure(f"{os.path.basename(path)}: the band holds no text")
    checked = "the picture outside the band and " if picture is not None else ""
    return (f"{os.path.basename(path)}: {checked}the band match "
            f"({text_pixels} of {WIDTH * BAND_ROWS} band pixels in the text colour)")


def capture_scrolling(display, window, captures, dosbox, picture, deadline):
    """Takes screenshots until one shows the text scrolling, then checks that one.

    A screenshot before the scroll has begun (text mode, or the picture still
    being decoded with an empty band) or after the band has emptied at the
    end only says we were early or late; we try again.
    """
    text_colour = None
    if picture is not None:
        text_colour = colours6(picture.getpalette())[TEXT_COLOUR]
    attempts = []
    for _ in range(MAX_CAPTURES):
        if time.monotonic() > deadline:
            raise Failure("the whole run's time was up before a screenshot showed the text "
                          "scrolling")
        if window_size(display, window) != (WIDTH, HEIGHT) or dosbox.poll() is not None:
            attempts.append("the show was over")
            break
        path, capture = request_capture(display, window, captures, dosbox)
        if capture.mode != "P":
            raise Failure(f"{os.path.basename(path)}: DOSBox wrote a {capture.mode} screenshot, "
                          f"not an indexed one")
        if capture.size != (WIDTH, HEIGHT):
            attempts.append("%dx%d" % capture.size)
        else:
            colour = text_colour or colours6(capture.getpalette())[TEXT_COLOUR]
            if band_text_pixels(capture, colour):
                return check_capture(path, capture, picture)
            attempts.append("empty band")
        time.sleep(CAPTURE_INTERVAL)
    seen = ", ".join(attempts) or "none"
    raise Failure(f"no screenshot showed the text scrolling (screenshots: {seen})")


def carried_picture(com):
    """The picture a show carries, as its scroller unpacks it: the indices, the palette in
    six-bit components, and the entries it uses outside the band (which no text ink and
    no colour cycle touches)."""
    import io
    import struct
    with open(com, "rb") as f:
        image = f.read()
    at = struct.unpack_from("<I", image, ASSET_TABLE_OFFSET - IMAGE_ORIGIN)[0] - IMAGE_ORIGIN
    picture = Image.open(io.BytesIO(image[at:]))
    source = picture.tobytes()
    band_start, band_end = BAND_TOP_ROW * WIDTH, (BAND_TOP_ROW + BAND_ROWS) * WIDTH
    entries = sorted(set(source[:band_start]) | set(source[band_end:]))
    return source, [c >> 2 for c in picture.getpalette()[:768]], entries


def fade_step(cap6, palette6, entries, ticks):
    """The step of a fade that a screen's colours `cap6` (six-bit, by entry) show in
    `entries` (the picture's: a colour cycle turns the text's on its own ticks), or None:
    every entry the carried palette's at one step k/ticks, or the next step below some
    entry (a tick caught writing the registers)."""
    levels = [k * 256 // ticks for k in range(ticks + 1)]

    def at(entry, k):
        return tuple(c * levels[k] >> 8 for c in palette6[3 * entry:3 * entry + 3])

    for k in range(ticks + 1):
        for newer in (k, k + 1):
            if newer > ticks:
                continue
            split = 0
            while split < len(entries) and at(entries[split], newer) == cap6[entries[split]]:
                split += 1
            if all(at(e, k) == cap6[e] for e in entries[split:]):
                return k if split < len(entries) else newer
    return None


def entry_colours(source, rgb, channels, what):
    """The six-bit colour a true-colour screen shows for each of the picture's entries
    outside the band, where every pixel of an entry must show the same one."""
    band_start, band_end = BAND_TOP_ROW * WIDTH, (BAND_TOP_ROW + BAND_ROWS) * WIDTH
    cap6 = [None] * 256
    for o in list(range(band_start)) + list(range(band_end, WIDTH * HEIGHT)):
        colour = (rgb[channels * o] >> 2, rgb[channels * o + 1] >> 2, rgb[channels * o + 2] >> 2)
        e = source[o]
        if cap6[e] is None:
            cap6[e] = colour
        elif cap6[e] != colour:
            raise Failure(f"{what}: pixel ({o % WIDTH}, {o // WIDTH}) of entry {e} shows "
                          f"{tuple(v << 2 for v in colour)}, another of it "
                          f"{tuple(v << 2 for v in cap6[e])}")
    return cap6


def capture_fading(display, window, captures, dosbox, com, ticks, deadline):
    """Takes screenshots until one falls in the fade-in, and checks it."""
    source, palette6, entries = carried_picture(com)
    band_start, band_end = BAND_TOP_ROW * WIDTH, (BAND_TOP_ROW + BAND_ROWS) * WIDTH
    steps = []
    for _ in range(MAX_CAPTURES):
        if time.monotonic() > deadline or dosbox.poll() is not None:
            break
        path, capture = request_capture(display, window, captures, dosbox)
        if capture.mode != "P" or capture.size != (WIDTH, HEIGHT):
            steps.append("%dx%d" % capture.size)
            continue
        k = fade_step(colours6(capture.getpalette()), palette6, entries, ticks)
        if k is None:
            raise Failure(f"{os.path.basename(path)}: its palette is at no step of the fade's {ticks}")
        steps.append(str(k))
        if 0 < k < ticks:
            pixels = capture.tobytes()
            wrong = sum(1 for o, (a, b) in enumerate(zip(source, pixels))
                        if a != b and not band_start <= o < band_end)
            if wrong:
                raise Failure(f"{os.path.basename(path)}: {count(wrong, 'pixel')} outside the band are not "
                              f"the carried picture's entries")
            return (f"{os.path.basename(path)}: the picture at step {k} of the fade's {ticks} "
                    f"(screenshots at steps {', '.join(steps)})")
        if k == ticks:
            break
        time.sleep(0.1)
    raise Failure(f"no screenshot fell in the fade-in (screenshots at steps: {', '.join(steps) or 'none'})")


# ---- The text screen --------------------------------------------------------------

def screen_lines(dump):
    return [dump[row * 160:(row + 1) * 160:2].decode("cp866") for row in range(25)]


def compare_text(got, expected, got_name, expected_name, engine="DOSBox"):
    if len(expected) != DUMP_BYTES:
        raise Failure(f"{expected_name}: {len(expected)} bytes, not a text dump of {DUMP_BYTES}")
    if len(got) != DUMP_BYTES:
        raise Failure(f"{got_name}: {len(got)} bytes, not a text dump of {DUMP_BYTES}")
    if got == expected:
        return
    for title, dump in (("expected (our emulator)", expected), (engine, got)):
        log(f"{title}, cursor at line {dump[SCREEN_BYTES]}, column {dump[SCREEN_BYTES + 1]}:")
        for number, line in enumerate(screen_lines(dump)):
            log(f"  {number:2}|{line}|")
    cells = [i for i in range(0, SCREEN_BYTES, 2) if got[i:i + 2] != expected[i:i + 2]]
    for i in cells[:40]:
        row, column = divmod(i // 2, 80)
        log(f"  line {row}, column {column}: expected {expected[i]:02X}h attribute "
            f"{expected[i + 1]:02X}h, {engine} {got[i]:02X}h attribute {got[i + 1]:02X}h")
    if len(cells) > 40:
        log(f"  ... and {len(cells) - 40} more cells")
    if cells:
        row, column = divmod(cells[0] // 2, 80)
        raise Failure(f"the closing screen differs from our emulator's in "
                      f"{count(len(cells), 'cell')}, the first at line {row}, column {column}")
    raise Failure(f"the cursor is at line {got[SCREEN_BYTES]}, column {got[SCREEN_BYTES + 1]}; "
                  f"our emulator leaves it at line {expected[SCREEN_BYTES]}, "
                  f"column {expected[SCREEN_BYTES + 1]}")


def expected_from_emulator(brimshow, com, program_args, path):
    # The closing screen does not depend on how the show ended, so Esc at the
    # first poll gives it in a fraction of a second.
    result = subprocess.run([brimshow, "run", "--key", "poll:1=01", "--text-dump", path,
                             com, *program_args],
                            stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            timeout=120)
    if result.returncode != 0:
        raise Failure(f"{brimshow} run failed (exit code {result.returncode}): "
                      + (result.stderr.strip().splitlines() or ["no message"])[-1])
    with open(path, "rb") as f:
        return f.read()


# ---- One run ----------------------------------------------------------------------

def run(args, work, processes):
    started = time.monotonic()
    deadline = started + args.timeout
    program_args = [f"-t{args.speed}"] if args.mode == "end-of-text" else []

    picture = None
    if args.picture:
        picture = load_indexed(args.picture, "--picture")
        if picture.size != (WIDTH, HEIGHT):
            raise Failure(f"--picture {args.picture}: {picture.size[0]} x {picture.size[1]} "
                          f"pixels, not {WIDTH} x {HEIGHT}")
    if args.expect_text:
        with open(args.expect_text, "rb") as f:
            expected = f.read()
        expected_name = args.expect_text
    else:
        expected_name = os.path.join(work, "expected.bin")
        expected = expected_from_emulator(args.brimshow, args.com, program_args, expected_name)

    drive = os.path.join(work, "drive")
    captures = os.path.join(work, "capture")
    home = os.path.join(work, "home")
    for folder in (drive, captures, home):
        os.mkdir(folder)
    shutil.copyfile(args.com, os.path.join(drive, "BRIMSHOW.COM"))
    shutil.copyfile(args.textdump, os.path.join(drive, "TEXTDUMP.COM"))
    conf = os.path.join(work, "dosbox.conf")
    write_dosbox_conf(conf, drive, captures, program_args)

    xvfb, display = start_xvfb(work, 20)
    processes.append(xvfb)
    log(f"Xvfb on display {display}")

    # HOME points into our folder so that DOSBox neither reads nor creates a
    # configuration in the user's home; SDL gets no sound device to look for.
    env = dict(os.environ, DISPLAY=display, HOME=home, SDL_AUDIODRIVER="dummy")
    dosbox_log = os.path.join(work, "dosbox.log")
    with open(dosbox_log, "w") as log_file:
        dosbox = start_process(["dosbox", "-conf", conf], log_file, env=env)
    processes.append(dosbox)
    dosbox_started = time.monotonic()

    window = find_window(display, dosbox, 30)
    log(f"DOSBox window {window} after {time.monotonic() - dosbox_started:.1f} s")
    wait_for_show_mode(display, window, dosbox, 30)
    log(f"show mode {WIDTH} x {HEIGHT} after {time.monotonic() - dosbox_started:.1f} s")
    if args.fade_ticks:
        log(capture_fading(display, window, captures, dosbox, args.com, args.fade_ticks, deadline))
    else:
        log(capture_scrolling(display, window, captures, dosbox, picture, deadline))
        log(f"show scrolling at {time.monotonic() - dosbox_started:.1f} s")

    if args.mode == "esc":
        if dosbox.poll() is not None:
            raise Failure("the show ended before Esc was pressed")
        focus(display, window)
        xdotool(display, "keydown", "Escape")
        pressed = time.monotonic()
        try:
            show_over = wait_for_show_end(display, window, dosbox, ESC_HOLD_SECONDS)
        finally:
            xdotool(display, "keyup", "Escape", check=False)
        # Left alone, the show at this speed runs many times longer than this, so
        # DOSBox ending now tells that Esc ended the show.
        try:
            dosbox.wait(timeout=max(0.0, min(ESC_END_SECONDS, deadline - time.monotonic())))
        except subprocess.TimeoutExpired:
            if window_size(display, window) == (WIDTH, HEIGHT):
                raise Failure(f"the show did not end within {ESC_END_SECONDS:.0f} s after Esc "
                              f"was held down for {ESC_HOLD_SECONDS:.0f} s")
            raise Failure(f"the show left {WIDTH} x {HEIGHT} on Esc, but DOSBox did not end "
                          f"within {ESC_END_SECONDS:.0f} s: did TEXTDUMP.COM hang?")
        if show_over is not None:
            log(f"the show ended {show_over - pressed:.2f} s after Esc went down, "
                f"DOSBox {time.monotonic() - pressed:.2f} s after")
        else:
            log(f"DOSBox ended {time.monotonic() - pressed:.2f} s after Esc went down")
    else:
        try:
            dosbox.wait(timeout=max(0.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            raise Failure(f"the show did not reach the end of its text within the "
                          f"{args.timeout:.0f} s of the whole run")
        log(f"DOSBox ended {time.monotonic() - dosbox_started:.1f} s after it started")
    if dosbox.returncode != 0:
        raise Failure(f"DOSBox exit code {dosbox.returncode}: " + tail_of(dosbox_log, 3))

    dumps = [n for n in os.listdir(drive) if n.upper() == "SCREEN.DAT"]
    if not dumps:
        raise Failure("TEXTDUMP.COM wrote no SCREEN.DAT: did the show return to DOS?")
    got_name = os.path.join(drive, dumps[0])
    with open(got_name, "rb") as f:
        got = f.read()
    compare_text(got, expected, got_name, expected_name)
    log(f"closing screen and cursor (line {got[SCREEN_BYTES]}, column {got[SCREEN_BYTES + 1]}) "
        f"match {expected_name}")
    log(f"whole run {time.monotonic() - started:.1f} s")


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        description="Runs BRIMSHOW.COM under DOSBox in Xvfb and checks the show and the "
                    "closing screen.")
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--end-of-text", dest="mode", action="store_const", const="end-of-text",
                      help='run "BRIMSHOW.COM -t8" (or --speed) until its text has run out')
    mode.add_argument("--esc", dest="mode", action="store_const", const="esc",
                      help="run it at the default speed and end it with Esc")
    parser.add_argument("--speed", type=int, choices=range(1, 9), default=8, metavar="N",
                        help="the speed of --end-of-text, -tN (8): a show whose text is short "
                             "scrolls for a moment at -t8, too short to be sure of a screenshot")
    expect = parser.add_mutually_exclusive_group(required=True)
    expect.add_argument("--expect-text", metavar="FILE",
                        help="the expected text screen, as `brimshow run --text-dump` writes it")
    expect.add_argument("--brimshow", metavar="PROGRAM",
                        help="make the expected text screen with `PROGRAM run --text-dump`")
    parser.add_argument("--picture", metavar="PNG",
                        help="the show's picture, an indexed 640 x 480 PNG, to compare the "
                             "screenshot with outside the band")
    parser.add_argument("--fade-ticks", type=int, metavar="N",
                        help="the show fades in over N ticks: a screenshot during the fade, "
                             "instead of one of the text scrolling")
    parser.add_argument("--textdump", metavar="COM", required=True,
                        help="our TEXTDUMP.COM helper")
    parser.add_argument("--timeout", type=float, default=240, metavar="SECONDS",
                        help="limit for the whole run (240)")
    parser.add_argument("--keep", metavar="DIR",
                        help="copy the working folder (logs, screenshots, dumps) here")
    parser.add_argument("com", metavar="BRIMSHOW.COM", help="the program to run")
    args = parser.parse_args(argv)
    for name, path in (("BRIMSHOW.COM", args.com), ("--textdump", args.textdump),
                       ("--picture", args.picture), ("--expect-text", args.expect_text)):
        if path is not None and not os.path.isfile(path):
            parser.error(f"{name} {path}: no such file")
    for tool in ("Xvfb", "dosbox", "xdotool"):
        if shutil.which(tool) is None:
            parser.error(f"{tool} is not installed")
    return args


class Interrupted(Exception):
    pass


def main(argv):
    args = parse_arguments(argv)

    def on_signal(number, _frame):
        raise Interrupted(signal.Signals(number).name)

    def on_alarm(_number, _frame):
        raise Failure(f"the whole run took longer than {args.timeout:.0f} s")

    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, on_signal)
    signal.signal(signal.SIGALRM, on_alarm)
    # A last guard beyond the deadlines of each wait: a hung xdotool or a stuck
    # read still ends the run, a little after the deadline proper.
    signal.alarm(int(args.timeout) + 15)

    processes = []
    work = tempfile.mkdtemp(prefix="brimshow-e2e-")
    status, reason = 1, None
    try:
        run(args, work, processes)
        status = 0
    except Failure as failure:
        reason = str(failure)
    except Interrupted as interruption:
        reason = f"interrupted by {interruption}"
    except (OSError, subprocess.SubprocessError) as error:
        reason = str(error)
    finally:
        signal.alarm(0)
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(sig, signal.SIG_IGN)     # let the clean-up finish
        for process in reversed(processes):
            stop_process(process)
        if status != 0:
            log("DOSBox log: " + tail_of(os.path.join(work, "dosbox.log"), 8).replace("\n", "\n  "))
        if args.keep:
            shutil.rmtree(args.keep, ignore_errors=True)
            shutil.copytree(work, args.keep)
            log(f"working folder kept in {args.keep}")
        shutil.rmtree(work, ignore_errors=True)
    if status == 0:
        log(f"PASS ({args.mode})")
    else:
        log(f"FAIL ({args.mode}): {reason}")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
