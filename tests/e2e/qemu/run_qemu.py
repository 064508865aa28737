#!/usr/bin/python3
"""Runs a show under QEMU on real BIOS code and checks it against our emulator.

QEMU boots SeaBIOS and the SeaVGABIOS of one display device; no DOS runs. Our boot
sector (boot.S beside this script, on a disk that boot_disk.py lays down) starts
the .COM as DOS would and gives it the DOS services a show calls. QEMU runs under
TCG with no display, stopped until we let it go, and we drive it through QMP (its
machine protocol) and its GDB stub, both on sockets in our working folder:
  - a breakpoint on the show's keyboard poll (the IN AL, 60h of its image, found in
    the image's ELF file) stops the machine between two frames, so that a frame is
    taken whole: the device's video memory through pmemsave, what it displays
    through screendump;
  - the state our loader keeps at 0000:0600 tells when the program has ended;
  - the text screen at B8000h and the BIOS's cursor at 0450h, through pmemsave;
  - every byte the program passed to DOS, through QEMU's debug console on port E9h.

Modes:
  --end-of-text   "-t8", stopped at poll N (--poll): the whole screen, its
                  palette indices and the colours the device shows, must be what
                  our emulator has when that frame is done; then the show runs to
                  the end of its text.
  --esc           "-t8", the same check at poll N; then Esc goes down before that
                  poll reads the keyboard, and stays down: the show must end
                  there, without polling again.
  --whole         "-t8", run through without a stop, for a show whose frames and
                  polls follow its clock rather than each other (fades, pauses): it
                  must end as our emulator's does. With --band-poll P it stops at
                  every keyboard poll, the pieces' too (the fade's, the pause's), up
                  to poll P, which must be the scroller's: there the whole screen must
                  be our emulator's as the frame after that poll begins, on the same
                  tick of the clock. With --fade-ticks N as well, at the fade's poll
                  N/2 video memory must hold the carried picture outside the band and
                  the device show its entries in the palette at one step k/N.
  --no-mode-101h  for a device whose BIOS lacks mode 101h: the program must say so
                  and end, with our emulator's --no-mode-101h as the reference.
In every mode the program must end with exit code 0, its console bytes must be our
emulator's, and the text screen and its cursor must be our emulator's byte for byte
(`brimshow run --text-dump` and `--console-dump`). A device whose BIOS draws its
text into the frame buffer, with no VGA text memory (--no-text-memory), is checked
by the cursor alone there.

Exit code 0 when every check passes, 1 on a failure (with a one-line reason at the
end), 2 on a usage error. Stdlib only, plus Pillow, so run it with Debian's
/usr/bin/python3.
"""

import argparse
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from boot_disk import DiskError, boot_disk, command_tail  # noqa: E402
from run_dosbox import (BACKGROUND_COLOUR, BAND_ROWS, BAND_TOP_ROW, DUMP_BYTES, HEIGHT,  # noqa: E402
                        SCREEN_BYTES, WIDTH, Failure, carried_picture, compare_text, count,
                        entry_colours, fade_step, log, start_process, stop_process, tail_of)

PSP_SEGMENT = 0x1000            # where the loader puts the program
STATUS_ADDRESS = 0x0600         # the loader's state, exit code, and an unknown call's AL, AH
STATE_ENDED, STATE_UNKNOWN, STATE_DISK = 3, 4, 5  # as boot.S sets them
TEXT_MEMORY = 0xB8000
WINDOW_A = 0xA0000
SCREEN_PIXELS = WIDTH * HEIGHT
BIOS_CURSOR = 0x0450            # page 0: column, then line
KEYBOARD_POLL = b"\xe4\x60"     # IN AL, 60h
JUMP_TO_ITSELF = b"\xeb\xfe"    # JMP $, as long as the poll
FRAMES_PER_GLYPH = 3            # at "-t8"
POLL_SECONDS = 0.02             # between two looks at the loader's state
STEP_TRIES = 10
POLL_CONTEXT = 16            # bytes of a piece's code either side of its poll, to find it by


# ---- QMP ------------------------------------------------------------------------

