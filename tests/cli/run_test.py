#!/usr/bin/python3
"""brimshow run from the command line: option values it must refuse, and outputs it
must not write.

usage: run_test.py BRIMSHOW BRIMSHOW.COM
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BRIMSHOW, SHOW = sys.argv[1:3]


def run(*args):
    return subprocess.run([BRIMSHOW, "run", *args], capture_output=True, text=True)


class Run(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        self.halt = os.path.join(self.folder, "HALT.COM")
        with open(self.halt, "wb") as f:
            f.write(b"\xf4")

    def test_option_values_out_of_range_are_usage_errors(self):
        cases = [
            ("a negative budget", ["--budget", "-1"], "--budget"),
            ("a budget of nothing", ["--budget", "0"], "--budget"),
            ("a budget with a sign", ["--budget", "+3"], "--budget"),
            ("a budget with a blank", ["--budget", " 3"], "--budget"),
            ("no time at all", ["--time-limit", "nan"], "--time-limit"),
            ("an endless time", ["--time-limit", "inf"], "--time-limit"),
            ("a time beyond any double's reach", ["--time-limit", "1e300"], "--time-limit"),
            ("a negative poll", ["--key", "poll:-1=01"], "--key"),
            ("poll 0", ["--key", "poll:0=01"], "--key"),
            ("a key of three digits", ["--key", "poll:1=101"], "--key"),
            ("a status of five digits", ["--vbe-status", "10000"], "--vbe-status"),
            ("granularity past 16 bits", ["--granularity", "65536"], "--granularity"),
            ("an unknown option", ["--frobnicate"], "unknown option --frobnicate"),
        ]
        for why, args, message in cases:
            with self.subTest(why):
                made = run(*args, self.halt)
                self.assertEqual(made.returncode, 2, made.stderr)
                self.assertIn(message, made.stderr)

    def test_halt_is_named(self):
        made = run("--report", self.halt)
        self.assertEqual(made.returncode, 1)
        self.assertIn("HLT at 1000h:0100h", made.stderr)

    def test_outputs(self):
        with self.subTest("a screenshot over the program itself"):
            made = run("--screenshot", self.halt, self.halt)
            self.assertEqual(made.returncode, 1)
            self.assertIn("is the program itself", made.stderr)
            with open(self.halt, "rb") as f:
                self.assertEqual(f.read(), b"\xf4")
        with self.subTest("a screenshot at a frame the run never reaches"):
            shot = os.path.join(self.folder, "shot.png")
            made = run("--screenshot", shot, "--screenshot-frame", "99999", SHOW, "-t8")
            self.assertEqual(made.returncode, 1)
            self.assertIn("not written: the run ended before frame 99999", made.stderr)
            self.assertFalse(os.path.exists(shot))
        with self.subTest("a folder as the program"):
            made = run(self.folder)
            self.assertEqual(made.returncode, 1)
            self.assertIn("is a folder", made.stderr)
        with self.subTest("an endless stream as the program"):
            made = run("/dev/zero")
            self.assertEqual(made.returncode, 1)
            self.assertIn("not a regular file", made.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
