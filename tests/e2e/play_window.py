#!/usr/bin/python3
"""Runs `brimshow play` in its DOSBox window in a virtual X server and checks it.

Modes:
  --end-of-text  the show at "-t8" on the machine given (--machine, default the
                 default machine) runs to the end of its text. Checks:
                   - the time from the mode switch to the closing screen is within
                     20% of the show's instruction count (`brimshow run --report`)
                     divided by the machine's speed;
                   - the closing screen stays up until a key is pressed, and a key
                     then closes the window;
                   - a screenshot of the closing screen draws each Cyrillic capital
                     that looks like a Latin one as that Latin capital is drawn
                     elsewhere on the screen, which only code page 866 does;
                   - the text screen, saved by TEXTDUMP.COM (play's --then) after the
                     key, equals what our emulator predicts, cursor included: no
                     command was echoed and no key was left over.
  --esc          the show at "-t1", ended by holding Esc: the window stays up after
                 Esc is let go, until another key comes.
  --sound        (with either) the show has music: the window's DOSBox is set up with
                 its AdLib's OPL2 and the PC speaker heard (sound on), and starts so
                 under SDL's dummy audio driver, never falling back to no sound.

Exit code 0 when every check passes, 1 on a failure (with a one-line reason).
Stdlib only, plus Pillow and the helpers of run_dosbox.py beside it.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_dosbox as rd  # noqa: E402

STAYS_UP_SECONDS = 3.0     # the window must still be there this long after the show
KEY_CLOSES_SECONDS = 5.0   # and gone this long after a key
TOLERANCE = 0.20
# Cyrillic capitals of code page 866 that share their shape with a Latin capital.
TWINS = {0x80: "A", 0x82: "B", 0x85: "E", 0x8A: "K", 0x8C: "M", 0x8D: "H", 0x8E: "O",
         0x90: "P", 0x91: "C", 0x92: "T", 0x95: "X"}


def machine_mips(brimshow, name):
    """The machine's speed, as `brimshow play --help` lists it."""
    text = subprocess.run([brimshow, "play", "--help"], capture_output=True, text=True).stdout
    for line in text.splitlines():
        words = line.split()
        if words and words[0] == name:
            found = re.search(r"([0-9.]+) MIPS", line)
            if found:
                return float(found.group(1))
    raise rd.Failure(f"brimshow play --help lists no machine {name}")


def default_machine(brimshow):
    text = subprocess.run([brimshow, "play", "--help"], capture_output=True, text=True).stdout
    for line in text.splitlines():
        if "(the default)" in line:
            return line.split()[0]
    raise rd.Failure("brimshow play --help names no default machine")


def instruction_count(brimshow, com, program_args):
    result = subprocess.run([brimshow, "run", "--report", com, *program_args],
                            capture_output=True, text=True, timeout=120)
    found = re.search(r"^instructions: (\d+)$", result.stdout, re.M)
    if result.returncode != 0 or not found:
        raise rd.Failure(f"brimshow run --report gave no instruction count: {result.stderr.strip()}")
    return int(found.group(1))


def cell_mask(image, row, column):
    """One character cell as a string of 0s and 1s, 1 where it is not the cell's
    most common colour."""
    cw, ch = image.size[0] // 80, image.size[1] // 25
    pixels = image.load()
    colours = [pixels[x, y] for y in range(row * ch, (row + 1) * ch)
               for x in range(column * cw, (column + 1) * cw)]
    background = max(set(colours), key=colours.count)
    return "".join("0" if c == background else "1" for c in colours)


