#!/usr/bin/python3
"""Runs the real BRIMSHOW.COM under the DOSBox-X WebAssembly build, in Node.

DOSBox-X's `machine=` setting picks its video BIOS: svga_s3 (VBE 2.0 with a
linear frame buffer), vesa_nolfb (VBE 2.0 without one), vesa_oldvbe (VBE 1.2),
vesa_oldvbe10 (VBE 1.0) and vgaonly (no VBE at all). These are BIOSes none of
us wrote, so the show meeting each of them is worth a run of its own.

host/web/engine_session.js runs one session whose AUTOEXEC starts BRIMSHOW.COM and
then our TEXTDUMP.COM, and saves screenshots taken while the screen is 640 x
480 and the text screen that TEXTDUMP.COM wrote.

Modes:
  --end-of-text  "-t8" until the text runs out; with --picture, a screenshot while
                 the text scrolls must show the picture outside the band; with
                 --fade-ticks N, for a show that fades in over N ticks, one of the
                 first screenshots that are not black must show the carried picture
                 outside the band at one step k/N of the fade (0 < k < N), each
                 pixel at k/N or (k + 1)/N where a tick came while it was drawn;
  --esc          "-t1", Esc held down once the show has begun: the show must end
                 long before its text could have run out;
  --no-vbe       the program must print "VESA not found!" and return to DOS.
In each, the closing screen (or the message) must equal, byte for byte, the
text screen our emulator predicts (`brimshow run --text-dump`, with --no-vbe
when the machine has no VBE).

Exit code 0 when every check passes, 1 on a failure, 2 on a usage error.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile


sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_dosbox import (BAND_ROWS, BAND_TOP_ROW, DUMP_BYTES, HEIGHT, TEXT_COLOUR, WIDTH,  # noqa: E402
                        Failure, carried_picture, colours6, compare_text, count, load_indexed, log,
                        screen_lines)

SESSION_SECONDS = 150
# The first screenshots once the fade-in has lit the screen, this far apart: a fade of
# a second or two is caught on its way whatever the first one's moment.
FADE_SHOTS, FADE_SHOT_INTERVAL = 5, 0.1
# Esc stays down from when the text scrolls until the show has gone, for at most
# this long; at "-t1" the whole text takes minutes here, so an ending within it can
# only be Esc's.
ESC_END_SECONDS = 20.0


def conf(machine, program_args):
    return "\n".join([
        "[sdl]", "autolock=false",
        "[dosbox]", f"machine={machine}", "memsize=16",
        "[cpu]", "cycles=max",
        "[autoexec]", "@echo off", "mount c .", "c:",
        " ".join(["BRIMSHOW.COM", *program_args]),
        "TEXTDUMP.COM SCREEN.DAT", ""])


def expected_screen(brimshow, com, program_args, no_vbe, path):
    # The closing screen does not depend on how the show ended: Esc at the first
    # poll gives it at once.
    argv = [brimshow, "run", "--text-dump", path]
    argv += ["--no-vbe"] if no_vbe else ["--key", "poll:1=01"]
    result = subprocess.run(argv + [com, *program_args], stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise Failure(f"{brimshow} run failed (exit code {result.returncode}): "
                      + (result.stderr.strip().splitlines() or ["no message"])[-1])
    with open(path, "rb") as f:
        return f.read()


def colour6_at(rgba, offset):
    return (rgba[4 * offset] >> 2, rgba[4 * offset + 1] >> 2, rgba[4 * offset + 2] >> 2)


def band_has_text(path, picture):
    with open(path, "rb") as f:
        rgba = f.read()
    text6 = colours6(picture.getpalette())[TEXT_COLOUR]
    return any(colour6_at(rgba, o) == text6
               for o in range(BAND_TOP_ROW * WIDTH, (BAND_TOP_ROW + BAND_ROWS) * WIDTH))


def check_shot(path, picture):
    """A 640 x 480 RGBA screenshot: the picture outside the band."""
    with open(path, "rb") as f:
        rgba = f.read()
    src6 = colours6(picture.getpalette())
    source = picture.tobytes()
    band_start, band_end = BAND_TOP_ROW * WIDTH, (BAND_TOP_ROW + BAND_ROWS) * WIDTH
    wrong = []
    for offset in range(WIDTH * HEIGHT):
        if not band_start <= offset < band_end and colour6_at(rgba, offset) != src6[source[offset]]:
            wrong.append((offset, colour6_at(rgba, offset)))
    if wrong:
        o, got = wrong[0]
        raise Failure(f"{os.path.basename(path)}: {count(len(wrong), 'pixel')} outside the band "
                      f"differ from the picture, the first at ({o % WIDTH}, {o // WIDTH}): "
                      f"{tuple(v << 2 for v in got)} instead of "
                      f"{tuple(v << 2 for v in src6[source[o]])}")


def fade_steps(source, rgba, palette6, ticks):
    """For a screenshot of the carried picture during a fade: the step k of the fade such
    that every pixel outside the band shows its entry at step k or k + 1, and whether
    both are seen; None when no such k. DOSBox-X draws a frame line by line as the beam
    goes, and the tick writes the DAC one entry after another, so a tick that comes
    while a frame is drawn leaves pixels of both steps in it."""
    levels = [k * 256 // ticks for k in range(ticks + 1)]
    shown = set()                   # (entry, six-bit colour)
    for o in list(range(BAND_TOP_ROW * WIDTH)) + list(range((BAND_TOP_ROW + BAND_ROWS) * WIDTH, WIDTH * HEIGHT)):
        shown.add((source[o], colour6_at(rgba, o)))
    steps = [{k for k in range(ticks + 1)
              if tuple(c * levels[k] >> 8 for c in palette6[3 * e:3 * e + 3]) == colour}
             for e, colour in shown]
    for k in range(ticks + 1):
        if all(s & {k, k + 1} for s in steps):
            return k, any(k not in s for s in steps)
    return None


def check_fading(work, shots, com, ticks):
    """The first of the screenshots taken once the screen was lit that falls in the
    fade-in; every one before it must be at steps of the fade too."""
    source, palette6, _ = carried_picture(com)
    steps = []
    for shot in shots:
        with open(os.path.join(work, shot["name"]), "rb") as f:
            rgba = f.read()
        found = fade_steps(source, rgba, palette6, ticks)
        if found is None:
            raise Failure(f"{shot['name']}: the picture outside the band is at no step of the fade's "
                          f"{ticks}, nor at two steps side by side")
        k, both = found
        steps.append(f"{k}-{k + 1}" if both else str(k))
        if 0 < k < ticks:
            return (f"{shot['name']}: the carried picture at step {steps[-1]} of the fade's {ticks} "
                    f"(screenshots at steps {', '.join(steps)})")
    raise Failure(f"no screenshot fell in the fade-in (screenshots at steps: {', '.join(steps) or 'none'})")


def check_message(got, expected, machine):
    """Without VBE the program prints one line and returns to DOS.

    DOSBox-X's own banner stays on the screen above it, so we compare the line
    our emulator shows (its BEL and the NUL after it aside, which DOS engines
    render differently) with the line DOSBox-X shows, and the cursor below it.
    """
    def plain(line):
        return line.replace("\x00", " ").replace("\x07", " ").rstrip()
    expected_lines = [plain(line) for line in screen_lines(expected)]
    message = next((line for line in expected_lines if line), None)
    if message != "VESA not found!":
        raise Failure(f"our emulator shows {message!r} without VBE, not the message we expect")
    got_lines = [plain(line) for line in screen_lines(got)]
    if message not in got_lines:
        raise Failure(f'DOSBox-X ({machine}) shows no line "{message}"')
    row = len(got_lines) - 1 - got_lines[::-1].index(message)
    after = expected[DUMP_BYTES - 2] - expected_lines.index(message)
    if got[DUMP_BYTES - 2] != row + after:
        raise Failure(f"DOSBox-X ({machine}) leaves the cursor on line {got[DUMP_BYTES - 2]}, "
                      f"not {after} below the message on line {row}")
    log(f'DOSBox-X {machine}: "{message}", and back to DOS')


def run(args, work):
    program_args = {"end-of-text": ["-t8"], "esc": ["-t1"], "no-vbe": []}[args.mode]
    expected = expected_screen(args.brimshow, args.com, program_args, args.mode == "no-vbe",
                               os.path.join(work, "expected.dat"))
    picture = load_indexed(args.picture, "the picture") if args.picture else None
    job = {
        "engine": "dosbox-x",
        "conf": conf(args.machine, program_args),
        "files": {"BRIMSHOW.COM": args.com, "TEXTDUMP.COM": args.textdump},
        "out": work,
        "wait_for": "SCREEN.DAT",
        "wait_bytes": DUMP_BYTES,
        "shots": 4 if args.mode == "end-of-text" and picture else 0,
        "shot_interval": 1.0,
        "lit": bool(args.fade_ticks),
        "timeout": SESSION_SECONDS,
    }
    if args.fade_ticks:
        job.update(shots=FADE_SHOTS, shot_interval=FADE_SHOT_INTERVAL)
    elif picture:
        text_rgb = picture.getpalette()[3 * TEXT_COLOUR:3 * TEXT_COLOUR + 3]
        job["band"] = {"top": BAND_TOP_ROW, "rows": BAND_ROWS, "colour": text_rgb}
    if args.mode == "esc":
        job["esc"] = {"hold": ESC_END_SECONDS}
    job_path = os.path.join(work, "job.json")
    with open(job_path, "w") as f:
        json.dump(job, f)
    session = subprocess.run([args.node, args.session, job_path], stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=SESSION_SECONDS + 30)
    record_path = os.path.join(work, "session.json")
    if not os.path.exists(record_path):
        raise Failure(f"the engine session failed (exit code {session.returncode}): "
                      + (session.stderr.strip().splitlines() or ["no message"])[-1][:300])
    with open(record_path) as f:
        record = json.load(f)
    if record.get("error"):
        raise Failure(f"DOSBox-X ({args.machine}): {record['error']}")

    sizes = [(s["width"], s["height"]) for s in record["frame_sizes"]]
    if args.mode == "no-vbe":
        if (WIDTH, HEIGHT) in sizes[2:]:
            raise Failure("the screen went to 640 x 480 on a machine without VBE")
    else:
        if args.fade_ticks:
            log(check_fading(work, record["shots"], args.com, args.fade_ticks))
        elif args.mode == "end-of-text" and not picture:
            pass  # the closing screen alone
        elif args.mode == "end-of-text":
            # The session saves screenshots once one has shown the text in the band
            # (before, the picture may still be decoding, for as long as this machine
            # makes it take). Those that show text (a gap in it may empty the band)
            # must show the whole picture outside the band.
            scrolling = 0
            for shot in record["shots"]:
                shot_path = os.path.join(work, shot["name"])
                if band_has_text(shot_path, picture):
                    check_shot(shot_path, picture)
                    scrolling += 1
            if not scrolling:
                looks = count(record["looks_before_text"], "look")
                raise Failure(f"no screenshot showed text in the band ({looks} at the show's "
                              f"screen before it ended)")
            log(f"{count(scrolling, 'screenshot')} with the text scrolling: the picture outside "
                f"the band as ours")
        else:
            if record["esc_down"] is None:
                raise Failure(f"the text never scrolled, so Esc never went down (of "
                              f"{count(record['looks_before_text'], 'look')} at the show's screen)")
            took = record["file_seen"] - record["esc_down"]
            if took > ESC_END_SECONDS:
                raise Failure(f"the show went on for {took:.1f} s after Esc was held down")
            log(f"the show ended {took:.1f} s after Esc was held down, once the text scrolled")

    with open(os.path.join(work, "SCREEN.DAT"), "rb") as f:
        got = f.read()
    if args.mode == "no-vbe":
        check_message(got, expected, args.machine)
    else:
        compare_text(got, expected, f"DOSBox-X ({args.machine})", "our emulator")
        log(f"DOSBox-X {args.machine}, {args.mode}: the closing screen equals our emulator's")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    mode = parser.add_mutually_exclusive_group(required=True)
    for name in ("end-of-text", "esc", "no-vbe"):
        mode.add_argument(f"--{name}", dest="mode", action="store_const", const=name)
    parser.add_argument("--machine", required=True, help="DOSBox-X's machine= setting")
    parser.add_argument("--brimshow", required=True)
    parser.add_argument("--textdump", required=True)
    parser.add_argument("--picture", help="the show's picture as an indexed PNG, for the screenshots")
    parser.add_argument("--fade-ticks", type=int, metavar="N",
                        help="with --end-of-text, the show fades in over N ticks: a screenshot "
                             "during the fade, instead of those of the text scrolling")
    parser.add_argument("--node", default="node")
    parser.add_argument("--session", required=True, help="host/web/engine_session.js")
    parser.add_argument("--keep", help="a folder to keep the session's files in")
    parser.add_argument("com")
    args = parser.parse_args(argv)
    if args.fade_ticks is not None and (args.mode != "end-of-text" or args.fade_ticks < 1):
        parser.error("--fade-ticks needs --end-of-text and a number of ticks from 1")
    if args.mode == "esc" and not args.picture:
        parser.error("--esc needs --picture, to see the text scroll before Esc goes down")
    try:
        if args.keep:
            os.makedirs(args.keep, exist_ok=True)
            run(args, args.keep)
        else:
            with tempfile.TemporaryDirectory(prefix="dosbox-x-") as work:
                run(args, work)
    except Failure as failure:
        log(f"FAILED: {failure}")
        return 1
    except subprocess.TimeoutExpired as error:
        log(f"FAILED: {error.cmd[0]} did not finish within {error.timeout:.0f} s")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
