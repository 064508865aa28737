#!/usr/bin/python3
"""Checks `brimshow record` and `brimshow web` from the outside.

  check_record.py gif    BRIMSHOW PROGRAM.COM WORK PICTURE.png FONT.bin TEXT.bin
  check_record.py video  BRIMSHOW PROGRAM.COM WORK mp4|webm
  check_record.py errors BRIMSHOW PROGRAM.COM WORK
  check_record.py stop   BRIMSHOW PROGRAM.COM WORK
  check_record.py fade   BRIMSHOW PROGRAM.COM WORK TICKS
  check_record.py sound  BRIMSHOW MUSIC.COM WORK SILENT.COM

gif: a one-second recording at -t4, decoded by Pillow. Its first frame carries
the show's palette; every frame of the show after the first (taken at the mode
switch itself) shows the picture outside the band and, in the band, exactly a
24-row window of the scroll text drawn in its font, at an offset that grows by
-t4's 4 pixels a frame at the rate the frame's instruction cost and 25 million
instructions a second give; the last frame is the closing screen, held 3 s.

video: a one-second recording at -t8 has, by ffprobe, as many 640 x 480 frames
as the command says it wrote, in the codec of its format.

fade: a show that fades in and out over TICKS ticks of its clock, recorded whole at
-t8 and 50 frames a second: every frame before the closing screen shows, outside the
band, the picture at one step k/TICKS of the fade (each pixel's colour the steady
picture's times k/TICKS, as the show writes the DAC), the steps rising from black to
the picture and falling back to black (or within two steps of it: frames come 20 ms
apart, steps 1/70 s), with as many steps in each fade as the frames
it spans: the recorder takes the DAC as it stands at each frame's moment.

sound: two seconds of a show with music, with a second of its closing screen,
recorded as MP4 and WebM: ffprobe finds one audio stream (AAC, Opus) as long as the
frames, which FFmpeg decodes to sound that is not silence, and the command says it
has the music; a GIF of it has none, nor a video of a show without music.

errors: bad input and bad options get their exit code and a message, and leave
no file behind. stop: Ctrl-C during a recording leaves no file behind.

Exit code 0 when every check passes, 1 on a failure, 2 on a usage error.
"""

import json
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from contract import (ASSET_TABLE_OFFSET, BACKGROUND_COLOUR, BAND_ROWS, BAND_TOP_ROW, DOS_TAIL_MAX_BYTES, FIRST_CODE,  # noqa: E402
                      GLYPH_BYTES, GLYPH_WIDTH, IMAGE_ORIGIN, MAX_COM_BYTES, TEXT_COLOUR, TEXT_END)
from contract import SCREEN_HEIGHT as HEIGHT, SCREEN_WIDTH as WIDTH  # noqa: E402
from processes import processor_seconds  # noqa: E402

MIPS = 25
CLOSING_MS = 3000
# How far a frame's cost strays from the mean over a few hundred frames, all per-frame
# work included: the cells' alignment to the window changes a few stores.
FRAME_COST_SPREAD = 0.002


class Failure(Exception):
    pass


def run(argv, **kwargs):
    return subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=kwargs.pop("timeout", 120), **kwargs)


def record(brimshow, com, output, *options):
    result = run([brimshow, "record", com, "-o", output, *options])
    if result.returncode != 0:
        raise Failure(f"brimshow record failed ({result.returncode}): {result.stderr.strip()}")
    m = re.search(r"(\d+) frames at .*: (\d+) of the show.*?, (\d+) of the closing screen", result.stdout)
    if not m:
        raise Failure(f"brimshow record printed no frame count: {result.stdout!r}")
    return int(m.group(1)), int(m.group(2)), int(m.group(3))


def six(rgb):
    return tuple(c >> 2 for c in rgb)


# ---- gif ----------------------------------------------------------------------------

def text_strip(font_path, text_path):
    """The scroll text drawn in its font: 24 rows of 0/1 bytes, one per pixel."""
    font = open(font_path, "rb").read()
    text = open(text_path, "rb").read()
    codes = text[:text.index(TEXT_END)] if TEXT_END in text else text
    rows = [bytearray() for _ in range(BAND_ROWS)]
    for code in codes:
        glyph = font[(code - FIRST_CODE) * GLYPH_BYTES:(code - FIRST_CODE + 1) * GLYPH_BYTES]
        for y in range(BAND_ROWS):
            bits = int.from_bytes(glyph[3 * y:3 * y + 3], "big")
            rows[y] += bytes((bits >> (23 - x)) & 1 for x in range(GLYPH_WIDTH))
    return [bytes(r) for r in rows]