class Qmp:
    """QEMU's machine protocol: one JSON command, one JSON answer; events are skipped."""

    def __init__(self, path, deadline):
        self.socket = connect(path, deadline)
        self.buffer = b""
        self.read()                                   # the greeting
        self.execute("qmp_capabilities")

    def read(self):
        while b"\n" not in self.buffer:
            chunk = self.socket.recv(65536)
            if not chunk:
                raise Failure("QEMU closed its QMP socket")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line)

    def execute(self, command, **arguments):
        message = {"execute": command}
        if arguments:
            message["arguments"] = arguments
        self.socket.sendall(json.dumps(message).encode() + b"\n")
        while True:
            answer = self.read()
            if "event" in answer:
                continue
            if "error" in answer:
                raise Failure(f"QMP {command}: {answer['error'].get('desc', answer['error'])}")
            return answer.get("return")

    def human(self, command):
        return self.execute("human-monitor-command", **{"command-line": command})

    def memory(self, address, size, path):
        self.execute("pmemsave", val=address, size=size, filename=path)
        with open(path, "rb") as f:
            return f.read()

    def status(self):
        """The loader's four bytes: state, exit code, AL and AH of an unknown call."""
        text = self.human(f"xp /4bx {STATUS_ADDRESS:#x}")
        found = re.search(r":((?:\s+0x[0-9a-f]{2}){4})", text)
        if not found:
            raise Failure(f"QMP xp: no bytes in {text!r}")
        return [int(b, 16) for b in found.group(1).split()]

    def video_memory(self, work):
        """As much of the device's video memory as it lets us read, and where it starts.

        Most devices map all of it as a linear frame buffer above 1 MB; one that has
        none (the ISA Cirrus) shows it only through the window at A0000h, which in the
        scroll stands on the band.
        """
        region = re.compile(r"\s*([0-9a-f]+)-([0-9a-f]+) \(prio -?\d+, ram\): "
                            r"vga\.vram(?: @([0-9a-f]+))?$")
        lines = self.human("info mtree -f").splitlines()
        regions = [[int(n or "0", 16) for n in found.groups()]
                   for found in map(region.match, lines) if found]
        path = os.path.join(work, "video.bin")
        for start, end, at in regions:
            if start >= 0x100000 and at == 0:
                return 0, self.memory(start, SCREEN_PIXELS, path)
        for start, end, at in regions:
            if start == WINDOW_A:
                return at, self.memory(WINDOW_A, end - start + 1, path)
        raise Failure("the device shows its video memory neither whole nor at A0000h (info mtree)")


def connect(path, deadline):
    while True:
        try:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.connect(path)
            s.settimeout(max(1.0, deadline - time.monotonic()))
            return s
        except OSError:
            s.close()
            if time.monotonic() > deadline:
                raise Failure(f"QEMU did not open {os.path.basename(path)}")
            time.sleep(POLL_SECONDS)


# ---- GDB's remote protocol --------------------------------------------------------

class Gdb:
    """Just enough of GDB's remote protocol for breakpoints at a linear address.

    QEMU acknowledges each packet with a "+", which we skip; we send none back, since
    the socket loses nothing.
    """

    def __init__(self, path, deadline):
        self.socket = connect(path, deadline)
        self.buffer = b""

    def send(self, payload):
        data = payload.encode()
        self.socket.sendall(b"$%s#%02x" % (data, sum(data) & 0xFF))

    def receive(self):
        chunk = self.socket.recv(65536)
        if not chunk:
            raise Failure("QEMU closed its GDB socket")
        self.buffer = (self.buffer + chunk).lstrip(b"+")

    def ready(self, seconds):
        """Whether a packet has begun to come, acknowledgements aside."""
        self.buffer = self.buffer.lstrip(b"+")
        if not self.buffer and select.select([self.socket], [], [], seconds)[0]:
            self.receive()
        return bool(self.buffer)

    def packet(self):
        while b"#" not in self.buffer or len(self.buffer) < self.buffer.index(b"#") + 3:
            self.receive()
        if not self.buffer.startswith(b"$"):
            raise Failure(f"GDB stub: {self.buffer[:40]!r} is no packet")
        end = self.buffer.index(b"#")
        payload, self.buffer = self.buffer[1:end], self.buffer[end + 3:]  # the checksum: no need
        return payload.decode()

    def command(self, payload):
        self.send(payload)
        return self.packet()

    def interrupt(self):
        """Stops the running machine, as Ctrl-C in GDB does; returns the stop reply."""
        self.socket.sendall(b"\x03")
        return self.packet()

    def read(self, address, size):
        reply = self.command(f"m{address:x},{size:x}")
        try:
            return bytes.fromhex(reply)
        except ValueError:
            raise Failure(f"GDB stub: reading {size} bytes at {address:X}h gave {reply!r}")

    def write(self, address, data):
        reply = self.command(f"M{address:x},{len(data):x}:{data.hex()}")
        if reply != "OK":
            raise Failure(f"GDB stub: writing {len(data)} bytes at {address:X}h gave {reply!r}")

    def registers(self):
        """EIP and CS of the stopped processor."""
        words = self.command("g")
        eip, cs = (int.from_bytes(bytes.fromhex(words[8 * i:8 * i + 8]), "little") for i in (8, 10))
        return eip, cs


