#!/usr/bin/python3
"""A show's music as the page's engine plays it, against ours.

We make a show with a short MIDI tune of our own (notes of several lengths and
loudnesses, a rest, a drum) and run it in the page's DOSBox (the WebAssembly build of
the npm package emulators, in Node), keeping every sample the engine pushes, twice:
with the OPL2 and the speaker that the page's dosbox.conf turns on, against the sound
our emulator and renderer give the show (`brimshow play --headless --wav`); and with
no Sound Blaster at all, where the show finds no AdLib and plays the melody on the PC
speaker, against the tune's own replay on the speaker (`brimshow music --speaker
--wav`). DOSBox's OPL and speaker emulation are none of ours. The engine starts its
sound while DOS boots, so each pair is put in step by the lag at which their
loudness envelopes (RMS in 10 ms) correlate best; then:
  - the envelopes correlate well at that lag;
  - every note's onset in ours has one in the engine's within 30 ms (three of the
    envelope's frames: a tick of the show's clock is 7 ms, and DOSBox applies the
    chip's writes in its own steps);
  - the show ends with the tune's end in both, the same time after its first note
    (within 50 ms): the chip or the speaker falls silent then.
The figures are printed.

usage: engine_sound.py --brimshow PATH --node PATH --session engine_session.js
                       --textdump TEXTDUMP.COM --picture PICTURE [--keep DIR]

Exit code 0, or 1 with a one-line reason. Debian's python3 alone.
"""

import argparse
import array
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from run_dosbox import DUMP_BYTES, Failure, log  # noqa: E402

RATE = 48000
HOP = RATE // 100  # 10 ms
# A 386SX-16's cycles, not the page's 54,000: the engine keeps to the wall clock, and a
# machine it can emulate with room to spare keeps its sound in time when the tests
# around it load the host. The tune runs on the timer, whatever the speed.
CYCLES = 4800
MOST_LAG_SECONDS = 8
LEAST_CORRELATION = 0.9
ONSET_SLACK = 0.03
LENGTH_SLACK = 0.05


def midi_file():
    """Type 0 at 96 ticks a quarter, 120 a minute: after a quarter of a second, a
    melody on a piano whose notes differ in length and loudness, a rest of a second, a
    bass under it and a drum."""
    events = bytearray()

    def at(delta, *message):
        value, out = delta, [delta & 0x7F]
        while value > 0x7F:
            value >>= 7
            out.insert(0, 0x80 | (value & 0x7F))
        events.extend(out)
        events.extend(message)

    at(0, 0xC0, 0)
    at(0, 0xC1, 33)
    # A quarter of a second before the first note: the engine's mixer starts while DOS boots,
    # and its first blocks may come late under load.
    rest = 48
    melody = [(60, 48, 110), (64, 48, 70), (67, 96, 120), (72, 24, 90), (71, 24, 60), (69, 144, 127),
              (None, 192, 0), (65, 48, 100), (62, 48, 80), (59, 96, 127), (60, 192, 110)]
    for i, (note, length, velocity) in enumerate(melody):
        if note is None:
            at(length, 0xB0, 7, 127)  # a second of nothing
            continue
        at(rest, 0x90, note, velocity)
        rest = 0
        if i % 3 == 0:
            at(0, 0x91, note - 24, 100)
            at(0, 0x99, 36, 120)
        at(length - 12, 0x80, note, 0)
        if i % 3 == 0:
            at(0, 0x81, note - 24, 0)
            at(0, 0x89, 36, 0)
        at(12, 0xB0, 7, 127)
    at(0, 0xFF, 0x2F, 0)
    return (b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + b"MTrk" + struct.pack(">I", len(events)) +
            bytes(events))


def read_wav(path):
    with wave.open(path) as w:
        if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (1, 2, RATE):
            raise Failure(f"{path}: not 16-bit mono at {RATE} Hz")
        samples = array.array("h", w.readframes(w.getnframes()))
    return [s / 32768 for s in samples]


def read_floats(path):
    samples = array.array("f")
    with open(path, "rb") as f:
        samples.frombytes(f.read())
    return list(samples)