def band_offset(frame, strip, text6, back6, index):
    """Where in the strip the band stands: the offset of the frame being drawn.

    The show draws with no regard for the display, so an instant can fall while a
    frame is half drawn. It draws glyph cell after glyph cell from the left, so
    the band then shows the new frame up to some column, the frame before (4
    pixels further back in the text) from one glyph cell further on, and a mix
    of the two in the cell between.
    """
    rows = []
    for y in range(BAND_TOP_ROW, BAND_TOP_ROW + BAND_ROWS):
        row = bytearray()
        for x in range(WIDTH):
            colour = six(frame.getpixel((x, y))[:3])
            if colour not in (text6, back6):
                raise Failure(f"frame {index}: band pixel ({x}, {y}) is {colour}, neither ink nor paper")
            row.append(colour == text6)
        rows.append(bytes(row))
    if not any(any(r) for r in rows):
        return None

    # Candidates from short probes across the band: each lies in the new frame, in
    # the one before, or across the seam (and then finds nothing).
    probe = 64
    candidates = set()
    for x in range(0, WIDTH - probe + 1, probe):
        ink, y = max((sum(r[x:x + probe]), y) for y, r in enumerate(rows))
        if not ink:
            continue
        at = strip[y].find(rows[y][x:x + probe])
        while at >= 0 and len(candidates) < 4000:
            candidates.update((at - x, at - x + 4))
            at = strip[y].find(rows[y][x:x + probe], at + 1)

    def column(x0, x):
        return bytes(strip[y][x0 + x] for y in range(BAND_ROWS))

    for new in sorted(c for c in candidates if c >= 0):
        old = max(new - 4, 0)
        band_columns = [bytes(r[x] for r in rows) for x in range(WIDTH)]
        seam = 0
        while seam < WIDTH and band_columns[seam] == column(new, seam):
            seam += 1
        if seam == WIDTH:
            return new
        mixed_end = min(seam + 2 * GLYPH_WIDTH, WIDTH)
        mixed_ok = all(band_columns[x][y] in (strip[y][new + x], strip[y][old + x])
                       for x in range(seam, mixed_end) for y in range(BAND_ROWS))
        if mixed_ok and all(band_columns[x] == column(old, x) for x in range(mixed_end, WIDTH)):
            return new
    raise Failure(f"frame {index}: the band is no window of the scroll text in its font, "
                  f"nor a frame of it half drawn over the one before")


