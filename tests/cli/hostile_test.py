#!/usr/bin/python3
"""The asset commands and make, given what a careless or hostile user gives them.

usage: hostile_test.py BRIMSHOW SOURCE_DIR ASSET_DIR

Every refusal must exit with 1, name the file, leave every file as it was and no
temporary file behind; no input may take more than a few hundred MB.
"""

import os
import resource
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

BRIMSHOW, SOURCE, ASSETS = sys.argv[1:4]
CREDITS = os.path.join(SOURCE, "assets", "credits.png")
FONT = os.path.join(SOURCE, "assets", "font.txt")
SCROLL = os.path.join(SOURCE, "assets", "scroll_text.txt")
CLOSING = os.path.join(SOURCE, "assets", "closing_screen.txt")
MAKER = os.path.join(SOURCE, "assets", "maker.txt")
PLAIN = os.path.join(SOURCE, "tests", "fixtures", "mixed.txt")
MEMORY_LIMIT_KB = 600 * 1024


def contents(path):
    with open(path, "rb") as f:
        return f.read()


def run(*args):
    return subprocess.run([BRIMSHOW, *args], capture_output=True, text=True, timeout=60)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_header_only(width, height):
    """An indexed PNG whose header promises a huge picture, with one tiny data chunk."""
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"PLTE", b"\0" * 6) +
            chunk(b"IDAT", zlib.compress(b"\0" * 16)) + chunk(b"IEND", b""))