# ---- The run --------------------------------------------------------------------

def poll_offset(elf):
    """The offset in the segment of the show's one IN AL, 60h, from its image's ELF file."""
    result = subprocess.run(["objdump", "-d", "-M", "i8086", elf], capture_output=True, text=True)
    if result.returncode != 0:
        raise Failure(f"objdump {elf}: {result.stderr.strip()}")
    found = re.findall(r"^\s*([0-9a-f]+):\s+e4 60\s+in\s+\$0x60,%al", result.stdout, re.M)
    if len(found) != 1:
        raise Failure(f"{elf}: {count(len(found), 'IN AL, 60h')} in the image, not one")
    return int(found[0], 16)


def piece_code(elf, work):
    """A piece's code as linked, and the offsets in it of its IN AL, 60h."""
    binary = os.path.join(work, "piece.bin")
    if subprocess.run(["objcopy", "-O", "binary", "-j", ".piece", elf, binary]).returncode != 0:
        raise Failure(f"objcopy {elf} failed")
    with open(binary, "rb") as f:
        code = f.read()
    result = subprocess.run(["objdump", "-d", "-M", "i8086", elf], capture_output=True, text=True)
    base = int(re.search(r"_(0x[0-9a-f]+)\.elf$", elf).group(1), 16)
    polls = [int(at, 16) - base for at in
             re.findall(r"^\s*([0-9a-f]+):\s+e4 60\s+in\s+\$0x60,%al", result.stdout, re.M)]
    return code, polls


def carried_piece_polls(com, pieces, work):
    """The IN AL, 60h of the pieces that a show carries: (piece, offset in the segment).

    A piece is built at two bases at least (NAME_0xADDR.elf in `pieces`) and laid down
    in the show relocated, its parameters filled: around each poll we look for its code,
    the bytes in which two of its builds differ (addresses) left open.
    """
    builds = {}
    for name in sorted(os.listdir(pieces)):
        found = re.match(r"(.+)_0x[0-9a-f]+\.elf$", name)
        if found:
            builds.setdefault(found.group(1), []).append(os.path.join(pieces, name))
    polls = []
    for name, elves in builds.items():
        (code, offsets), (other, _) = piece_code(elves[0], work), piece_code(elves[1], work)
        for at in offsets:
            start = max(0, at - POLL_CONTEXT)
            pattern = b"".join(b"." if x != y else re.escape(bytes([x]))
                               for x, y in zip(code[start:at + POLL_CONTEXT], other[start:at + POLL_CONTEXT]))
            places = [m.start() for m in re.finditer(pattern, com, re.S)]
            if len(places) > 1:
                raise Failure(f"the {name} piece's poll at {at:X}h matches {len(places)} places in the show")
            polls += [(name, 0x100 + places[0] + at - start)] if places else []
    return polls