def check_gif(brimshow, com, work, picture_path, font_path, text_path):
    from PIL import Image
    total, show_frames, closing = record(brimshow, com, os.path.join(work, "show.gif"), "--mips", str(MIPS),
                                         "--seconds", "1", "--fps", "10", "--", "-t4")
    picture = Image.open(picture_path)
    source = picture.tobytes()
    src6 = [six(picture.getpalette()[3 * i:3 * i + 3]) for i in range(256)]
    text6, back6 = src6[TEXT_COLOUR], src6[BACKGROUND_COLOUR]
    strip = text_strip(font_path, text_path)

    gif = Image.open(os.path.join(work, "show.gif"))
    if gif.size != (WIDTH, HEIGHT):
        raise Failure(f"the GIF is {gif.size}, not {WIDTH} x {HEIGHT}")
    palette = gif.getpalette()
    if [six(palette[3 * i:3 * i + 3]) for i in range(256)] != src6:
        raise Failure("the GIF's palette is not the show's")

    frames = []
    at_ms = 0
    for index in range(gif.n_frames):
        gif.seek(index)
        frames.append((at_ms, gif.info["duration"], gif.convert("RGB")))
        at_ms += gif.info["duration"]
    if at_ms != total * 100:
        raise Failure(f"the GIF lasts {at_ms} ms; {total} frames at 10 a second last {total * 100} ms")

    *show, (closing_at, closing_ms, last) = frames
    offsets = []
    for index, (start_ms, _, frame) in enumerate(show):
        if start_ms == 0:
            continue            # the mode switch itself: the picture is yet to come
        pixels = frame.tobytes()
        for offset in range(WIDTH * HEIGHT):
            if BAND_TOP_ROW * WIDTH <= offset < (BAND_TOP_ROW + BAND_ROWS) * WIDTH:
                continue
            if six(pixels[3 * offset:3 * offset + 3]) != src6[source[offset]]:
                raise Failure(f"frame {index} ({start_ms} ms): pixel ({offset % WIDTH}, "
                              f"{offset // WIDTH}) is not the picture's")
        x0 = band_offset(frame, strip, text6, back6, index)
        if x0 is not None:
            offsets.append((start_ms, x0))
    if len(offsets) < 3:
        raise Failure(f"only {len(offsets)} frames show text in the band")
    for (t1, x1), (t2, x2) in zip(offsets, offsets[1:]):
        if x2 < x1 or (x2 - x1) % 4:
            raise Failure(f"the text went from offset {x1} at {t1} ms to {x2} at {t2} ms, "
                          f"not forward in steps of 4")
    (t1, x1), (t2, x2) = offsets[0], offsets[-1]
    rate = (x2 - x1) / ((t2 - t1) / 1000)
    cost = frame_cost(brimshow, com, "-t4")
    low, high = (4 * MIPS * 1e6 / (cost * (1 + s)) for s in (FRAME_COST_SPREAD, -FRAME_COST_SPREAD))
    # One frame of slack at each end of the measured stretch.
    slack = 2 * 4 / ((t2 - t1) / 1000)
    if not low - slack <= rate <= high + slack:
        raise Failure(f"the text moves {rate:.0f} pixels a second; 25 million instructions a "
                      f"second at -t4 give {low:.0f} to {high:.0f}")

    if closing_ms != CLOSING_MS:
        raise Failure(f"the closing screen is held {closing_ms} ms, not {CLOSING_MS}")
    expected = os.path.join(work, "closing.png")
    result = run([brimshow, "run", "--key", "poll:1=01", "--text-png", expected, com])
    if result.returncode != 0:
        raise Failure(f"brimshow run --text-png failed: {result.stderr.strip()}")
    text = Image.open(expected).convert("RGB")
    top = (HEIGHT - text.height) // 2
    if last.crop((0, top, WIDTH, top + text.height)).tobytes() != text.tobytes():
        raise Failure("the last frame is not the closing screen")
    if set(last.crop((0, 0, WIDTH, top)).getdata()) != {(0, 0, 0)}:
        raise Failure("the closing frame's bars are not black")
    print(f"{gif.n_frames} GIF frames of {total}; {len(offsets)} with text, moving {rate:.0f} "
          f"pixels a second; the closing screen for {closing_ms} ms; "
          f"{os.path.getsize(os.path.join(work, 'show.gif'))} bytes")


# ---- video --------------------------------------------------------------------------

def check_video(brimshow, com, work, extension):
    path = os.path.join(work, "show." + extension)
    total, show_frames, closing = record(brimshow, com, path, "--seconds", "1", "--fps", "10",
                                         "--", "-t8")
    # 11 samples from 0 to 1 s, then Esc is seen at the next keyboard poll.
    if not 11 <= show_frames <= 13 or closing != 30:
        raise Failure(f"{show_frames} frames of the show and {closing} of the closing screen; "
                      f"expected 11 to 13 and 30")
    result = run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                  "-show_entries", "stream=codec_name,width,height,nb_read_frames",
                  "-of", "json", path])
    if result.returncode != 0:
        raise Failure(f"ffprobe cannot read {path}: {result.stderr.strip()}")
    stream = json.loads(result.stdout)["streams"][0]
    codec = {"mp4": "h264", "webm": "vp8"}[extension]
    got = (stream["codec_name"], stream["width"], stream["height"], int(stream["nb_read_frames"]))
    if got != (codec, WIDTH, HEIGHT, total):
        raise Failure(f"ffprobe reads {got}; expected {(codec, WIDTH, HEIGHT, total)}")
    if extension == "mp4":
        boxes = top_level_boxes(path)
        if "moov" not in boxes or "mdat" not in boxes or boxes.index("moov") > boxes.index("mdat"):
            raise Failure(f"{path}: its boxes come as {boxes}; the index (moov) must come before the "
                          f"data (mdat), so that it plays while it downloads")
        print(f"{path}: its boxes come as {', '.join(boxes)}")
        check_progress(brimshow, com, work)
    print(f"{path}: {total} frames of {WIDTH} x {HEIGHT} in {codec}")