def envelope(samples):
    """The RMS of each 10 ms about its own mean: DOSBox holds its speaker's output at a
    level of its own while it is off, which is silence."""
    out = []
    for i in range(0, len(samples) - HOP + 1, HOP):
        frame = samples[i:i + HOP]
        mean = sum(frame) / HOP
        out.append(math.sqrt(sum((x - mean) ** 2 for x in frame) / HOP))
    return out


def correlation(a, b):
    n = min(len(a), len(b))
    if n < 2:
        return 0
    a, b = a[:n], b[:n]
    ma, mb = sum(a) / n, sum(b) / n
    cov = sum((x - ma) * (y - mb) for x, y in zip(a, b))
    va, vb = sum((x - ma) ** 2 for x in a), sum((y - mb) ** 2 for y in b)
    return cov / math.sqrt(va * vb) if va > 0 and vb > 0 else 0


def onsets(env):
    """Where a note begins: the frames where the loudness rises fastest over 30 ms,
    by a tenth of the loudest at least, 50 ms apart at least."""
    loudest = max(env) or 1
    rise = [0, 0, 0] + [env[i] - env[i - 3] for i in range(3, len(env))]
    found = []
    for i in range(3, len(env)):
        if rise[i] > loudest / 10 and rise[i] == max(rise[max(0, i - 5):i + 6]):
            if not found or i - found[-1] >= 5:
                found.append(i)
    return found


def sounding(env):
    """The first and last frames louder than a hundredth of the loudest."""
    loudest = max(env)
    heard = [i for i, e in enumerate(env) if e > loudest / 100]
    return heard[0], heard[-1]


def engine_sound(args, com, work, adlib):
    out = os.path.join(work, "engine-adlib" if adlib else "engine-speaker")
    os.makedirs(out)
    # The page's dosbox.conf for a show with music (host/web/dos_session.cpp), at CYCLES,
    # with our own program after the show to say it is over; without the AdLib, no
    # Sound Blaster at all, the speaker alone.
    card = ["sbtype=sb1", "sbbase=220", "irq=7", "dma=1", "oplmode=opl2", "oplemu=default", f"oplrate={RATE}"]
    conf = "\n".join([
        "[sdl]", "autolock=false", "[dosbox]", "machine=svga_s3", "memsize=16",
        "[cpu]", "core=auto", f"cycles=fixed {CYCLES}",
        "[mixer]", "nosound=false", f"rate={RATE}", "blocksize=1024", "prebuffer=40",
        "[sblaster]", *(card if adlib else ["sbtype=none", "oplmode=none"]),
        "[speaker]", "pcspeaker=true", f"pcrate={RATE}", "tandy=off", "disney=false",
        "[autoexec]", "@echo off", "mount c .", "c:", "SHOW.COM", "TEXTDUMP.COM SCREEN.DAT", ""])
    job = {"engine": "dosbox", "conf": conf, "out": out, "wait_for": "SCREEN.DAT", "wait_bytes": DUMP_BYTES,
           "files": {"SHOW.COM": com, "TEXTDUMP.COM": os.path.abspath(args.textdump)},
           "sound": "sound.f32", "timeout": 120}
    with open(os.path.join(out, "job.json"), "w") as f:
        json.dump(job, f)
    result = subprocess.run([args.node, os.path.abspath(args.session), os.path.join(out, "job.json")],
                            capture_output=True, text=True, timeout=180)
    if result.returncode != 0:
        raise Failure(f"the engine's session failed: {(result.stderr or result.stdout).strip()[-300:]}")
    with open(os.path.join(out, "session.json")) as f:
        session = json.load(f)
    if session.get("sound_rate") != RATE:
        raise Failure(f"the engine's sound runs at {session.get('sound_rate')} Hz, not the {RATE} asked for")
    return read_floats(os.path.join(out, "sound.f32"))