def brimshow_run(brimshow, *args):
    result = subprocess.run([brimshow, "run", *args], stdin=subprocess.DEVNULL,
                            capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise Failure(f"{brimshow} run failed (exit code {result.returncode}): "
                      + (result.stderr.strip().splitlines() or ["no message"])[-1])
    return result.stdout


def start_qemu(args, work, disk, with_gdb):
    argv = [args.qemu, "-nodefaults", "-machine", args.machine, "-accel", "tcg", "-m", "16",
            "-display", "none", "-device", args.device,
            "-drive", f"file={disk},format=raw,if=ide,index=0",
            "-qmp", f"unix:{work}/qmp.sock,server=on,wait=off",
            "-chardev", f"file,id=dos,path={work}/console.bin",
            "-device", "isa-debugcon,chardev=dos,iobase=0xe9",
            "-no-reboot", "-S"]
    if with_gdb:
        argv += ["-gdb", f"unix:{work}/gdb.sock,server=on,wait=off"]
    log(" ".join(argv))
    with open(os.path.join(work, "qemu.log"), "w") as log_file:
        return start_process(argv, log_file)


def check_running(qemu, qmp, what):
    if qemu.poll() is not None:
        raise Failure(f"QEMU ended (exit code {qemu.returncode}) {what}")
    state, exit_code, al, ah = qmp.status()
    if state == STATE_UNKNOWN:
        raise Failure(f"the program called DOS function {ah:02X}h (AX = {ah:02X}{al:02X}h), "
                      f"which the loader does not give")
    if state == STATE_DISK:
        raise Failure("the loader could not read the disk")
    return state, exit_code


def wait_for_end(qemu, qmp, gdb, deadline, what):
    """Waits until the program has ended; a stop at the poll breakpoint meanwhile fails."""
    while True:
        state, exit_code = check_running(qemu, qmp, what)
        if state == STATE_ENDED:
            return exit_code
        if gdb is not None and gdb.ready(0):
            raise Failure(f"the show polled the keyboard again {what}")
        if time.monotonic() > deadline:
            raise Failure(f"the program did not end {what} within the run's time")
        time.sleep(POLL_SECONDS)


def continue_to_poll(qemu, qmp, gdb, breakpoint, deadline):
    """Lets the machine run to the next keyboard poll."""
    gdb.send("c")
    wait_for_poll(qemu, qmp, gdb, breakpoint, deadline)


def wait_for_poll(qemu, qmp, gdb, breakpoint, deadline):
    """Waits for the machine, let go, to stop at the poll (or at one of a list of them),
    checks that it is there, and returns where."""
    places = breakpoint if isinstance(breakpoint, list) else [breakpoint]
    while not gdb.ready(POLL_SECONDS):
        state, _ = check_running(qemu, qmp, "before the poll")
        if state == STATE_ENDED:
            raise Failure("the program ended before the poll the check was to stop at")
        if time.monotonic() > deadline:
            raise Failure("no keyboard poll came within the run's time")
    reply = gdb.packet()
    if not reply.startswith(("T05", "S05")):
        raise Failure(f"the machine stopped with {reply!r}, not at the breakpoint")
    eip, cs = gdb.registers()
    if cs * 16 + eip not in places:
        raise Failure(f"the machine stopped at {cs:04X}:{eip:04X}, not at the poll")
    return cs * 16 + eip


def hold_esc(qemu, qmp, gdb, breakpoint, deadline):
    """Puts Esc down, for good, while the show stands at the poll the machine has
    stopped at, before that poll reads the keyboard.

    QEMU takes keys only while the machine runs, and on a busy host the show gets
    from one poll to the next sooner than a key can be sent over QMP once we have
    seen it run. So the machine runs in place: the poll becomes a jump to itself, the
    machine goes on (with its interrupts, the BIOS's keyboard handler among them),
    the key goes down, and once the machine has stopped again the poll is put back.
    """
    if gdb.read(breakpoint, len(KEYBOARD_POLL)) != KEYBOARD_POLL:
        raise Failure(f"the machine holds no IN AL, 60h at {breakpoint:X}h")
    gdb.command(f"z0,{breakpoint:x},1")
    gdb.write(breakpoint, JUMP_TO_ITSELF)
    gdb.send("c")
    while not qmp.execute("query-status")["running"]:
        check_running(qemu, qmp, "while it was to run in place at the poll")
        if time.monotonic() > deadline:
            raise Failure("the machine did not run on from the poll")
        time.sleep(POLL_SECONDS)
    qmp.execute("input-send-event", events=[{"type": "key", "data": {
        "down": True, "key": {"type": "qcode", "data": "esc"}}}])
    reply = gdb.interrupt()
    if not reply.startswith(("T", "S")):
        raise Failure(f"the machine, asked to stop, answered {reply!r}")
    gdb.write(breakpoint, KEYBOARD_POLL)
    gdb.command(f"Z0,{breakpoint:x},1")
    # It stopped at the jump, or in an interrupt handler that returns to it.
    eip, cs = gdb.registers()
    if cs * 16 + eip != breakpoint:
        continue_to_poll(qemu, qmp, gdb, breakpoint, deadline)


def step_over(gdb, breakpoint):
    """Executes the poll's IN AL, 60h and stops after it, the breakpoint kept.

    QEMU stops again at a breakpoint it is continued from, so GDB steps over it. A
    step may come back without having executed the instruction (TCG translates an
    instruction that reaches a device again and runs it anew), so we step until
    the processor stands behind it.
    """
    gdb.command(f"z0,{breakpoint:x},1")
    for _ in range(STEP_TRIES):
        reply = gdb.command("s")
        if not reply.startswith(("T05", "S05")):
            raise Failure(f"a single step stopped with {reply!r}")
        eip, cs = gdb.registers()
        if cs * 16 + eip == breakpoint + len(KEYBOARD_POLL):
            break
        if cs * 16 + eip != breakpoint:
            raise Failure(f"a single step from the poll went to {cs:04X}:{eip:04X}")
    else:
        raise Failure(f"{STEP_TRIES} single steps did not get past the poll")
    gdb.command(f"Z0,{breakpoint:x},1")


def check_frame(qmp, work, expected_path, poll):
    """The screen at the poll: video memory as indices, the display as colours."""
    reference = Image.open(expected_path)
    reference.load()
    want = reference.tobytes()
    band = want[BAND_TOP_ROW * WIDTH:(BAND_TOP_ROW + BAND_ROWS) * WIDTH]
    text_pixels = len(band) - band.count(BACKGROUND_COLOUR)
    if not text_pixels:
        raise Failure(f"at poll {poll} our emulator's band holds no text: choose another poll")
    start, got = qmp.video_memory(work)
    end = min(start + len(got), SCREEN_PIXELS)
    if not (start <= BAND_TOP_ROW * WIDTH and (BAND_TOP_ROW + BAND_ROWS) * WIDTH <= end):
        raise Failure(f"the video memory we can read, {start:X}h to {end:X}h, "
                      f"does not hold the band")
    wrong = [i for i in range(start, end) if got[i - start] != want[i]]
    if wrong:
        for i in wrong[:10]:
            log(f"  pixel ({i % WIDTH}, {i // WIDTH}): our emulator {want[i]}, "
                f"the device {got[i - start]}")
        in_band = sum(BAND_TOP_ROW * WIDTH <= i < (BAND_TOP_ROW + BAND_ROWS) * WIDTH for i in wrong)
        raise Failure(f"video memory at poll {poll}: {count(len(wrong), 'pixel')} differ from our "
                      f"emulator's ({in_band} in the band), the first at "
                      f"({wrong[0] % WIDTH}, {wrong[0] // WIDTH})")
    shown_path = os.path.join(work, "frame.ppm")
    qmp.execute("screendump", filename=shown_path)
    shown = Image.open(shown_path).convert("RGB")
    if shown.size != (WIDTH, HEIGHT):
        raise Failure(f"the device displays {shown.size[0]} x {shown.size[1]}, "
                      f"not {WIDTH} x {HEIGHT}")
    palette = reference.getpalette()
    colours = [tuple(c >> 2 for c in palette[3 * i:3 * i + 3]) for i in range(256)]
    for i, rgb in enumerate(shown.getdata()):
        if tuple(c >> 2 for c in rgb) != colours[want[i]]:
            raise Failure(f"the device displays pixel ({i % WIDTH}, {i // WIDTH}) as {rgb}; "
                          f"our emulator has index {want[i]} there, "
                          f"{tuple(c << 2 for c in colours[want[i]])}")
    read = "every pixel" if (start, end) == (0, SCREEN_PIXELS) else \
        f"the pixels of rows {start // WIDTH} to {(end - 1) // WIDTH} (what window A shows)"
    log(f"poll {poll}: the screen is our emulator's: {read} in video memory, every colour "
        f"on the display ({text_pixels} of {WIDTH * BAND_ROWS} band pixels of the text, "
        f"in {len(set(band) - {BACKGROUND_COLOUR})} palette entries)")


def fade_look(qmp, work, carried, ticks):
    """The step of the fade-in that the stopped machine's screen is at, or None when it
    shows no 640 x 480 yet. Video memory must hold the carried picture outside the band
    once the fade has begun, and the colours the device shows for the picture's entries
    must be the palette at one step of the fade."""
    source, palette6, entries = carried
    shown_path = os.path.join(work, "fading.ppm")
    qmp.execute("screendump", filename=shown_path)
    shown = Image.open(shown_path).convert("RGB")
    if shown.size != (WIDTH, HEIGHT):
        return None
    k = fade_step(entry_colours(source, shown.tobytes(), 3, "the device's screen"), palette6, entries, ticks)
    if k is None:
        raise Failure(f"the device shows the picture's entries at no step of the fade's {ticks}")
    if 0 < k < ticks:
        start, memory = qmp.video_memory(work)
        if (start, len(memory)) != (0, SCREEN_PIXELS):
            raise Failure("the device does not show its whole video memory, for the fade's look")
        band = range(BAND_TOP_ROW * WIDTH, (BAND_TOP_ROW + BAND_ROWS) * WIDTH)
        wrong = sum(1 for o, (a, b) in enumerate(zip(source, memory)) if a != b and o not in band)
        if wrong:
            raise Failure(f"during the fade-in {count(wrong, 'pixel')} of video memory outside the band "
                          f"are not the carried picture's entries")
    return k


def whole_to_band_poll(args, qemu, qmp, work, com, program_args, deadline):
    """Runs a show whose frames follow its clock, stopping at every keyboard poll (the
    scroller's, and those of the pieces that poll: the fade's, the pause's) up to poll
    P, the scroller's: its screen, indices and colours, must be our emulator's when
    the frame after that poll begins, the same tick. With --fade-ticks N, the fade's
    poll N/2 gets a look too. Returns the program's exit code."""
    poll = args.band_poll
    core = poll_offset(args.image_elf)
    if com[core - 0x100:core - 0x100 + 2] != KEYBOARD_POLL:
        raise Failure(f"{args.com} carries another image than {args.image_elf}: no IN AL, 60h "
                      f"at {core:04X}h")
    pieces = carried_piece_polls(com, os.path.join(os.path.dirname(args.image_elf), "pieces"), work)
    places = [PSP_SEGMENT * 16 + at for at in [core] + [at for _, at in pieces]]
    fade_poll = [PSP_SEGMENT * 16 + at for name, at in pieces if name == "palette"]
    log(f"polls at {', '.join(f'{p - PSP_SEGMENT * 16:04X}h' for p in places)} "
        f"(the scroller's, then {', '.join(name for name, _ in pieces) or 'no piece'}'s)")

    # Our emulator: the frames drawn before its poll P, and the screen as the next begins.
    report = brimshow_run(args.brimshow, "--key", f"poll:{poll}=01", "--report", args.com, *program_args)
    frames = int(re.search(r"^frames: (\d+)$", report, re.M).group(1))
    expected_frame = os.path.join(work, "expected_frame.png")
    brimshow_run(args.brimshow, "--screenshot", expected_frame, "--screenshot-frame", str(frames + 1),
                 "--frames", str(frames + 2), args.com, *program_args)

    gdb = Gdb(os.path.join(work, "gdb.sock"), deadline)
    for place in places:
        gdb.command(f"Z0,{place:x},1")
    carried = carried_picture(args.com) if args.fade_ticks else None
    fade_polls, at = 0, None
    for n in range(1, poll + 1):
        if at is not None:
            step_over(gdb, at)
        gdb.send("c")
        at = wait_for_poll(qemu, qmp, gdb, places, deadline)
        if carried and fade_poll and at == fade_poll[0]:
            fade_polls += 1
            if fade_polls == args.fade_ticks // 2:
                k = fade_look(qmp, work, carried, args.fade_ticks)
                if not k or k >= args.fade_ticks:
                    raise Failure(f"at the fade's poll {fade_polls} the screen is at step {k} "
                                  f"of the fade's {args.fade_ticks}, not in the fade")
                log(f"at the fade's poll {fade_polls} (poll {n}) the device shows the carried picture "
                    f"at step {k} of the fade's {args.fade_ticks}")
                carried = None
    if carried:
        raise Failure(f"the show polled {count(fade_polls, 'time')} in its fade-in before poll {poll}, "
                      f"fewer than the {args.fade_ticks // 2} of the look")
    if at != places[0]:
        raise Failure(f"poll {poll} is not the scroller's but at {at - PSP_SEGMENT * 16:04X}h")
    log(f"poll {poll} {frames} frames into our emulator's scroll")
    check_frame(qmp, work, expected_frame, poll)
    for place in places:
        gdb.command(f"z0,{place:x},1")
    gdb.send("c")
    return wait_for_end(qemu, qmp, None, deadline, "after the poll")


def check_ending(args, qmp, work, exit_code, expected_text, expected_console):
    if exit_code != 0:
        raise Failure(f"the program ended with exit code {exit_code}, not 0")
    qmp.execute("screendump", filename=os.path.join(work, "ending.ppm"))
    with open(os.path.join(work, "console.bin"), "rb") as f:
        console = f.read()
    if console != expected_console:
        log(f"  our emulator: {expected_console[:120]!r}")
        log(f"  the device:   {console[:120]!r}")
        first = next((i for i, (a, b) in enumerate(zip(console, expected_console)) if a != b),
                     min(len(console), len(expected_console)))
        raise Failure(f"the program wrote {count(len(console), 'byte')} to DOS, our emulator "
                      f"{len(expected_console)}; they differ from byte {first} on")
    column, line = qmp.memory(BIOS_CURSOR, 2, os.path.join(work, "cursor.bin"))
    if args.no_text_memory:
        want = tuple(expected_text[SCREEN_BYTES:])
        if (line, column) != want:
            raise Failure(f"the cursor is at line {line}, column {column}; our emulator leaves it "
                          f"at line {want[0]}, column {want[1]}")
        log(f"console bytes ({len(console)}) and cursor (line {line}, column {column}) "
            f"match our emulator's")
        return
    got = qmp.memory(TEXT_MEMORY, SCREEN_BYTES, os.path.join(work, "text.bin"))
    got += bytes([line, column])
    with open(os.path.join(work, "screen.dat"), "wb") as f:
        f.write(got)
    compare_text(got, expected_text, f"QEMU ({args.device})", "our emulator", engine="QEMU")
    log(f"console bytes ({len(console)}), text screen and cursor (line {line}, column {column}) "
        f"match our emulator's")


def run(args, work, processes):
    started = time.monotonic()
    deadline = started + args.timeout
    with open(args.com, "rb") as f:
        com = f.read()
    with open(args.loader, "rb") as f:
        loader = f.read()
    program_args = [] if args.mode == "no-mode-101h" else ["-t8"]
    disk = os.path.join(work, "disk.img")
    try:
        image = boot_disk(loader, com, command_tail(program_args))
    except DiskError as error:
        raise Failure(f"{args.com}: {error}")
    with open(disk, "wb") as f:
        f.write(image)

    # What our emulator does with the same program: the text screen and the console,
    # which do not depend on how the show ended, so Esc at the first poll gives them at
    # once; and the screen at the poll the check stops at.
    expected_text_path = os.path.join(work, "expected.dat")
    expected_console_path = os.path.join(work, "expected_console.bin")
    # A show run whole is run whole by our emulator too.
    ending = {"no-mode-101h": ["--no-mode-101h"], "whole": []}.get(args.mode, ["--key", "poll:1=01"])
    brimshow_run(args.brimshow, *ending, "--text-dump", expected_text_path,
                 "--console-dump", expected_console_path, args.com, *program_args)
    with open(expected_text_path, "rb") as f:
        expected_text = f.read()
    with open(expected_console_path, "rb") as f:
        expected_console = f.read()
    if len(expected_text) != DUMP_BYTES:
        raise Failure(f"{expected_text_path}: {len(expected_text)} bytes, not a text dump")

    qemu = start_qemu(args, work, disk, with_gdb=args.mode not in ("no-mode-101h", "whole") or args.band_poll)
    processes.append(qemu)
    qmp = Qmp(os.path.join(work, "qmp.sock"), deadline)

    if args.band_poll:
        exit_code = whole_to_band_poll(args, qemu, qmp, work, com, program_args, deadline)
        log(f"the program ended {time.monotonic() - started:.1f} s after the start")
        check_ending(args, qmp, work, exit_code, expected_text, expected_console)
        return

    if args.mode in ("no-mode-101h", "whole"):
        qmp.execute("cont")
        exit_code = wait_for_end(qemu, qmp, None, deadline, "after it started")
        log(f"the program ended {time.monotonic() - started:.1f} s after the start")
        check_ending(args, qmp, work, exit_code, expected_text, expected_console)
        return

    offset = poll_offset(args.image_elf)
    if com[offset - 0x100:offset - 0x100 + 2] != KEYBOARD_POLL:
        raise Failure(f"{args.com} carries another image than {args.image_elf}: no IN AL, 60h "
                      f"at {offset:04X}h")
    breakpoint = PSP_SEGMENT * 16 + offset
    frame = (args.poll - 1) * FRAMES_PER_GLYPH + 1
    expected_frame = os.path.join(work, "expected_frame.png")
    brimshow_run(args.brimshow, "--screenshot", expected_frame, "--screenshot-frame", str(frame),
                 "--frames", str(frame + 1), args.com, *program_args)

    gdb = Gdb(os.path.join(work, "gdb.sock"), deadline)
    gdb.command(f"Z0,{breakpoint:x},1")
    for poll in range(1, args.poll + 1):
        if poll > 1:
            step_over(gdb, breakpoint)
        continue_to_poll(qemu, qmp, gdb, breakpoint, deadline)
    log(f"poll {args.poll} {time.monotonic() - started:.1f} s after the start")
    check_frame(qmp, work, expected_frame, args.poll)

    if args.mode == "esc":
        hold_esc(qemu, qmp, gdb, breakpoint, deadline)
        # This poll reads Esc, and the show must end without another.
        step_over(gdb, breakpoint)
        gdb.send("c")
        exit_code = wait_for_end(qemu, qmp, gdb, deadline, f"after it read Esc at poll {args.poll}")
        log(f"Esc went down before poll {args.poll} read the keyboard; the show ended there")
    else:
        gdb.command(f"z0,{breakpoint:x},1")
        gdb.send("c")
        exit_code = wait_for_end(qemu, qmp, None, deadline, "at the end of its text")
        log(f"the show reached the end of its text "
            f"{time.monotonic() - started:.1f} s after the start")
    check_ending(args, qmp, work, exit_code, expected_text, expected_console)
    log(f"whole run {time.monotonic() - started:.1f} s")


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        description="Runs a show under QEMU on SeaBIOS and a display device's video BIOS, "
                    "and checks it against our emulator.")
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--end-of-text", dest="mode", action="store_const", const="end-of-text",
                      help='"-t8": the screen at poll N, then the show to the end of its text')
    mode.add_argument("--esc", dest="mode", action="store_const", const="esc",
                      help='"-t8": the screen at poll N, then Esc held down from there')
    mode.add_argument("--whole", dest="mode", action="store_const", const="whole",
                      help='"-t8": the show run through to its end, unstopped')
    mode.add_argument("--no-mode-101h", dest="mode", action="store_const", const="no-mode-101h",
                      help="a device without mode 101h: the program must say so and end")
    parser.add_argument("--device", required=True,
                        help="QEMU's display device, e.g. VGA, cirrus-vga, isa-vga")
    parser.add_argument("--machine", default="pc",
                        help="QEMU's machine type (pc; isapc for the ISA devices)")
    parser.add_argument("--no-text-memory", action="store_true",
                        help="the device has no VGA text memory: compare the cursor, not B8000h")
    parser.add_argument("--poll", type=int, default=80, metavar="N",
                        help="the keyboard poll at which the screen is checked (80)")
    parser.add_argument("--fade-ticks", type=int, metavar="N",
                        help="with --band-poll, a show that fades in over N ticks: at the fade's "
                             "poll N/2 the screen must be the picture at one of its steps")
    parser.add_argument("--band-poll", type=int, metavar="P",
                        help="with --whole, stop at every keyboard poll up to the Pth (the "
                             "pieces' too), the scroller's: the screen there must be our "
                             "emulator's (the fade's look, with --fade-ticks, at its poll N/2)")
    parser.add_argument("--brimshow", required=True, metavar="PROGRAM",
                        help="our brimshow, whose emulator gives what to expect")
    parser.add_argument("--loader", required=True, metavar="BOOT.BIN", help="our boot sector")
    parser.add_argument("--image-elf", metavar="ELF",
                        help="the ELF file of the show's image, for where its keyboard poll is "
                             "(needed except with --no-mode-101h)")
    parser.add_argument("--qemu", default="qemu-system-i386", help="the QEMU to run")
    parser.add_argument("--timeout", type=float, default=120, metavar="SECONDS",
                        help="limit for the whole run (120)")
    parser.add_argument("--keep", metavar="DIR",
                        help="copy the working folder (logs, screens, dumps) here")
    parser.add_argument("com", metavar="SHOW.COM", help="the program to run")
    args = parser.parse_args(argv)
    if args.poll < 1:
        parser.error("--poll counts from 1")
    if args.fade_ticks is not None and (not args.band_poll or args.fade_ticks < 2):
        parser.error("--fade-ticks needs --band-poll and a number of ticks from 2")
    if args.band_poll is not None and (args.mode != "whole" or args.band_poll < 1):
        parser.error("--band-poll needs --whole and a poll from 1")
    if (args.mode not in ("no-mode-101h", "whole") or args.band_poll) and not args.image_elf:
        parser.error("--image-elf is needed to stop at the show's keyboard poll")
    for name, path in (("SHOW.COM", args.com), ("--loader", args.loader),
                       ("--image-elf", args.image_elf)):
        if path is not None and not os.path.isfile(path):
            parser.error(f"{name} {path}: no such file")
    if shutil.which(args.qemu) is None:
        parser.error(f"{args.qemu} is not installed")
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
    signal.alarm(int(args.timeout) + 15)

    processes = []
    # Short: the sockets' paths must fit in 108 bytes.
    work = tempfile.mkdtemp(prefix="brimshow-qemu-")
    status, reason = 1, None
    try:
        run(args, work, processes)
        status = 0
    except Failure as failure:
        reason = str(failure)
    except Interrupted as interruption:
        reason = f"interrupted by {interruption}"
    except (OSError, subprocess.SubprocessError, ValueError) as error:
        reason = str(error)
    finally:
        signal.alarm(0)
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(sig, signal.SIG_IGN)
        for process in reversed(processes):
            stop_process(process)
        if status != 0:
            log("QEMU log: " + tail_of(os.path.join(work, "qemu.log"), 8).replace("\n", "\n  "))
        for name in ("qmp.sock", "gdb.sock"):
            if os.path.exists(os.path.join(work, name)):
                os.remove(os.path.join(work, name))
        if args.keep:
            shutil.rmtree(args.keep, ignore_errors=True)
            shutil.copytree(work, args.keep)
            log(f"working folder kept in {args.keep}")
        shutil.rmtree(work, ignore_errors=True)
    label = f"{args.mode}, {args.device}"
    log(f"PASS ({label})" if status == 0 else f"FAIL ({label}): {reason}")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
