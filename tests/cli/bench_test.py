#!/usr/bin/python3
"""brimshow bench of shows that make makes (the core image with its pieces: the clock,
fades, a tune): each carries the picture decoder's figure and the scroller's frames,
counted, and a speed of the instructions executed, the clock's idle left out.

usage: bench_test.py BRIMSHOW SOURCE_DIR
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

BRIMSHOW, SOURCE = sys.argv[1:3]
PHOTO = os.path.join(SOURCE, "tests/fixtures/photos/cat.jpg")
TEXT = os.path.join(SOURCE, "tests/fixtures/effects.txt")
WAD = "/usr/share/games/doom/freedoom2.wad"

DECODER = re.compile(r"^picture decoder\n  (\d+) instructions for 307200 pixels: [\d.]+ per pixel(.*)$", re.M)
FRAMES = re.compile(r"^  this show, in the core image +(\d+) +(\d+) +(\d+) +[\d.]+ a band pixel at most, "
                    r"over (\d+) frames$", re.M)
SPEED = re.compile(r"^  counted run: [\d.]+ million instructions a second, the clock's idle left out "
                   r"\(-t1 show, [\d.]+ million executed in [\d.]+ s; -t8 show, [\d.]+ million in [\d.]+ s\)$", re.M)


class BenchOfMadeShows(unittest.TestCase):
    def test_figures_of_made_shows(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        cases = [
            ("a plain make", [], ""),
            ("fading in and out", ["--fade", "both"], " (to its last pixel: the fade-in follows)"),
            ("a tune that plays on at the closing screen", ["--music", WAD, "--music-lump", "D_RUNNIN"], ""),
        ]
        benches = []
        for i, (why, options, _) in enumerate(cases):
            show = os.path.join(folder, f"S{i}.COM")
            made = subprocess.run([BRIMSHOW, "make", "--picture", PHOTO, "--text", TEXT, *options, "-o", show],
                                  capture_output=True, text=True)
            self.assertEqual(made.returncode, 0, f"{why}: {made.stderr}")
            benches.append(subprocess.Popen([BRIMSHOW, "bench", show], stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE, text=True))
        for (why, _, note), bench in zip(cases, benches):
            out, err = bench.communicate(timeout=120)
            with self.subTest(why):
                self.assertEqual(bench.returncode, 0, err)
                decoder = DECODER.search(out)
                self.assertIsNotNone(decoder, out)
                self.assertGreater(int(decoder[1]), 0)
                self.assertEqual(decoder[2], note)
                frames = FRAMES.search(out)
                self.assertIsNotNone(frames, out)
                low, median, high, count = map(int, frames.groups())
                self.assertTrue(0 < low <= median <= high, frames[0])
                self.assertGreater(count, 0)
                self.assertRegex(out, SPEED)
                self.assertNotIn("counted in", out)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