def run(args, work):
    tune = os.path.join(work, "tune.mid")
    with open(tune, "wb") as f:
        f.write(midi_file())
    text = os.path.join(work, "text.txt")
    with open(text, "w") as f:
        f.write("MUSIC.")
    com = os.path.join(work, "SHOW.COM")
    made = subprocess.run([args.brimshow, "make", "--picture", args.picture, "--text", text, "--music", tune,
                           "-o", com], capture_output=True, text=True)
    if made.returncode != 0:
        raise Failure(f"make refused the show: {made.stderr.strip()}")
    # Ours on the AdLib: the show in our emulator; on the speaker: the tune's own
    # replay, as the show plays it where there is no AdLib.
    wav = os.path.join(work, "ours.wav")
    played = subprocess.run([args.brimshow, "play", "--headless", "--pictures", work, "--wav", wav, com],
                            capture_output=True, text=True)
    if played.returncode != 0:
        raise Failure(f"play --headless failed: {played.stderr.strip()}")
    speaker_wav = os.path.join(work, "speaker.wav")
    replayed = subprocess.run([args.brimshow, "music", "--speaker", "--wav", speaker_wav, tune],
                              capture_output=True, text=True)
    if replayed.returncode != 0:
        raise Failure(f"brimshow music --speaker failed: {replayed.stderr.strip()}")
    compare("on the AdLib", envelope(read_wav(wav)), envelope(engine_sound(args, com, work, True)))
    compare("on the PC speaker", envelope(read_wav(speaker_wav)), envelope(engine_sound(args, com, work, False)))


def compare(what, ours, theirs):
    if not theirs or max(theirs) < 1e-3:
        raise Failure(f"{what}: the engine pushed {len(theirs) * HOP} samples, all but silent")
    # The engine's sound begins with DOS's boot: the lag at which ours lies best in it.
    best, lag = -1, 0
    for shift in range(0, min(len(theirs), MOST_LAG_SECONDS * 100)):
        r = correlation(ours, theirs[shift:])
        if r > best:
            best, lag = r, shift
    # Each loudness its own scale: the engine mixes the chip at a level of its own.
    ours_on, theirs_on = onsets(ours), [t - lag for t in onsets(theirs)]
    theirs = theirs[lag:]
    missed, worst = [], 0
    for o in ours_on:
        nearest = min(theirs_on, key=lambda t: abs(t - o), default=None)
        if nearest is None or abs(nearest - o) * HOP / RATE > ONSET_SLACK:
            missed.append(o * HOP / RATE)
        else:
            worst = max(worst, abs(nearest - o) * HOP / RATE)
    (a0, a1), (b0, b1) = sounding(ours), sounding(theirs)
    length_ours, length_theirs = (a1 - a0) * HOP / RATE, (b1 - b0) * HOP / RATE
    log(f"{what}: envelopes correlate {best:.3f} at a lag of {lag * HOP / RATE:.2f} s; {len(ours_on)} onsets in "
        f"ours, {len(theirs_on)} in the engine's, the farthest apart {worst * 1000:.0f} ms; the tune sounds "
        f"{length_ours:.2f} s in ours, {length_theirs:.2f} s in the engine's")
    if best < LEAST_CORRELATION:
        raise Failure(f"{what}: the envelopes correlate {best:.3f} at best, under {LEAST_CORRELATION}")
    if len(ours_on) < 6:
        raise Failure(f"{what}: only {len(ours_on)} onsets found in our sound: the tune has more notes")
    if missed:
        raise Failure(f"{what}: our onsets at {', '.join(f'{m:.2f}' for m in missed)} s have none in the "
                      f"engine's within {ONSET_SLACK * 1000:.0f} ms")
    if abs(length_ours - length_theirs) > LENGTH_SLACK:
        raise Failure(f"{what}: the tune sounds {length_theirs:.2f} s in the engine, {length_ours:.2f} s in ours")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("brimshow", "node", "session", "textdump", "picture"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--keep", help="leave the work here (a new or empty folder)")
    args = parser.parse_args(argv)
    work = args.keep or tempfile.mkdtemp(prefix="brimshow-engine-sound-")
    os.makedirs(work, exist_ok=True)
    try:
        run(args, work)
    except Failure as failure:
        print(f"FAIL: {failure}")
        return 1
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