class Hostile(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def path(self, name, contents=None):
        path = os.path.join(self.folder, name)
        if contents is not None:
            with open(path, "wb") as f:
                f.write(contents if isinstance(contents, bytes) else contents.encode("utf-8"))
        return path

    def snapshot(self):
        """Every name in the folder with what it is and holds."""
        state = {}
        for name in os.listdir(self.folder):
            path = os.path.join(self.folder, name)
            mode = os.lstat(path).st_mode
            if stat.S_ISLNK(mode):
                state[name] = ("link", os.readlink(path))
            elif stat.S_ISREG(mode):
                state[name] = ("file", contents(path))
            else:
                state[name] = ("other", stat.S_IFMT(mode))
        return state

    def refused(self, args, message, code=1):
        before = self.snapshot()
        result = run(*args)
        self.assertEqual(result.returncode, code, f"{args}: {result.stderr}")
        self.assertIn(message, result.stderr, args)
        self.assertEqual(self.snapshot(), before, f"{args} changed the folder")

    def test_inputs_that_are_not_regular_files(self):
        folder = self.path("in.txt")
        os.mkdir(folder)
        fifo = self.path("fifo.txt")
        os.mkfifo(fifo)
        out = self.path("out.bin")
        for bad, message in ((folder, "in.txt: is a folder, not a file"), (fifo, "fifo.txt: not a regular file"),
                             (self.path("missing.txt"), "missing.txt: cannot open for reading")):
            for args in (["picture", "--encode", bad, out],
                         ["font", "--compile", bad, out],
                         ["font", "--sheet", self.path("sheet.png"), bad],
                         ["text", "--scroll", bad, out],
                         ["text", "--closing", bad, MAKER, out],
                         ["text", "--closing", CLOSING, bad, out],
                         ["link", "--picture", bad, "--font", bad, "--text", bad, "--closing", bad, "-o", out],
                         ["make", "--picture", bad, "--text", PLAIN, "-o", out],
                         ["make", "--picture", CREDITS, "--text", bad, "-o", out],
                         ["make", "--picture", CREDITS, "--text", PLAIN, "--font", bad, "-o", out]):
                with self.subTest(args=args[:2], bad=os.path.basename(bad)):
                    self.refused(args, message)

    def test_outputs_that_must_not_be_replaced(self):
        font = self.path("font.txt", contents(FONT))
        scroll = self.path("scroll.txt", contents(SCROLL))
        os.symlink("font.txt", self.path("font-link.bin"))
        os.symlink("scroll.txt", self.path("scroll-link.bin"))
        os.mkdir(self.path("folder.bin"))
        os.mkdir(self.path("folder.png"))
        os.mkfifo(self.path("fifo.bin"))
        cases = [
            (["font", "--compile", font, font], "is the input; we never write over an input"),
            (["font", "--compile", font, self.path("font-link.bin")], "is the input; we never write over an input"),
            (["font", "--sheet", font], "exists and is not a PNG picture"),
            (["font", "--sheet", scroll, font], "exists and is not a PNG picture"),
            (["text", "--scroll", scroll, self.path("scroll-link.bin")], "is the input; we never write over"),
            (["text", "--scroll", scroll, self.path("folder.bin")], "folder.bin: is a folder; we write only regular"),
            (["text", "--scroll", scroll, self.path("fifo.bin")], "fifo.bin: not a regular file; we write only"),
            (["font", "--compile", font, "/dev/null"], "/dev/null: not a regular file; we write only regular files"),
            (["make", "--picture", CREDITS, "--text", scroll, "-o", self.path("scroll-link.bin")],
             "scroll-link.bin: is the input "),
            (["make", "--picture", CREDITS, "--text", PLAIN, "--preview", self.path("folder.png"), "-o",
              self.path("NEW.COM")], "folder.png: is a folder; we write only regular files"),
            (["make", "--picture", CREDITS, "--text", PLAIN, "--preview", self.path("new.png"), "-o",
              self.path("fifo.bin")], "fifo.bin: not a regular file; we write only regular files"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.refused(args, message)

    def test_font_usage_errors_say_what_is_wrong(self):
        font = self.path("font.txt", contents(FONT))
        cases = [
            (["font", "--sheet", self.path("s.png"), font, "--chars", "A\udcffB"], "--chars is not UTF-8: byte 2 is FFh"),
            (["font", "--from", font, "--chars", "AB", "-o", self.path("o.txt"), "extra"],
             "--from writes to -o and takes no other file: 'extra'"),
            (["font", "--compile", font], "--compile takes IN.txt and OUT.bin, and 1 file is given"),
            (["font", "--sheet"], "--sheet takes OUT.png and at most one FONT, and 0 files are given"),
            (["font"], "give --compile, --sheet or --from"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.refused(args, message, code=2)

    def test_a_command_short_of_its_words_says_what_is_missing(self):
        cases = [
            ([], "brimshow: no command given"),
            (["music"], "music: no music file given"),
            (["picture"], "picture: give --encode IN.png OUT.pcx"),
            (["picture", "--encode", CREDITS], "--encode takes IN.png and OUT.pcx, and 1 file is given"),
            (["text"], "text: give --scroll, --closing or --check"),
            (["text", "--scroll", PLAIN], "--scroll takes IN.txt and OUT.bin, and 1 file is given"),
            (["text", "--check"], "--check takes TEXT.txt, and 0 files are given"),
            (["-v"], "unknown option '-v' (--version tells the version"),
            (["help", "nope"], "unknown command 'nope'"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.refused(args, message, code=2)

    def test_help_command_is_command_help(self):
        for command in ("make", "play", "music"):
            with self.subTest(command):
                asked, helped = run("help", command), run(command, "--help")
                self.assertEqual((asked.returncode, asked.stdout), (0, helped.stdout))
                self.assertIn("usage: brimshow " + command, asked.stdout)

    def test_control_bytes_typed_into_options_are_written_out_not_played(self):
        # An escape sequence in a value that is refused would clear the terminal or
        # recolour it, were it echoed as it stands; so would one in a file's name.
        cases = [
            (["make", "--focus", "5\x1b[2J,5"], "not 5\\x1B[2J,5\n", 2),
            (["music", "--room", "1\x07"], "\\x07", 2),
            (["run", "--x\x1b]0;owned\x07"], "unknown option --x\\x1B]0;owned\\x07\n", 2),
            (["m\x1b[2Jake"], "unknown command 'm\\x1B[2Jake'\n", 2),
            (["make", "--picture", CREDITS, "--text", PLAIN, "a\rb"], "unexpected argument a\\x0Db\n", 2),
            (["music", "a\x1b[31m.mid"], "music: a\\x1B[31m.mid: cannot open for reading", 1),
        ]
        for args, message, code in cases:
            with self.subTest(args=args):
                self.refused(args, message, code)
                self.assertNotRegex(run(*args).stderr.replace("\n", ""), r"[\x00-\x1f\x7f]")

    def test_an_output_link_is_written_through_and_kept(self):
        target = self.path("real.bin", b"old")
        os.symlink("real.bin", self.path("link.bin"))
        self.path(".link.bin.XXXXXX", b"the user's own")
        result = run("text", "--scroll", SCROLL, self.path("link.bin"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(os.path.islink(self.path("link.bin")))
        self.assertEqual(contents(target), contents(os.path.join(ASSETS, "scroll_text.bin")))
        self.assertEqual(sorted(os.listdir(self.folder)), [".link.bin.XXXXXX", "link.bin", "real.bin"])

    def test_libpng_speaks_only_through_our_messages(self):
        credits = contents(CREDITS)
        # A gAMA chunk of the wrong length, which libpng skips with a warning of its own.
        warned = self.path("warned.png", credits[:33] + chunk(b"gAMA", b"\0\0") + credits[33:])
        result = run("picture", "--encode", warned, self.path("out.pcx"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        # Pixel data that are no zlib stream, in a file that is otherwise whole.
        broken = self.path("broken.png", credits[:33] + chunk(b"IDAT", b"\0" * 400) + chunk(b"IEND", b""))
        result = run("picture", "--encode", broken, self.path("out2.pcx"))
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
        self.assertIn("broken.png: not a readable PNG file: ", result.stderr)

    def test_link_blames_the_part_that_is_wrong(self):
        parts = {name: os.path.join(ASSETS, file) for name, file in
                 (("picture", "picture.pcx"), ("font", "font.bin"), ("text", "scroll_text.bin"),
                  ("closing", "closing_text.bin"))}
        picture = contents(parts["picture"])
        broken = {
            # A run of 63 pixels at the very end: it goes past the screen.
            "picture": (picture[:128] + b"\xff\x01" * 5000 + picture[-769:], "the picture's last run goes"),
            "font": (contents(parts["font"])[:100], "the font has 100 bytes"),
            "text": (contents(parts["text"])[:-1], "the scroll text must end with \"$\""),
            "closing": (b"$$", "the closing text must end with \"$\", its only \"$\""),
        }
        for part, (data, message) in broken.items():
            with self.subTest(part=part):
                given = dict(parts, **{part: self.path("broken." + part, data)})
                args = ["link", *[a for name in ("picture", "font", "text", "closing")
                                  for a in ("--" + name, given[name])], "-o", self.path("L.COM")]
                self.refused(args, "broken." + part + ": " + message)

    def test_small_files_cannot_take_the_memory(self):
        pictures = {name: self.path(name, png_header_only(side, side))
                    for name, side in (("huge.png", 1_000_000), ("large.png", 100_000), ("side.png", 20_000))}
        blanks = self.path("blanks.txt", "@blank 65534\n" * 80_000)
        lines = self.path("lines.txt", "A\n" * 2_000_000)
        faces = self.path("faces.txt", ("ꙮ" * 1000 + "\n") * 900)
        long_line = self.path("long.txt", "A" * 4_000_000)
        # Sparse, and outside the folder that each refusal reads back (a test that holds
        # 300 MB would pass its size on to every child it starts).
        elsewhere = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, elsewhere)
        huge_font = os.path.join(elsewhere, "huge.ttf")
        with open(huge_font, "wb") as f:
            f.truncate(300 << 20)
        art = self.path("art.txt", b"#" * (5 << 20))
        cases = [
            (["picture", "--encode", pictures["huge.png"], self.path("o.pcx")], "1000000 x 1000000 pixels"),
            (["picture", "--encode", pictures["large.png"], self.path("o.pcx")], "100000 x 100000 pixels"),
            (["picture", "--encode", pictures["side.png"], self.path("o.pcx")], "20000 x 20000 pixels"),
            (["make", "--picture", pictures["huge.png"], "--text", PLAIN, "-o", self.path("O.COM")],
             "1000000 x 1000000 pixels"),
            (["text", "--scroll", blanks, self.path("o.bin")], "blanks.txt:2: the text grows longer"),
            (["text", "--scroll", lines, self.path("o.bin")], "lines.txt:32768:1: the text grows longer"),
            (["text", "--scroll", long_line, self.path("o.bin")], "long.txt:1:65535: the line is longer"),
            (["make", "--picture", CREDITS, "--text", faces, "-o", self.path("O.COM")],
             "faces.txt: 1 character cannot be scrolled:\n  " + faces + ":1:1: 'ꙮ' (U+A66E) is not in the font (here and "
             "899,999 more times)"),
            (["make", "--picture", CREDITS, "--text", lines, "-o", self.path("O.COM")],
             "lines.txt: the text has 3999999 codes"),
            (["font", "--compile", self.path("big.txt", b"#" * (5 << 20)), self.path("o.bin")],
             "big.txt: 5242880 bytes, more than the 4194304 such an input may have"),
            (["make", "--picture", CREDITS, "--text", PLAIN, "--font", huge_font, "-o", self.path("O.COM")],
             "huge.ttf: 314572800 bytes, more than the 67108864 a font may have"),
            (["font", "--sheet", self.path("s.png"), huge_font], "huge.ttf: 314572800 bytes, more than"),
            (["font", "--from", huge_font, "--chars", "A", "-o", self.path("o.txt")], "huge.ttf: 314572800 bytes"),
            (["make", "--picture", CREDITS, "--text", PLAIN, "--font", art, "-o", self.path("O.COM")],
             "art.txt: 5242880 bytes, more than the 4194304 an ASCII-art font may have"),
            # DejaVu Sans (fonts-dejavu-core) draws some thousands of these.
            (["font", "--sheet", self.path("tall.png"), "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "--chars",
              "".join(map(chr, range(0x21, 0x3000)))], "pixels tall, and make --font reads one of 20000 at most"),
        ]
        for args, message in cases:
            with self.subTest(args=args[:2], message=message):
                self.refused(args, message)
                used = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
                self.assertLess(used, MEMORY_LIMIT_KB, f"{args} took {used} kB")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