def streams_of(path):
    """Each stream's codec type, codec and length in seconds, by ffprobe: the
    container's length where a stream keeps none (WebM)."""
    result = run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name,duration:format=duration",
                  "-of", "json", path])
    if result.returncode != 0:
        raise Failure(f"ffprobe cannot read {path}: {result.stderr.strip()}")
    probed = json.loads(result.stdout)
    whole = float(probed["format"].get("duration", 0))
    return [(s["codec_type"], s["codec_name"], float(s.get("duration", whole))) for s in probed["streams"]]


def check_sound(brimshow, com, work, silent_com):
    for extension, codec in (("mp4", "aac"), ("webm", "opus")):
        path = os.path.join(work, "music." + extension)
        result = run([brimshow, "record", com, "-o", path, "--seconds", "2", "--closing", "1", "--fps", "10"])
        if result.returncode != 0:
            raise Failure(f"brimshow record failed ({result.returncode}): {result.stderr.strip()}")
        if "with its music" not in result.stdout:
            raise Failure(f"brimshow record does not say the recording has the music: {result.stdout!r}")
        streams = streams_of(path)
        video = [s for s in streams if s[0] == "video"]
        audio = [s for s in streams if s[0] == "audio"]
        if len(video) != 1 or len(audio) != 1 or audio[0][1] != codec:
            raise Failure(f"{path}: its streams are {streams}; expected one video and one {codec} stream")
        if abs(audio[0][2] - video[0][2]) > 0.12:
            raise Failure(f"{path}: the sound lasts {audio[0][2]:.3f} s, the frames {video[0][2]:.3f} s")
        pcm = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-ac", "1", "-ar", "48000", "-"],
                             capture_output=True, timeout=60).stdout
        samples = memoryview(pcm).cast("h") if len(pcm) % 2 == 0 else memoryview(pcm[:-1]).cast("h")
        second = [abs(x) for x in samples[:48000]]
        if not second or max(second) < 1000:
            raise Failure(f"{path}: its first second of sound is silence (at most {max(second, default=0)})")
        print(f"{path}: {codec} sound of {audio[0][2]:.2f} s under {video[0][2]:.2f} s of frames")
    for program, name in ((com, "music.gif"), (silent_com, "silent.mp4")):
        path = os.path.join(work, name)
        result = run([brimshow, "record", program, "-o", path, "--seconds", "1", "--closing", "0.5", "--fps", "10"])
        if result.returncode != 0:
            raise Failure(f"brimshow record failed ({result.returncode}): {result.stderr.strip()}")
        if "with its music" in result.stdout:
            raise Failure(f"{name}: brimshow record says it has music: {result.stdout!r}")
        if name.endswith(".mp4") and any(s[0] == "audio" for s in streams_of(path)):
            raise Failure(f"{path}: a show without music is recorded with a sound track")


def top_level_boxes(path):
    with open(path, "rb") as f:
        data = f.read()
    boxes, at = [], 0
    while at + 8 <= len(data):
        size = int.from_bytes(data[at:at + 4], "big")
        boxes.append(data[at + 4:at + 8].decode("latin1"))
        if size == 1:
            size = int.from_bytes(data[at + 8:at + 16], "big")
        if size < 8:
            break
        at += size
    return boxes


def frame_cost(brimshow, com, *program_args):
    """What one frame of the show costs, in instructions: the count between two frames
    a few hundred apart, from `brimshow run --report --frames`, so that the test holds
    whatever the scroll loop costs today."""
    counts = []
    for frames in (10, 410):
        result = run([brimshow, "run", "--report", "--frames", str(frames), com, *program_args])
        found = re.search(r"^instructions: (\d+)$", result.stdout, re.M)
        if result.returncode != 0 or not found:
            raise Failure(f"brimshow run --report --frames {frames} gave no count: {result.stderr.strip()}")
        counts.append(int(found.group(1)))
    return (counts[1] - counts[0]) / 400


def instruction_count(brimshow, com, *program_args):
    result = run([brimshow, "run", "--report", com, *program_args])
    found = re.search(r"^instructions: (\d+)$", result.stdout, re.M)
    if result.returncode != 0 or not found:
        raise Failure(f"brimshow run --report gave no instruction count: {result.stderr.strip()}")
    return int(found.group(1))


