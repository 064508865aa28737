#!/usr/bin/python3
"""The manual pages say what --help says, word for word.

usage: manual_test.py BRIMSHOW MANUAL_DIR

For brimshow and each of its commands (as brimshow --help lists them), the page in
MANUAL_DIR is rendered by groff, as man shows it, and its words, but for the manual's
own headings, its NAME line, its SEE ALSO and its header and footer, must be those of
`brimshow [COMMAND] --help` but for the word "usage:", in the same order. Both are
written from one table, so a difference is a fault of one of the two writers.
Stdlib only, and groff.
"""

import os
import re
import subprocess
import sys
import unittest

BRIMSHOW, MANUAL = sys.argv[1:3]
HEADINGS = {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "NOTES"}
# What groff prints for the characters the help writes plainly.
PLAIN = str.maketrans({"\u2212": "-", "\u2010": "-", "\u2019": "'", "\u2018": "'", "\u201c": '"', "\u201d": '"'})


def help_words(command):
    made = subprocess.run([BRIMSHOW, *([command] if command else []), "--help"], capture_output=True, text=True)
    if made.returncode != 0:
        raise AssertionError(f"brimshow {command} --help: exit code {made.returncode}")
    lines = made.stdout.splitlines()
    # The manual's OPTIONS heading stands for a lone group's "options:".
    groups = [line for line in lines if line.endswith(":") and not line.startswith(" ") and line != "commands:"]
    if groups == ["options:"]:
        lines.remove("options:")
    words = "\n".join(lines).split()
    return words[1:] if words[:1] == ["usage:"] else words


def manual_words(page):
    rendered = subprocess.run(["groff", "-k", "-man", "-Tutf8", "-P-cbou", "-rLL=120n", page], capture_output=True,
                              text=True, check=True).stdout.translate(PLAIN)
    lines = [line for line in rendered.splitlines() if line.strip()]
    words, section = [], None
    for line in lines[1:-1]:  # the header and the footer
        if not line.startswith(" "):
            section = line.strip()
            if section not in HEADINGS and section != "SEE ALSO":
                raise AssertionError(f"{page}: a heading of its own, {section!r}")
            continue
        if section in ("NAME", "SEE ALSO"):
            continue
        words += line.split()
    return words


class ManualPages(unittest.TestCase):
    def test_every_page_says_what_its_help_says(self):
        listed = subprocess.run([BRIMSHOW, "--help"], capture_output=True, text=True).stdout
        commands = re.findall(r"^  (\w+) ", listed.split("\ncommands:\n", 1)[1].split("\n\n")[0], re.M)
        self.assertIn("make", commands)
        for command in [""] + commands:
            with self.subTest(command or "brimshow"):
                page = os.path.join(MANUAL, f"brimshow-{command}.1" if command else "brimshow.1")
                self.assertEqual(manual_words(page), help_words(command))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