def check_code_page(image, expected):
    if image.size[0] % 80 or image.size[1] % 25:
        raise rd.Failure(f"the closing screen's screenshot is {image.size[0]} x {image.size[1]}, "
                         f"not a text mode of 80 x 25 cells")
    latin, twins = {}, 0
    cells = range(rd.SCREEN_BYTES // 2)
    for cell in cells:
        c = expected[2 * cell]
        if 0x41 <= c <= 0x5A and chr(c) not in latin:
            latin[chr(c)] = cell_mask(image, cell // 80, cell % 80)
    for cell in cells:
        twin = TWINS.get(expected[2 * cell])
        if twin and twin in latin:
            if cell_mask(image, cell // 80, cell % 80) != latin[twin]:
                raise rd.Failure(f"line {cell // 80}, column {cell % 80}: the Cyrillic capital "
                                 f"{expected[2 * cell]:02X}h is not drawn like the Latin {twin}: "
                                 f"is code page 866 loaded?")
            twins += 1
    if not twins:
        raise rd.Failure("the closing screen holds no Cyrillic capital with a Latin twin")
    return twins


def wait_gone(play, seconds):
    try:
        play.wait(timeout=seconds)
        return True
    except subprocess.TimeoutExpired:
        return False


def run(args, work, processes):
    machine = args.machine or default_machine(args.brimshow)
    mips = machine_mips(args.brimshow, machine)
    program_args = ["-t8"] if args.mode == "end-of-text" else ["-t1"]
    expected_name = os.path.join(work, "expected.bin")
    expected = rd.expected_from_emulator(args.brimshow, args.com, program_args, expected_name)
    # Counted before the window opens, so that our emulator takes no processor from
    # DOSBox while we time it, and we look at the window from the moment it switches.
    count = instruction_count(args.brimshow, args.com, program_args) if args.mode == "end-of-text" else 0

    xvfb, display = rd.start_xvfb(work, 20)
    processes.append(xvfb)
    home, drive = os.path.join(work, "home"), os.path.join(work, "drive")
    os.mkdir(home)
    env = dict(os.environ, DISPLAY=display, HOME=home, SDL_AUDIODRIVER="dummy")
    log_path = os.path.join(work, "play.log")
    launched = time.monotonic()
    with open(log_path, "w") as log_file:
        play = subprocess.Popen([args.brimshow, "play", "--machine", machine, "--drive", drive,
                                 "--then", args.textdump, args.com, *program_args],
                                stdin=subprocess.DEVNULL, stdout=log_file, stderr=subprocess.STDOUT,
                                env=env, cwd=work, start_new_session=True,
                                preexec_fn=rd._die_with_parent)
    processes.append(play)
    window = rd.find_window(display, play, 30)
    switch_after, switch_by = rd.wait_for_show_mode(display, window, play, 30)
    if switch_after is None:
        switch_after = launched
    rd.log(f"show mode {rd.WIDTH} x {rd.HEIGHT}; playing as {machine}, {mips:g} MIPS")

    if args.mode == "end-of-text":
        predicted = count / (mips * 1e6)
        seen = rd.watch_show_mode(display, window, play, predicted * 2 + 10, shown=False)
        if seen is None:
            raise rd.Failure(f"the show did not end within {predicted * 2 + 10:.0f} s")
        end_after, end_by = seen
        if end_after is None:
            end_after = switch_by
        # Each moment is known to within one look at the window: the show took at
        # least `shortest` and at most `longest`. Both within the tolerance on a quiet
        # machine; on a busy one the looks are slower, and only a pace that neither
        # reading allows fails.
        shortest, longest = end_after - switch_by, end_by - switch_after
        rd.log(f"mode switch to closing screen: {shortest:.2f} to {longest:.2f} s; {count:,} instructions "
               f"at {mips:g} MIPS predict {predicted:.2f} s ({shortest / predicted:.3f} to "
               f"{longest / predicted:.3f} of it)")
        if longest < (1 - TOLERANCE) * predicted or shortest > (1 + TOLERANCE) * predicted:
            raise rd.Failure(f"the show took {shortest:.2f} to {longest:.2f} s in the window, not within 20% "
                             f"of the {predicted:.2f} s its instructions take at {mips:g} MIPS")
    else:
        # Esc goes down as soon as the show has its mode, and stays down until the show
        # has gone: the show looks at the keyboard at its first poll, after the picture.
        rd.focus(display, window)
        rd.xdotool(display, "keydown", "Escape")
        try:
            ended = rd.wait_for_show_end(display, window, play, 5)
        finally:
            rd.xdotool(display, "keyup", "Escape", check=False)
        if ended is None:
            raise rd.Failure("the show did not end within 5 s of Esc going down")
        rd.log("Esc ended the show")

    if wait_gone(play, STAYS_UP_SECONDS):
        raise rd.Failure(f"the window closed by itself after the show (exit code {play.returncode}): "
                         f"the closing screen must stay up until a key")
    rd.log(f"the closing screen stays up {STAYS_UP_SECONDS:.0f} s after the show")
    if args.mode == "end-of-text":
        captures = os.path.join(work, "capture")
        os.makedirs(captures, exist_ok=True)
        path, image = rd.request_capture(display, window, captures, play)
        twins = check_code_page(image.convert("RGB"), expected)
        rd.log(f"{os.path.basename(path)}: {twins} Cyrillic capitals drawn as code page 866 draws them")
    rd.focus(display, window)
    rd.xdotool(display, "key", "space")
    if not wait_gone(play, KEY_CLOSES_SECONDS):
        raise rd.Failure(f"the window did not close within {KEY_CLOSES_SECONDS:.0f} s of a key")
    if play.returncode != 0:
        raise rd.Failure(f"brimshow play exit code {play.returncode}: " + rd.tail_of(log_path, 3))
    rd.log("a key closed the window")
    if args.sound:
        with open(os.path.join(drive, "BRIM", "DOSBOX.CNF")) as f:
            conf = f.read()
        for wanted in ("nosound=false", "sbtype=sb1", "oplmode=opl2", "pcspeaker=true"):
            if wanted not in conf.split("\n"):
                raise rd.Failure(f"the window's dosbox.conf for a show with music lacks {wanted}")
        printed = os.path.join(drive, "BRIM", "DOSBOX.OUT")  # what DOSBox printed
        with open(printed) as f:
            if "nosound mode" in f.read():
                raise rd.Failure("DOSBox could not open its audio and ran without sound: " + rd.tail_of(printed, 3))
        rd.log("DOSBox ran with its sound on, the OPL2 and the speaker")
    dumps = [n for n in os.listdir(drive) if n.upper() == "SCREEN.DAT"]
    if not dumps:
        raise rd.Failure("TEXTDUMP.COM wrote no SCREEN.DAT after the closing screen")
    with open(os.path.join(drive, dumps[0]), "rb") as f:
        rd.compare_text(f.read(), expected, "SCREEN.DAT", expected_name)
    rd.log("the closing screen and the cursor match our emulator's")


def main(argv):
    parser = argparse.ArgumentParser(description="Checks brimshow play's DOSBox window in Xvfb.")
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--end-of-text", dest="mode", action="store_const", const="end-of-text")
    mode.add_argument("--esc", dest="mode", action="store_const", const="esc")
    parser.add_argument("--brimshow", required=True)
    parser.add_argument("--textdump", required=True)
    parser.add_argument("--sound", action="store_true", help="the show has music: check that it is heard")
    parser.add_argument("--machine", help="as play takes it (the default machine)")
    parser.add_argument("--timeout", type=float, default=150)
    parser.add_argument("--keep", metavar="DIR")
    parser.add_argument("com")
    args = parser.parse_args(argv)
    args.textdump = os.path.abspath(args.textdump)

    def on_signal(number, _frame):
        raise rd.Failure(f"interrupted by {signal.Signals(number).name}")

    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGALRM):
        signal.signal(sig, on_signal)
    signal.alarm(int(args.timeout))
    processes, status, reason = [], 1, None
    work = tempfile.mkdtemp(prefix="brimshow-play-e2e-")
    try:
        run(args, work, processes)
        status = 0
    except (rd.Failure, OSError, subprocess.SubprocessError) as failure:
        reason = str(failure)
    finally:
        signal.alarm(0)
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(sig, signal.SIG_IGN)
        for process in reversed(processes):
            rd.stop_process(process)
        if args.keep:
            shutil.rmtree(args.keep, ignore_errors=True)
            shutil.copytree(work, args.keep)
        shutil.rmtree(work, ignore_errors=True)
    rd.log(f"PASS ({args.mode})" if status == 0 else f"FAIL ({args.mode}): {reason}")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