def check_progress(brimshow, com, work):
    """On a terminal the progress line gives the total: here the show's last 1.39 s
    or so at -t8 on a 386DX-40 (from its instruction count) and 1 s of the closing screen."""
    import pty
    mips = 13.3
    length = instruction_count(brimshow, com, "-t8") / (mips * 1e6)
    expected = f"of {length - 24 + 1:.1f} s recorded"
    master, slave = pty.openpty()
    try:
        process = subprocess.Popen([brimshow, "record", com, "-o", os.path.join(work, "tail.gif"),
                                    "--machine", "386dx-40", "--from", "24", "--closing", "1", "--fps", "5",
                                    "--", "-t8"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=slave)
        os.close(slave)
        seen = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
        process.wait(timeout=120)
    finally:
        os.close(master)
    text = seen.decode(errors="replace")
    if process.returncode != 0 or expected not in text:
        raise Failure(f"the progress line on a terminal does not say {expected!r}: "
                      f"{text.strip()[-200:]!r}")
    print(f"on a terminal the progress line says {expected!r}")


# ---- fade -----------------------------------------------------------------------------

FADE_FPS = 50
CLOCK_HZ = 1193182 / 17045


def check_fade(brimshow, com, work, ticks):
    import io
    import struct
    from PIL import Image
    ticks = int(ticks)
    _, show_frames, _ = record(brimshow, com, os.path.join(work, "fade.gif"), "--fps", str(FADE_FPS),
                               "--closing", "0.1", "--", "-t8")
    # The picture as the show carries it: its pixels' palette entries, and the palette
    # in the DAC's six bits.
    with open(com, "rb") as f:
        image = f.read()
    at = struct.unpack_from("<I", image, ASSET_TABLE_OFFSET - IMAGE_ORIGIN)[0] - IMAGE_ORIGIN
    picture = Image.open(io.BytesIO(image[at:]))
    palette6 = [c >> 2 for c in picture.getpalette()[:768]]
    indices = picture.tobytes()
    points = [(x, y) for y in range(7, HEIGHT, 23) for x in range(5, WIDTH, 17)
              if not BAND_TOP_ROW <= y < BAND_TOP_ROW + BAND_ROWS]
    entries = sorted({indices[y * WIDTH + x] for x, y in points})
    levels = [k * 256 // ticks for k in range(ticks + 1)]

    def scaled(entry, k):
        return tuple(c * levels[k] >> 8 for c in palette6[3 * entry:3 * entry + 3])

    gif = Image.open(os.path.join(work, "fade.gif"))
    steps = []
    # Frames that change nothing lengthen the one before: the show's are those that start
    # before its last frame's end.
    at_ms = 0
    for index in range(gif.n_frames):
        gif.seek(index)
        if at_ms >= show_frames * 1000 // FADE_FPS:
            break
        at_ms += gif.info.get("duration", 0)
        frame = gif.convert("RGB")
        pixels = frame.tobytes()
        shown = {}
        for x, y in points:
            o = 3 * (y * WIDTH + x)
            shown[indices[y * WIDTH + x]] = six(pixels[o:o + 3])
        # The tick writes the registers in order, so a frame taken while it writes holds
        # the next step below some entry and the last step from it on; at any other
        # moment, one step throughout.
        found = None
        for k in range(ticks + 1):
            for newer in (k + 1, k - 1) if 0 < k < ticks else (k + 1,) if k == 0 else (k - 1,):
                if not 0 <= newer <= ticks:
                    continue
                split = 0
                while split < len(entries) and scaled(entries[split], newer) == shown[entries[split]]:
                    split += 1
                if all(scaled(e, k) == shown[e] for e in entries[split:]):
                    found = k if split < len(entries) else newer
                    break
            if found is not None:
                break
        if found is None:
            raise Failure(f"frame {index} shows the picture at no step of the fade: the DAC not as it stood")
        steps.append(found)
    # The last step, black, stands a tick before text mode: the last frame may come before it.
    if not steps or steps[0] != 0 or steps[-1] > 2 or ticks not in steps:
        raise Failure(f"the recording does not rise from black to the picture and fall back: {steps}")
    top, last_top = steps.index(ticks), len(steps) - 1 - steps[::-1].index(ticks)
    rising, falling = steps[:top + 1], steps[last_top:]
    if rising != sorted(rising) or falling != sorted(falling, reverse=True) or \
            any(k != ticks for k in steps[top:last_top + 1]):
        raise Failure(f"the fade's steps do not rise, hold and fall: {steps}")
    # Frames come 20 ms apart and steps 1/70 s: a fade of TICKS ticks spans about
    # TICKS / 70 * 50 frames, each at a step of its own.
    least = int(ticks / CLOCK_HZ * FADE_FPS) - 2
    for name, part in (("in", rising), ("out", falling)):
        between = len({k for k in part if 0 < k < ticks})
        if between < least:
            raise Failure(f"the fade-{name} shows {between} steps between black and the picture, "
                          f"fewer than the {least} frames it spans")
    print(f"{len(steps)} frames of the show, each the picture at a step of the fade's {ticks}: "
          f"{len(set(rising)) - 2} steps between black and the picture rising, {len(set(falling)) - 2} falling")


# ---- errors -------------------------------------------------------------------------

def listing(folder):
    """Every file and folder under `folder`, hidden ones too, by its path within it."""
    found = set()
    for at, folders, files in os.walk(folder):
        found.update(os.path.relpath(os.path.join(at, name), folder) for name in folders + files)
    return found


def check_errors(brimshow, com, work):
    not_com = os.path.join(work, "show.txt")
    with open(not_com, "wb") as f:
        f.write(open(com, "rb").read())
    missing = os.path.join(work, "MISSING.COM")
    gif = os.path.join(work, "out.gif")
    page = os.path.join(work, "out.html")
    nowhere = os.path.join(work, "no-such-folder", "out.gif")
    # Inputs and outputs that are not regular files, a link from an output to the
    # input, and files of the user's that look like our temporary ones.
    special = os.path.join(work, "special")
    os.makedirs(special)
    folder_com, fifo_com = os.path.join(special, "FOLDER.COM"), os.path.join(special, "FIFO.COM")
    fifo_gif, folder_gif = os.path.join(special, "fifo.gif"), os.path.join(special, "folder.gif")
    os.mkdir(folder_com)
    os.mkdir(folder_gif)
    os.mkfifo(fifo_com)
    os.mkfifo(fifo_gif)
    big_com, empty_com = os.path.join(special, "BIG.COM"), os.path.join(special, "EMPTY.COM")
    with open(big_com, "wb") as f:
        f.write(b"\x90" * (MAX_COM_BYTES + 1))
    open(empty_com, "wb").close()
    # A show named after a DOS device (CON is the console, whatever the extension).
    device_com = os.path.join(special, "con.com")
    with open(device_com, "wb") as f:
        f.write(open(com, "rb").read())
    linked_com = os.path.join(special, "LINKED.COM")
    with open(linked_com, "wb") as f:
        f.write(open(com, "rb").read())
    link_to_com_gif, link_to_com_html = os.path.join(special, "link.gif"), os.path.join(special, "link.html")
    os.symlink("LINKED.COM", link_to_com_gif)
    os.symlink("LINKED.COM", link_to_com_html)
    for name in (".out.gif.partial-1", "out.gif.part", ".out.gif.XXXXXX"):
        with open(os.path.join(special, name), "w") as f:
            f.write("the user's own")
    before = {name: open(os.path.join(special, name), "rb").read() if os.path.isfile(os.path.join(special, name))
              else None for name in os.listdir(special)}
    cases = [
        # (arguments, exit code, what the message must say)
        (["record", missing, "-o", gif], 1, "cannot open"),
        (["record", not_com, "-o", gif], 2, "not a DOS .COM program"),
        (["record", com], 2, "no recording given"),
        (["record", com, "-o", os.path.join(work, "out.avi")], 2, "unknown format"),
        (["record", com, "-o", gif, "--fps", "abc"], 2, "--fps needs a number above 0 and at most 240"),
        (["record", com, "-o", gif, "--fps", "1e9"], 2, "--fps needs a number above 0 and at most 240"),
        (["record", com, "-o", gif, "--seconds", "nan"], 2, "--seconds needs a number above 0"),
        (["record", com, "-o", gif, "--mips", "0"], 2, "--mips needs a number above 0"),
        (["record", com, "-o", gif, "--seconds", "-1"], 2, "--seconds needs a number above 0"),
        (["record", com, "-o", gif, "--from", "1s"], 2, "--from needs a number of 0 or more"),
        (["record", com, "-o", gif, "--fps", "60"], 2, "at most 50 for a GIF"),
        (["record", com, "-o", gif, "--frobnicate"], 2, "unknown option --frobnicate"),
        # A program's argument before "--", or a second word: named, and told where it goes.
        (["record", com, "-o", gif, "-t4"], 2, "-t4: the program's own arguments go after --"),
        (["record", com, "extra", "-o", gif], 2, "extra: the program's own arguments go after --"),
        (["record", com, "-o", gif, "--machine", "vax"], 2, "--machine vax: no such machine; the machines are"),
        (["record", com, "-o", gif, "--from", "100", "--", "-t8"], 1,
         "--from 100 is past the end of the show, which lasts "
         f"{instruction_count(brimshow, com, '-t8') / 54e6:.2f} s on a 486DX2-66 (54 MIPS)"),
        # What DOS cannot take as a command tail, on every command that passes one.
        (["record", com, "-o", gif, "--", "-t8\nECHO INJECTED"], 2, "cannot hold a line break (0Ah), character 5 of it"),
        (["web", com, "-o", page, "--", "-t8\nECHO INJECTED COMMAND RAN\nREM"], 2, "cannot hold a line break"),
        (["web", com, "-o", page, "--", "x" * 1000], 2,
         f"tail is 1001 bytes (a blank before each argument); DOS takes at most {DOS_TAIL_MAX_BYTES}"),
        # A tail that DOS would take, but not with the speed the page adds to it.
        (["web", com, "-o", page, "--", "x" * (DOS_TAIL_MAX_BYTES - 4)], 2,
         f"tail is {DOS_TAIL_MAX_BYTES - 3} bytes (a blank before each argument), and the page adds its speed"),
        (["web", com, "-o", page, "--mips", "fast"], 2, "--mips needs a number above 0"),
        (["play", "--headless", "--pictures", work, com, "x" * DOS_TAIL_MAX_BYTES], 2,
         f"DOS takes at most {DOS_TAIL_MAX_BYTES}"),
        (["record", com, "-o", nowhere], 1, "cannot write in"),
        (["record", com, "-o", nowhere.replace(".gif", ".mp4")], 1, "cannot write in"),
        (["record", folder_com, "-o", gif], 1, "FOLDER.COM: is a folder, not a file"),
        (["record", fifo_com, "-o", gif], 1, "FIFO.COM: not a regular file"),
        (["record", com, "-o", fifo_gif], 1, "fifo.gif: not a regular file; we write only regular files"),
        (["record", com, "-o", folder_gif], 1, "folder.gif: is a folder; we write only regular files"),
        (["record", linked_com, "-o", link_to_com_gif], 1, "is the show itself; we never write over an input"),
        (["record", device_com, "-o", gif], 1,
         "con.com: DOS takes CON for the console, whatever follows the dot, so a program of that name never runs"),
        (["web", folder_com, "-o", page], 1, "FOLDER.COM: is a folder, not a file"),
        (["web", fifo_com, "-o", page], 1, "FIFO.COM: not a regular file"),
        (["web", big_com, "-o", page], 1, f"BIG.COM: {MAX_COM_BYTES + 1} bytes, more than the {MAX_COM_BYTES}"),
        (["web", empty_com, "-o", page], 1, "EMPTY.COM: the file is empty"),
        (["web", linked_com, "-o", link_to_com_html], 1, "is the show itself; we never write over an input"),
        (["web", missing, "-o", page], 1, "cannot open"),
        (["web", not_com, "-o", page], 2, "not a DOS .COM program"),
        (["web", com, "-o", os.path.join(work, "out.png")], 2, "written as .html"),
        (["web", com, "-o", nowhere.replace(".gif", ".html")], 1, "no-such-folder"),
        (["web"], 2, "no show given"),
    ]
    # A build without the page's engine has no `web` to try.
    if run([brimshow, "web", "--help"]).returncode != 0:
        cases = [case for case in cases if case[0][0] != "web"]
    for argv, code, message in cases:
        # Run in the work folder, so that what a command might leave where it runs is
        # seen too.
        present = listing(work)
        result = run([brimshow, *argv], cwd=work)
        if result.returncode != code or message not in result.stderr:
            raise Failure(f"brimshow {' '.join(argv)}: exit code {result.returncode}, "
                          f"message {result.stderr.strip().splitlines()[:1]}; expected exit code "
                          f"{code} and a message with {message!r}")
        if listing(work) - present:
            raise Failure(f"brimshow {' '.join(argv)} left {sorted(listing(work) - present)} behind")
    after = {name: open(os.path.join(special, name), "rb").read() if os.path.isfile(os.path.join(special, name))
             else None for name in os.listdir(special)}
    if after != before or not os.path.islink(link_to_com_gif) or not stat.S_ISFIFO(os.stat(fifo_gif).st_mode):
        raise Failure(f"the special files changed: {sorted(set(after) ^ set(before))}")
    # A recording through a link writes the file it names and keeps the link, and
    # leaves the user's look-alike files as they were.
    target = os.path.join(special, "target.gif")
    open(target, "wb").close()
    os.symlink("target.gif", os.path.join(special, "out.gif"))
    result = run([brimshow, "record", com, "-o", os.path.join(special, "out.gif"), "--seconds", "0.2",
                  "--closing", "0"])
    if result.returncode != 0 or not os.path.islink(os.path.join(special, "out.gif")) or \
            open(target, "rb").read(6) != b"GIF89a":
        raise Failure(f"a recording through a link: exit code {result.returncode}, {result.stderr.strip()!r}")
    for name in (".out.gif.partial-1", "out.gif.part", ".out.gif.XXXXXX"):
        if open(os.path.join(special, name)).read() != "the user's own":
            raise Failure(f"{name} of the user's was overwritten")
    # The page of a show named after a device hands its DOS the show as SHOW.COM, and says so.
    if any(case[0][0] == "web" for case in cases):
        result = run([brimshow, "web", device_com, "-o", page])
        if result.returncode != 0 or '"program":"SHOW.COM"' not in open(page, encoding="utf-8").read() or \
                "note: DOS takes CON for the console" not in result.stdout:
            raise Failure(f"brimshow web of con.com: exit code {result.returncode}, {result.stdout.strip()!r}")
        os.remove(page)
    shutil.rmtree(special)
    for command in ("record", "web") if any(case[0][0] == "web" for case in cases) else ("record",):
        result = run([brimshow, command, "--help"])
        if result.returncode != 0 or "usage: brimshow " + command not in result.stdout:
            raise Failure(f"brimshow {command} --help: exit code {result.returncode}")
    print(f"{len(cases)} bad inputs refused, nothing left behind; --help on both")


def check_stop(brimshow, com, work):
    target = os.path.join(work, "out.gif")
    present = listing(work)
    process = subprocess.Popen([brimshow, "record", com, "-o", target], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, cwd=work)
    # Wait until the recording is under way: its temporary file is there, and it has
    # been busy for a while (running the show ahead for its length, or recording it).
    def under_way():
        return any(n.startswith(".out.gif.") for n in os.listdir(work)) and processor_seconds(process.pid) >= 0.3

    deadline = time.monotonic() + 30
    while not under_way():
        if time.monotonic() > deadline or process.poll() is not None:
            process.kill()
            raise Failure("the recording never began to write its file")
        time.sleep(0.05)
    process.send_signal(signal.SIGINT)
    try:
        _, stderr = process.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()
        raise Failure("the recording did not stop within 30 s of Ctrl-C")
    if process.returncode != 1 or "stopped" not in stderr:
        raise Failure(f"after Ctrl-C: exit code {process.returncode}, message {stderr.strip()!r}")
    if listing(work) - present:
        raise Failure(f"a stopped recording left {sorted(listing(work) - present)} behind")
    print("Ctrl-C stopped the recording and left nothing behind")


def main(argv):
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    mode, brimshow, com, work, *rest = argv
    os.makedirs(work, exist_ok=True)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work, exist_ok=True)
    try:
        if mode == "gif":
            check_gif(brimshow, com, work, *rest)
        elif mode == "video":
            check_video(brimshow, com, work, *rest)
        elif mode == "errors":
            check_errors(brimshow, com, work)
        elif mode == "stop":
            check_stop(brimshow, com, work)
        elif mode == "fade":
            check_fade(brimshow, com, work, *rest)
        elif mode == "sound":
            check_sound(brimshow, com, work, *rest)
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except Failure as failure:
        print(f"FAILED: {failure}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
