#!/usr/bin/python3
"""brimshow music from the command line: what it says of a Freedoom track, a tune cut
to a room, the tune and its sound written as files that other programs read (the WAV
through Python's wave module and ffprobe), and the refusals, each with its reason.

usage: music_test.py BRIMSHOW
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

BRIMSHOW = sys.argv[1]
WAD = "/usr/share/games/doom/freedoom2.wad"


def music(*args):
    return subprocess.run([BRIMSHOW, "music", *args], capture_output=True, text=True)


def lump(name):
    with open(WAD, "rb") as f:
        data = f.read()
    count, directory = struct.unpack_from("<ii", data, 4)
    for i in range(count):
        offset, size, found = struct.unpack_from("<ii8s", data, directory + 16 * i)
        if found.rstrip(b"\0") == name.encode():
            return data[offset:offset + size]
    raise LookupError(name)


def vlq(n):
    out = [n & 0x7F]
    while n > 0x7F:
        n >>= 7
        out.insert(0, 0x80 | (n & 0x7F))
    return bytes(out)


def midi_of(events):
    """A type 0 MIDI file at 96 ticks a quarter note (120 beats a minute: 192 ticks a second)."""
    track = events + vlq(0) + b"\xff\x2f\x00"
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + b"MTrk" + struct.pack(">I", len(track)) + track


def one_note(ticks):
    return midi_of(vlq(0) + bytes([0x90, 60, 100]) + vlq(ticks) + bytes([0x80, 60, 0]))


def dense(count, a_tick):
    """Notes on all sixteen channels, each with an instrument and a bend of its own."""
    events = b""
    for i in range(count):
        channel = i % 16
        events += vlq(1 if i % a_tick == 0 else 0) + bytes([0xC0 | channel, i * 11 % 128])
        events += vlq(0) + bytes([0xE0 | channel, i * 7 % 128, i * 13 % 128])
        events += vlq(0) + bytes([0x90 | channel, 20 + i * 37 % 90, 1 + i % 127])
    return midi_of(events)


class Music(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        self.midi = os.path.join(self.folder, "runnin.mid")
        with open(self.midi, "wb") as f:
            f.write(lump("D_RUNNIN"))

    def path(self, name):
        return os.path.join(self.folder, name)

    def test_says_what_the_tune_takes_and_writes_it_and_its_sound(self):
        made = music("--wav", self.path("t.wav"), "-o", self.path("t.tune"), self.midi)
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertIn("standard MIDI, type 1, 11 tracks", made.stdout)
        self.assertRegex(made.stdout, r"length +1:23\.5, at 140\.0 ticks a second")
        self.assertRegex(made.stdout, r"tune +[\d,]+ bytes, [\d,]+ a minute")
        tune = os.path.getsize(self.path("t.tune"))
        self.assertIn("tune      %s bytes" % format(tune, ","), made.stdout)
        with open(self.path("t.tune"), "rb") as f:
            self.assertEqual(struct.unpack("<H", f.read(2))[0], 8523)  # the timer's divisor for 140 Hz
        with wave.open(self.path("t.wav")) as w:
            self.assertEqual((w.getnchannels(), w.getsampwidth(), w.getframerate()), (1, 2, 48000))
            self.assertAlmostEqual(w.getnframes() / 48000, 83.5, delta=0.1)
        probed = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name,duration", "-of",
                                 "csv=p=0", self.path("t.wav")], capture_output=True, text=True)
        codec, seconds = probed.stdout.strip().split(",")
        self.assertEqual(codec, "pcm_s16le")
        self.assertAlmostEqual(float(seconds), 83.5, delta=0.1)

    def test_cuts_to_the_room_at_a_bar_line(self):
        made = music("--room", "4000", "-o", self.path("t.tune"), self.midi)
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertRegex(made.stdout, r"cut +at a bar line to fit 4,000 bytes: [\d.]+ s of 1:23\.5 kept")
        self.assertLessEqual(os.path.getsize(self.path("t.tune")), 4000)

    def test_reads_a_lump_of_a_wad_and_plays_the_speaker(self):
        made = music("--lump", "D_READ_M", "--wav", self.path("s.wav"), "--speaker", WAD)
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertIn("on the PC speaker", made.stdout)

    def test_refusals(self):
        bad = self.path("bad.mid")
        with open(bad, "wb") as f:
            f.write(b"MThd\0\0\0\x06\0\x02\0\x01\0\x60")
        text = self.path("notes.txt")
        with open(text, "w") as f:
            f.write("not music\n")
        bank = self.path("genmidi.lmp")
        with open(bank, "wb") as f:
            f.write(lump("GENMIDI"))
        # A WAD of one lump larger than a tune may be, its bytes a hole in the file.
        huge = self.path("huge.wad")
        with open(huge, "wb") as f:
            f.write(b"PWAD" + struct.pack("<II", 1, 12) + struct.pack("<II8s", 28, 17 << 20, b"D_HUGE"))
            f.truncate(28 + (17 << 20))
        photo = self.path("photo.jpg")
        with open(photo, "wb") as f:
            f.write(b"\xFF\xD8\xFF\xE0\0\x10JFIF")
        cases = [
            ("a WAD without its lump", [WAD], 1,
             "freedoom2.wad: a WAD, which holds a game's data and many tunes: choose one with --lump NAME; its tunes "
             "are D_READ_M, D_DM2TTL, D_DM2INT, D_RUNNIN, D_STALKS, D_COUNTD, D_BETWEE, D_DOOM and 27 more"),
            ("a lump mistyped", ["--lump", "D_RUNIN", WAD], 1,
             "no lump named D_RUNIN; did you mean D_RUNNIN? (without --lump, the WAD's tunes are listed)"),
            ("a lump larger than a tune", ["--lump", "D_HUGE", huge], 1,
             "huge.wad:D_HUGE: 17825792 bytes, more than the 16777216 a tune may have"),
            ("a picture", [photo], 1, "photo.jpg: the file is a JPEG picture, not music"),
            ("a MIDI file of type 2", [bad], 1, "bad.mid: byte 8: a MIDI file of type 2"),
            ("no such file", [self.path("none.mid")], 1, "none.mid: cannot open for reading"),
            ("not music at all", [text], 1, "notes.txt: not music we read"),
            ("a room too small", ["--room", "100", self.midi], 1, "the tune does not fit: its first 4.0 s take"),
            ("no such lump", ["--lump", "D_NONE", WAD], 1, "no lump named D_NONE"),
            ("a bank that is no bank", ["--music-bank", text, self.midi], 1, "notes.txt: byte 0: neither a WAD"),
            ("the sound over the music", ["--wav", self.midi, self.midi], 1, "is the input; we never write over"),
            ("the tune over its bank", ["--music-bank", bank, "-o", bank, self.midi], 1,
             "genmidi.lmp: is the instrument bank; we never write over an input"),
            ("the speaker with no sound", ["--speaker", self.midi], 2, "give --wav"),
            ("a tick too fast", ["--tick", "5000", self.midi], 2, "--tick takes 19 to 1000"),
            ("two files", [self.midi, self.midi], 2, "one music file at a time"),
            # Made whole in memory, 100 plays of a tune of an hour were 34 GB: bad_alloc.
            ("more sound than a WAV of ours holds", ["--wav", self.path("long.wav"), "--plays", "100", self.midi], 1,
             "long.wav: 100 plays of 1:23.5 are 139:08.8 of sound, and a WAV of ours holds 60:00.0 at most: give "
             "fewer --plays"),
        ]
        for why, args, code, message in cases:
            with self.subTest(why):
                made = music(*args)
                self.assertEqual(made.returncode, code, made.stderr)
                self.assertIn(message, made.stderr)
        self.assertEqual(sorted(os.listdir(self.folder)), ["bad.mid", "genmidi.lmp", "huge.wad", "notes.txt", "photo.jpg",
                                                        "runnin.mid"])
        with open(bank, "rb") as f:
            self.assertEqual(f.read(), lump("GENMIDI"))

    def test_lengths_just_short_of_a_minute_are_rounded_once(self):
        for ticks, length in ((11516, "1:00.0"), (23034, "2:00.0"), (11500, "59.9 s")):
            with self.subTest(ticks):
                with open(self.path("t.mid"), "wb") as f:
                    f.write(one_note(ticks))
                made = music(self.path("t.mid"))
                self.assertEqual(made.returncode, 0, made.stderr)
                self.assertRegex(made.stdout, r"length +%s, at" % re.escape(length))

    def test_a_tune_past_what_a_show_carries_is_refused_or_cut_with_that_most(self):
        with open(self.path("dense.mid"), "wb") as f:
            f.write(dense(40000, 16))
        with open(self.path("short.mid"), "wb") as f:
            f.write(dense(40000, 64))
        with open(self.path("long.mid"), "wb") as f:
            f.write(midi_of(b"".join(vlq(6) + bytes([0xC0 | i % 9, i * 11 % 128]) + vlq(0) +
                                     bytes([0x90 | i % 9, 30 + i * 37 % 60, 100]) for i in range(20000))))
        cases = [
            ("no room given", ["dense.mid"], r"its first 4\.0 s take \d+ bytes and a show carries at most 60000 \("),
            ("a room of its own", ["--room", "2000", "dense.mid"], r"its first 4\.0 s take \d+ bytes and the room holds "
             r"2000 \("),
            ("shorter than four seconds", ["short.mid"], r"the whole tune, 3\.3 s, takes \d+ bytes and a show carries "
             r"at most 60000$"),
        ]
        for why, args, message in cases:
            with self.subTest(why):
                made = music(*[self.path(a) if a.endswith(".mid") else a for a in args])
                self.assertEqual(made.returncode, 1, made.stderr)
                self.assertIn("the tune does not fit: ", made.stderr)
                self.assertRegex(made.stderr.strip(), message)
        made = music(self.path("long.mid"))
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertRegex(made.stdout, r"cut +at a bar line to fit 60,000 bytes: ")

    def test_help(self):
        made = music("--help")
        self.assertEqual(made.returncode, 0)
        for option in ("--music-bank", "--lump", "--tick", "--room", "--wav", "--speaker", "--plays", "-o"):
            self.assertIn(option, made.stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
