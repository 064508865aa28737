#!/usr/bin/python3
"""brimshow make from the command line: what it makes, and what it refuses.

usage: make_test.py BRIMSHOW FIXTURES SOURCE_DIR ASSET_DIR BRIMSHOW.COM

FIXTURES is the folder that tests/fixtures/make_fixtures.py filled. Every refusal
must exit with 1 (2 for a usage error), say what is wrong and where, and leave no
output file; an output that existed before stays as it was.
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from contract import BAND_ROWS, MAX_COM_BYTES, SCREEN_WIDTH  # noqa: E402

BRIMSHOW, FIXTURES, SOURCE, ASSETS, SHIPPED = sys.argv[1:6]
TESTS = os.path.join(SOURCE, "tests", "fixtures")
NOTICE = "BRIMSHOW - SVGA credits show in 640x480x256."


def run(*args):
    return subprocess.run([BRIMSHOW, "make", *args], capture_output=True, text=True)


def png_header_only(width, height):
    """A PNG whose header promises a huge picture, with one tiny data chunk."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(b"\0" * 16)) + chunk(b"IEND", b"")


def woff_of(ttf):
    """A WOFF 1.0 file of a TrueType font: its tables, each compressed with zlib."""
    flavor, count = struct.unpack(">IH", ttf[:6])
    entries = [struct.unpack(">4sIII", ttf[12 + 16 * i:28 + 16 * i]) for i in range(count)]
    directory, data = b"", b""
    for tag, checksum, start, length in entries:
        table = ttf[start:start + length]
        packed = zlib.compress(table)
        packed = packed if len(packed) < length else table
        directory += struct.pack(">4sIIII", tag, 44 + 20 * count + len(data), len(packed), length, checksum)
        data += packed + b"\0" * (-len(packed) % 4)
    sfnt_size = 12 + 16 * count + sum(length + (-length % 4) for _, _, _, length in entries)
    return struct.pack(">4sIIHHIHHIIIII", b"wOFF", flavor, 44 + len(directory) + len(data), count, 0, sfnt_size,
                       1, 0, 0, 0, 0, 0, 0) + directory + data


def square_font(path, advance=10, kerning=None):
    """A TrueType font of two square letters, A and V, on an em of 16 units (so that a
    unit is a pixel and a half), with `advance` units each and the kern table's pair
    A V and V A at `kerning` units: what no font for reading has. fontTools."""
    from fontTools.fontBuilder import FontBuilder
    from fontTools.pens.ttGlyphPen import TTGlyphPen
    from fontTools.ttLib import newTable
    from fontTools.ttLib.tables._k_e_r_n import KernTable_format_0
    builder = FontBuilder(16, isTTF=True)
    names = [".notdef", "A", "V"]
    builder.setupGlyphOrder(names)
    builder.setupCharacterMap({0x41: "A", 0x56: "V"})
    glyphs = {}
    for name in names:
        pen = TTGlyphPen(None)
        pen.moveTo((1, 0)), pen.lineTo((1, 12)), pen.lineTo((8, 12)), pen.lineTo((8, 0)), pen.closePath()
        glyphs[name] = pen.glyph()
    builder.setupGlyf(glyphs)
    builder.setupHorizontalMetrics({name: (advance, 1) for name in names})
    builder.setupHorizontalHeader(ascent=12, descent=-4)
    builder.setupNameTable({"familyName": "Square", "styleName": "Regular"})
    builder.setupOS2(sTypoAscender=12, sTypoDescender=-4, usWinAscent=12, usWinDescent=4)
    builder.setupPost()
    if kerning is not None:
        kern = newTable("kern")
        kern.version = 0
        table = KernTable_format_0()
        table.version, table.coverage, table.format = 0, 1, 0
        table.kernTable = {("A", "V"): kerning, ("V", "A"): kerning}
        kern.kernTables = [table]
        builder.font["kern"] = kern
    builder.save(path)
    return path


def at_most_2_gb():
    import resource
    resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))


def scroller_text_as_utf8(codes):
    """Our compiled scroll text back as the plain UTF-8 that make reads."""
    special = {0x5F: " ", 0x5B: "!", 0x5C: ".", 0x5D: ",", 0x3D: "-", 0xA0: "Ё"}
    return "".join(special.get(c) or bytes([c]).decode("cp866") for c in codes[:-1])


def screen_as_utf8(closing):
    """A closing text back as the screen it draws, one line a row."""
    rows, row, column = [[]], 0, 0
    for byte in closing[:-1]:
        if byte == 0x0D:
            column = 0
        elif byte == 0x0A:
            row += 1
            rows.append([])
        else:
            rows[row].append(bytes([byte]).decode("cp866"))
            column += 1
            if column == 80:
                column, row = 0, row + 1
                rows.append([])
    # A wrap after the last row leaves an empty row that is not a line of the file.
    if closing[-2] not in (0x0A,) and not rows[-1]:
        rows.pop()
    return "\n".join("".join(r) for r in rows)


class Make(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def path(self, name, contents=None):
        path = os.path.join(self.folder, name)
        if contents is not None:
            with open(path, "wb") as f:
                f.write(contents if isinstance(contents, bytes) else contents.encode("utf-8"))
        return path

    def test_shows_from_the_fixtures(self):
        for pace, says in ((["--pace", "free"], r"frames at -t1"),
                           ([], r"the text moves at 8\.0 characters \(192 pixels\) a second on every machine"),
                           (["--pace", "10"], r"the text moves at 10\.0 characters \(240 pixels\) a second")):
            with self.subTest(pace=pace):
                out = self.path("PHOTO.COM")
                made = run("--picture", FIXTURES + "/photo.jpg", "--text", TESTS + "/mixed.txt", "--preview",
                           self.path("preview.png"), *pace, "-o", out)
                self.assertEqual(made.returncode, 0, made.stderr)
                self.assertRegex(made.stdout,
                                 r"picture +[0-9,]+ bytes, 2[0-9][0-9] colours, [0-9.]+ dB against your picture")
                self.assertIn(f"hides that strip of the picture, all {BAND_ROWS * SCREEN_WIDTH:,} pixels of it",
                              made.stdout)
                self.assertRegex(made.stdout, says)
                self.assertTrue(os.path.getsize(out) <= MAX_COM_BYTES)
                self.assertTrue(os.path.getsize(self.path("preview.png")) > 0)

    def test_the_greeting_as_a_phone_types_it(self):
        # The heart with the U+FE0F a phone puts after it, Russian autocorrect's « » and —,
        # emoji the house font lacks, one with a skin tone; and the same marks in the
        # closing screen, which code page 866 lacks. Made with the defaults: no refusal.
        text = self.path("greeting.txt", "С днём рождения, Маша! ❤️\n«Будь счастлива» — и пусть сбудется всё! 🎂🎉👍🏽\n")
        closing = self.path("closing.txt", "\n  «Спасибо» — ваша Маша…\n")
        made = run("--picture", FIXTURES + "/photo.jpg", "--text", text, "--closing", closing, "-o", self.path("M.COM"))
        self.assertEqual(made.returncode, 0, made.stderr)
        for note in ("'❤' (U+2764) is not in the house font: drawn from Symbola once, first at " + text + ":1:24",
                     "'🎂' (U+1F382) is not in the house font: drawn from Symbola once",
                     "a skin tone (U+1F3FB to U+1F3FF) is folded into the emoji before it once",
                     "'«' (U+00AB) is not in code page 866: '\"' stands in for it once, first at " + closing + ":2:3",
                     "'—' (U+2014) is not in code page 866: '-' stands in for it once",
                     "'…' (U+2026) is not in code page 866: '...' stands in for it once"):
            self.assertIn(note, made.stdout)
        self.assertNotIn("FE0F", made.stdout + made.stderr)
        self.assertNotIn("''", made.stdout + made.stderr)

    def test_the_scroll_lasts_as_make_says(self):
        # The text's pixels, padding included, from the show's own font and text; the
        # band's left edge moves pace a tick, and the show ends once fewer than 640 of
        # them are left.
        out = self.path("PACE.COM")
        made = run("--picture", FIXTURES + "/plain.png", "--text", TESTS + "/mixed.txt", "--pace", "9", "-o", out)
        self.assertEqual(made.returncode, 0, made.stderr)
        with open(out, "rb") as f:
            com = f.read()
        self.assertEqual(com[0x49:0x4D], b"CORE")
        _, _, pace, divisor = struct.unpack_from("<HHHH", com, 0x4D)
        _, _, font, text, _ = struct.unpack_from("<5I", com, 0x35)
        pixels, at = 0, text - 0x100
        while com[at] != 0x24:
            pixels += com[font - 0x100 + (com[at] - 0x30) * 3 + 2]
            at += 1
        ticks = -(-(pixels - 639) * 256 // pace)
        self.assertIn(f"({ticks:,} ticks of a {1193182 / divisor:.1f} Hz clock)", made.stdout)
        self.assertAlmostEqual(pace / 256 * 1193182 / divisor, 9 * 24, delta=0.2)

    def text_at_the_edge(self):
        """How many characters "A" leave the least picture exactly its room, in a show
        named OUT.COM, and the least picture's bytes: from make's refusal of a text far
        too long, which names the room, the font's and the closing screen's bytes and
        the least picture."""
        made = run("--picture", FIXTURES + "/noise.png", "--text", self.path("long.txt", "A" * 60000),
                   "--pace", "free", "-o", self.path("OUT.COM"))
        found = re.search(r"the font ([\d,]+) and the closing screen ([\d,]+), which leaves .*? of the ([\d,]+) "
                          r"there are for a picture; the least picture takes ([\d,]+)", made.stderr)
        self.assertIsNotNone(found, made.stderr)
        font, closing, room, least = (int(n.replace(",", "")) for n in found.groups())
        # The scroll text is the characters, 28 blanks at each end and its "$".
        return room - font - closing - least - 57, least

    def test_pictures_as_people_have_them(self):
        from PIL import Image
        photo = Image.open(TESTS + "/photos/cat.jpg")
        top_down = self.path("top.bmp", self.bmp_top_down(photo))
        cases = [
            # (why, picture, extra arguments, what the output must say)
            ("a picture richer than any room is fitted, never refused", FIXTURES + "/noise.png",
             ["--colours", "256", "--no-dither"], r"picture +[0-9,]+ bytes, 25[0-9] colours, [0-9.]+ dB"),
            ("--colours still caps the palette", TESTS + "/photos/cat.jpg", ["--colours", "16"],
             r"picture +[0-9,]+ bytes, (1[0-6]|[2-9]) colours"),
            ("a drawing that fits at full quality once not dithered", self.path("gradient.png", self.gradient()), [],
             r"dithering turned off\n(.|\n)*picture +[0-9,]+ bytes, 2[0-9][0-9] colours, [0-9.]+ dB"),
            ("a BMP stored top down", top_down, [], r"picture +[0-9,]+ bytes"),
            ("a WebP", FIXTURES + "/coffee.webp", [], r"picture +[0-9,]+ bytes"),
            ("a small logo scaled up", self.path("logo.png", self.encoded(photo.resize((48, 36)), "PNG")), [],
             r"48 x 36 pixels, scaled up 13.3 times to fill the screen: it will look blocky"),
            ("an animated GIF: its first frame, said so", self.path("anim.gif", self.animation("GIF")), [],
             r"an animation of 3 frames: the show holds its first frame alone"),
            ("an animated WebP: its first frame, said so", self.path("anim.webp", self.animation("WEBP")), [],
             r"an animation of 3 frames: the show holds its first frame alone"),
            ("an indexed picture of more colours than asked is encoded again", FIXTURES + "/plain.png", ["--colours", "2"],
             r"has 6 colours, more than the 2 asked for: it is encoded again\n(.|\n)*picture +[0-9,]+ bytes, 2 colours"),
            ("a flat picture is not called dithered", self.path("flat.png", self.encoded(Image.new("RGB", (64, 48), (200, 90, 30)), "PNG")),
             [], r"picture +[0-9,]+ bytes, 2 colours, [0-9.]+ dB"),
        ]
        for why, picture, extra, pattern in cases:
            with self.subTest(why):
                out = self.path("OUT.COM")
                made = run("--picture", picture, "--text", TESTS + "/mixed.txt", *extra, "-o", out)
                self.assertEqual(made.returncode, 0, made.stderr)
                self.assertRegex(made.stdout, pattern)
                self.assertTrue(os.path.getsize(out) <= MAX_COM_BYTES)
        with self.subTest("an indexed picture with no palette entry for the text"):
            for entries, note in ((2, "palette has 2 entries, none for the text: entry 250 set to the text colour"),
                                  (256, "is entry 0's, the band's: the text will not be seen")):
                indexed = Image.new("P", (640, 480), 0)
                indexed.putpalette([0, 0, 0] * entries)
                out, preview = self.path("IDX.COM"), self.path("idx.png")
                made = run("--picture", self.path("idx_in.png", self.encoded(indexed, "PNG")), "--text",
                           TESTS + "/mixed.txt", "--preview", preview, "-o", out)
                self.assertEqual(made.returncode, 0, made.stderr)
                self.assertIn(note, made.stdout)
                if entries < 251:
                    self.assertEqual(Image.open(preview).getpalette()[750:753], [0, 255, 0])
        with self.subTest("a text that leaves the least picture's room exactly"):
            out = self.path("OUT.COM")  # the name is in the closing screen, so it counts
            characters, least = self.text_at_the_edge()
            made = run("--picture", FIXTURES + "/noise.png", "--text", self.path("edge.txt", "A" * characters),
                       "--pace", "free", "-o", out)
            self.assertEqual(made.returncode, 0, made.stderr)
            self.assertRegex(made.stdout, rf"picture +{least:,} bytes")
        with self.subTest("the top-down BMP comes out the right way up"):
            out, preview = self.path("TOP.COM"), self.path("top.png")
            made = run("--picture", top_down, "--text", TESTS + "/mixed.txt", "--preview", preview, "-o", out)
            self.assertEqual(made.returncode, 0, made.stderr)
            shown = Image.open(preview).convert("RGB")
            # Compare a stripe near the top with the photo's own, against the stripe
            # near the bottom: the right way up matches the first far better.
            def difference(a, b):
                return sum(abs(p - q) for u, v in zip(a.getdata(), b.getdata()) for p, q in zip(u, v))
            top, bottom = photo.crop((0, 0, 640, 40)), photo.crop((0, 440, 640, 480))
            self.assertLess(difference(shown.crop((0, 0, 640, 40)), top),
                            difference(shown.crop((0, 0, 640, 40)), bottom) / 2)

    @staticmethod
    def encoded(image, kind, **options):
        import io
        buffer = io.BytesIO()
        image.save(buffer, kind, **options)
        return buffer.getvalue()

    @classmethod
    def animation(cls, kind):
        from PIL import Image
        frames = [Image.new("RGB", (640, 480), (60 * i, 100, 200 - 60 * i)) for i in range(3)]
        return cls.encoded(frames[0], kind, save_all=True, append_images=frames[1:], duration=100, loop=0)

    @staticmethod
    def gradient():
        """Colours changing smoothly in both directions: dithered, every pixel differs."""
        from PIL import Image
        image = Image.new("RGB", (640, 480))
        image.putdata([(x * 255 // 639, y * 255 // 479, (x + y) * 255 // 1118) for y in range(480) for x in range(640)])
        return Make.encoded(image, "PNG")

    @staticmethod
    def bmp_top_down(image):
        """A 24-bit BMP with a negative height: its rows stored from the top down."""
        data = Make.encoded(image.convert("RGB"), "BMP")
        data = bytearray(data)
        width, height = struct.unpack_from("<ii", data, 18)
        offset = struct.unpack_from("<I", data, 10)[0]
        stride = (width * 3 + 3) // 4 * 4
        rows = [bytes(data[offset + i * stride:offset + (i + 1) * stride]) for i in range(height)]
        struct.pack_into("<i", data, 22, -height)
        data[offset:offset + stride * height] = b"".join(reversed(rows))
        return bytes(data)

    def test_the_focus_keeps_a_point_of_a_cover_picture_out_of_the_band(self):
        """A white square that a centred cut puts under the band, rows 292 to 307, is
        moved above it with --focus, in the show itself as its preview shows; --focus
        on a picture shown whole changes nothing and says so."""
        from PIL import Image, ImageDraw
        picture = Image.new("RGB", (640, 1200), (40, 60, 90))
        ImageDraw.Draw(picture).rectangle((312, 652, 327, 667), fill=(255, 255, 255))
        source = self.path("tall.png", self.encoded(picture, "PNG"))
        def white_rows(*extra):
            out, preview = self.path("TALL.COM"), self.path("tall_preview.png")
            made = run("--picture", source, "--text", TESTS + "/mixed.txt", "--preview", preview, *extra, "-o", out)
            self.assertEqual(made.returncode, 0, made.stderr)
            shown = Image.open(preview).convert("RGB")
            rows = {y for y in range(480) for x in range(300, 340) if min(shown.getpixel((x, y))) > 200}
            return made.stdout, rows
        _, centred = white_rows("--fit", "cover")
        self.assertEqual(centred, set(range(304, 308)))  # the rest under the band
        _, focused = white_rows("--fit", "cover", "--focus", "50,55")
        self.assertEqual(focused, set(range(132, 148)))
        said, _ = white_rows("--focus", "50,55")
        self.assertIn("--focus moves a picture fitted with --fit cover; this one is shown whole", said)

    def test_an_indexed_picture_that_keeps_the_rules_goes_in_unchanged(self):
        out, pcx = self.path("PLAIN.COM"), self.path("plain.pcx")
        made = run("--picture", FIXTURES + "/plain.png", "--text", TESTS + "/mixed.txt", "-o", out)
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertIn("taken as it is", made.stdout)
        subprocess.run([BRIMSHOW, "picture", "--encode", FIXTURES + "/plain.png", pcx], check=True,
                       capture_output=True)
        with open(out, "rb") as f, open(pcx, "rb") as g:
            self.assertTrue(f.read().endswith(g.read()))

    def test_our_own_assets_make_brimshow_com_byte_for_byte(self):
        with open(ASSETS + "/scroll_text.bin", "rb") as f:
            text = self.path("text.txt", scroller_text_as_utf8(f.read()))
        with open(ASSETS + "/closing_text.bin", "rb") as f:
            closing = self.path("closing.txt", screen_as_utf8(f.read()))
        out = self.path("BRIMSHOW.COM")
        made = run("--picture", SOURCE + "/assets/credits.png", "--font", SOURCE + "/assets/font.txt", "--text", text,
                   "--closing", closing, "--notice", NOTICE, "--no-padding", "--pace", "free", "--closing-font", "none",
                   "-o", out)
        self.assertEqual(made.returncode, 0, made.stderr)
        with open(out, "rb") as f, open(SHIPPED, "rb") as g:
            self.assertEqual(f.read(), g.read())

    def test_a_web_font_is_the_font_it_wraps(self):
        dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
        with open(dejavu, "rb") as f:
            woff = self.path("DejaVu.woff", woff_of(f.read()))
        shows = []
        for name, font in (("TTFS.COM", dejavu), ("WOFF.COM", woff)):
            made = run("--picture", FIXTURES + "/plain.png", "--text", TESTS + "/mixed.txt", "--font", font,
                       "-o", self.path(name))
            self.assertEqual(made.returncode, 0, made.stderr)
            with open(self.path(name), "rb") as f:
                shows.append(f.read())
        self.assertEqual(shows[0].replace(b"TTFS", b"WOFF"), shows[1])

    def test_a_truetype_font_keeps_small_letters_at_their_own_widths(self):
        # DejaVu Sans comes with Debian's fonts-dejavu-core. Laid out at its widths, the
        # text is cut where each character's place begins: "A" and "a" wherever they
        # stand alone are one glyph each, and the core's font carries only those.
        out = self.path("SMALL.COM")
        dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
        made = run("--picture", FIXTURES + "/plain.png", "--text", self.path("aA.txt", "Aa aA — “A”"), "--font",
                   dejavu, "--no-padding", "-o", out)
        self.assertEqual(made.returncode, 0, made.stderr)
        with open(out, "rb") as f:
            com = f.read()
        self.assertEqual(com[0x49:0x4D], b"CORE")
        picture, palette, font, text, closing = struct.unpack_from("<5I", com, 0x35)
        codes = com[text - 0x100:com.index(b"$", text - 0x100)]
        entries = [struct.unpack_from("<HB", com, font - 0x100 + 3 * i) for i in range(max(codes) - 0x2F)]
        widths = [width for _, width in entries]
        self.assertTrue(all(1 <= w <= 48 for w in widths), widths)
        self.assertGreater(len(set(widths)), 3, "proportional: glyphs of several widths")
        # The first cell is the blank that the start of the text may overhang.
        self.assertEqual(codes[0], 0x30)
        self.assertEqual(widths[0], 48)
        a_big, a_small = codes[1], codes[2]
        self.assertNotEqual(a_big, a_small)
        self.assertLess(widths[a_small - 0x30], widths[a_big - 0x30])
        self.assertIn(f"{len(entries)} glyphs for 5 characters and the space", made.stdout)
        # One note of how the font was rendered, the layout's, which says it all.
        self.assertEqual(re.findall(r"note: .*rendered at .*", made.stdout),
                         [f"note: {dejavu}: rendered at 20 pixels per em, 19 rows above the baseline and 5 below, "
                          "at its own widths with its kerning"])
        made = run("--picture", FIXTURES + "/plain.png", "--text", self.path("a.txt", "A"), "--no-padding",
                   "--pace", "free", "-o", out)
        self.assertEqual(made.returncode, 0, made.stderr)
        for words in ("2 glyphs: the blank and 1 character\n", "2 bytes, 1 code\n", "1 keyboard poll;"):
            self.assertIn(words, made.stdout)

    def test_a_truetype_font_whose_kerning_or_advances_lie(self):
        """A kerning pair that takes a glyph back past the one before it once aborted
        make (a strip of negative length); one, or an advance, thousands of pixels
        wide laid out gigabytes before any check of the segment. A glyph goes back at
        most onto the one before it, and a text laid out wider than a show can carry
        is refused as it is laid out."""
        text = self.path("av.txt", "AV" * 30000)
        cases = [
            # (why, the font, a show is made, what the message must say)
            ("back past the glyph before", square_font(self.path("back.ttf"), kerning=-30), True, ""),
            ("back by the most a table holds", square_font(self.path("most.ttf"), kerning=-32768), True, ""),
            ("a kerning of 49,000 pixels", square_font(self.path("far.ttf"), kerning=32767), False,
             "laid out in this font, the text reaches past 3145632 pixels at "),
            ("an advance of 48,000 pixels", square_font(self.path("wide.ttf"), advance=32000), False,
             "its advances or kerning are far wider than its letters"),
        ]
        for why, font, made_one, message in cases:
            with self.subTest(why):
                out = self.path("KERN.COM")
                made = subprocess.run([BRIMSHOW, "make", "--picture", FIXTURES + "/plain.png", "--text", text,
                                       "--font", font, "-o", out], capture_output=True, text=True, timeout=120,
                                      preexec_fn=at_most_2_gb)
                self.assertEqual(made.returncode, 0 if made_one else 1, made.stderr)
                self.assertIn(message, made.stderr)
                self.assertEqual(os.path.exists(out), made_one)
                if made_one:
                    os.remove(out)

    def test_widths_marked_in_art_or_on_a_sheet_are_the_glyphs_widths(self):
        """An art font that marks widths scrolls at them, in the core image even with
        --pace free; its sheet, as font --sheet draws it, makes the same show."""
        def grid(columns):
            return "".join("".join("#" if 3 < row < 20 and x in columns else "." for x in range(24)) + "\n"
                           for row in range(24))
        art = self.path("narrow.txt", "glyph U+0020 space\nwidth 8\n\nglyph U+0049 I\nwidth 6\n" + grid({2, 3}) +
                        "\nglyph U+0057 W\n" + grid({1, 2, 11, 12, 21, 22}))
        sheet = self.path("narrow.png")
        drawn = subprocess.run([BRIMSHOW, "font", "--sheet", sheet, art], capture_output=True, text=True)
        self.assertEqual(drawn.returncode, 0, drawn.stderr)
        shows = []
        for font in (art, sheet):
            out = self.path("NARROW.COM")
            made = run("--picture", FIXTURES + "/plain.png", "--text", self.path("iwi.txt", "IW I"), "--font", font,
                       "--no-padding", "--pace", "free", "-o", out)
            self.assertEqual(made.returncode, 0, made.stderr)
            with open(out, "rb") as f:
                shows.append(f.read())
        com = shows[0]
        self.assertEqual(com[0x49:0x4D], b"CORE")
        _, _, font, text, _ = struct.unpack_from("<5I", com, 0x35)
        codes = com[text - 0x100:com.index(b"$", text - 0x100)]
        widths = [struct.unpack_from("<HB", com, font - 0x100 + 3 * (code - 0x30))[1] for code in codes]
        self.assertEqual(widths, [6, 24, 8, 6])
        self.assertEqual(shows[1], shows[0])

    def test_names_dos_cannot_start(self):
        """A device's name never runs; with the neutral closing screen, which tells to
        type the name, a name DOS cannot hold or print is refused by name too."""
        text, picture = TESTS + "/mixed.txt", FIXTURES + "/plain.png"
        own_closing = ["--closing", self.path("closing.txt", "THE END")]
        cases = [
            # (file name, with our own closing screen, what the refusal says, or the
            # note of a show made, or "" for a show made without one)
            ("CON.COM", [], "CON.COM: DOS takes CON for the console, whatever follows the dot"),
            ("con.txt", own_closing, "con.txt: DOS takes CON for the console"),
            ("LPT1.COM", own_closing, "LPT1.COM: DOS takes LPT1 for a printer port"),
            ("CLOCK$.COM", [], "DOS takes CLOCK$ for the clock"),
            ("A$B.COM", [], "A$B.COM: the neutral closing screen tells to type the show's name, and DOS ends the "
                            "text it prints at its first \"$\"; DOS would take AB.COM (or give a closing screen"),
            ("ä.com", [], "not 'ä'; DOS would take A.COM"),
            ("L" * 70 + ".COM", [], "at most 8 characters before the dot, and this one has 70; DOS would take "
                                    "LLLLLLLL.COM"),
            ("Masha birthday.COM", [], "not a space; DOS would take MASHABIR.COM"),
            ("show.bin", [], "only when that ends in .COM"),
            # A closing screen of one's own prints no name: made, with a note where DOS
            # could not start the show by that name.
            ("A$B.COM", own_closing, ""),
            ("Masha birthday.COM", own_closing, "note: a show's name is what DOS starts it by: "),
        ]
        for name, extra, message in cases:
            with self.subTest(name=name, own_closing=bool(extra)):
                out = self.path(name)
                made = run("--picture", picture, "--text", text, *extra, "-o", out)
                if not message.startswith("note") and message:
                    self.assertEqual(made.returncode, 1, made.stderr)
                    self.assertIn(message, made.stderr)
                    self.assertFalse(os.path.exists(out), "an output was left")
                else:
                    self.assertEqual(made.returncode, 0, made.stderr)
                    self.assertEqual(bool(message), "note: a show's name" in made.stdout, made.stdout)
                    os.remove(out)
        # A name DOS takes is the one the neutral closing screen tells to type.
        made = run("--picture", picture, "--text", text, "-o", self.path("my_show.com"))
        self.assertEqual(made.returncode, 0, made.stderr)
        with open(self.path("my_show.com"), "rb") as f:
            self.assertIn(b'try "MY_SHOW.COM -tX"', f.read())

    def test_pictures_cut_short_huge_or_of_other_kinds(self):
        """Files that stb_image would take with leftover memory or zeros for pixels, or
        for a size they cannot hold: each refused by what it is, quickly, with no output."""
        from PIL import Image
        cat = Image.open(TESTS + "/photos/cat.jpg")
        baseline, progressive = self.encoded(cat, "JPEG", quality=90), self.encoded(cat, "JPEG", quality=90, progressive=True)
        png, tga, webp = self.encoded(cat, "PNG"), self.encoded(cat, "TGA"), self.encoded(cat, "WEBP", quality=80)
        radiance = b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2500 +X 20000\n"
        cases = [
            # (why, file name, its bytes, what the message must say)
            ("a PPM header alone", "s.ppm", b"P6\n100 100\n255\n", "a Netpbm picture (PBM, PGM or PPM), which cannot be read here"),
            ("a 640 x 480 PPM of 1,000 bytes of pixels", "p.ppm", b"P6\n640 480\n255\n" + b"\x80" * 1000, "a Netpbm picture"),
            ("the same named .png", "p.png", b"P6\n640 480\n255\n" + b"\x80" * 1000, "a Netpbm picture"),
            ("a TGA cut short", "cut.tga", tga[:len(tga) // 2], "not a picture that can be read"),
            ("a Radiance file of 52 bytes claiming 20000 x 2500", "b.hdr", radiance, "a Radiance HDR picture"),
            ("the same named .png", "b.png", radiance, "a Radiance HDR picture"),
            ("a JPEG's first half closed by an end marker", "half.jpg", baseline[:len(baseline) // 2] + b"\xff\xd9",
             "half.jpg: the picture is cut short"),
            ("a progressive JPEG cut the same way", "prog.jpg", progressive[:len(progressive) // 2] + b"\xff\xd9",
             "prog.jpg: the picture is cut short"),
            ("a PNG without its IEND", "noend.png", png[:-12],
             "noend.png: the picture is cut short: the file ends at byte {:,} before the PNG's end".format(len(png) - 12)),
            ("a WebP cut short", "cut.webp", webp[:len(webp) // 2], "cut.webp: the picture is cut short"),
        ]
        for why, name, contents, message in cases:
            with self.subTest(why):
                picture, out = self.path(name, contents), self.path("OUT.COM")
                made = run("--picture", picture, "--text", TESTS + "/mixed.txt", "-o", out)
                self.assertEqual(made.returncode, 1, made.stdout)
                self.assertIn(message, made.stderr)
                self.assertFalse(os.path.exists(out), "an output was left")

    def test_effects_in_the_summary_and_their_refusals(self):
        photo = FIXTURES + "/photo.jpg"
        made = run("--picture", photo, "--text", TESTS + "/effects.txt", "--fade", "both", "--fade-time", "0.5",
                   "--text-gradient", "#00FFFF,#0040FF", "--closing", TESTS + "/closing.ans", "-o",
                   self.path("EFFECTS.COM"))
        self.assertEqual(made.returncode, 0, made.stderr)
        for says in (r"fades +in over 0\.5 s \(35 ticks\), once the picture is decoded; out over 0\.5 s \(35 ticks\)",
                     r"text colours +a gradient of 2 colours down the rows, in palette entries [0-9, toand]+; "
                     r"2 colours of its codes; [0-9]+ entries set aside",
                     r"codes in the text +1 pause \(1\.5 s in all\), 2 changes of pace, 4 changes of colour",
                     r"closing screen +ANSI art of 23 rows in colour",
                     r"note: .*closing\.ans: 1 escape sequence that sets nothing a text screen shows was left out"):
            self.assertRegex(made.stdout, says)
        bad = self.path("bad.txt", "HELLO\nTHERE {wiggle 3} {{ AGAIN")
        paced = self.path("paced.txt", "HI {pace 5}")
        for args, says in ((["--text", bad], r"bad\.txt:2:7: \{wiggle 3\} is no code we know"),
                           (["--text", paced, "--pace", "free"], r"paced\.txt:1:4: \{pace 5\}: .*--pace free"),
                           (["--text", paced, "--fade", "sideways"], r"--fade takes in, out, both or none"),
                           (["--text", paced, "--fade-time", "99"], r"--fade-time takes seconds from 0\.1 to 10"),
                           (["--text", paced, "--text-gradient", "#FF0000,red"], r"--text-gradient takes 2 to 24")):
            with self.subTest(args=args):
                out = self.path("BAD.COM")
                refused = run("--picture", photo, *args, "-o", out)
                self.assertNotEqual(refused.returncode, 0)
                self.assertRegex(refused.stderr, says)
                self.assertFalse(os.path.exists(out))
        # brimshow text --check says the same of a text, or lists its codes where they stand.
        checked = subprocess.run([BRIMSHOW, "text", "--check", bad], capture_output=True, text=True)
        self.assertEqual(checked.returncode, 1)
        self.assertRegex(checked.stderr, r"bad\.txt:2:7: \{wiggle 3\} is no code we know")
        checked = subprocess.run([BRIMSHOW, "text", "--check", TESTS + "/effects.txt"], capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stderr)
        self.assertIn("with 7 codes\n  1:7  {pause 1.5}\n  1:28  {colour #FF8000}\n", checked.stdout)

    def test_check_refuses_codes_that_make_refuses(self):
        # --check said "scrolls as make reads it" of texts that make then refused.
        many = "".join("{colour #%06X}A" % (i * 4099) for i in range(40))
        cases = [("again.txt", "A {again} B", r"again\.txt:1:3: \{again\} starts the text again"),
                 ("colours.txt", many, r"colours\.txt:1:528: the text's codes name more than 31 different colours")]
        for name, contents, says in cases:
            with self.subTest(name):
                text = self.path(name, contents)
                for args in (["text", "--check", text],
                             ["make", "--picture", FIXTURES + "/photo.jpg", "--text", text, "-o", self.path("C.COM")]):
                    refused = subprocess.run([BRIMSHOW, *args], capture_output=True, text=True)
                    self.assertEqual(refused.returncode, 1, refused.stdout)
                    self.assertRegex(refused.stderr, says)

    def test_music(self):
        """A tune under the show: make says what it takes and costs, cuts a long one at a
        bar line and says so, and refuses music it cannot read, each with its reason."""
        wad = "/usr/share/games/doom/freedoom2.wad"
        photo, text = FIXTURES + "/photo.jpg", self.path("t.txt", "A SHOW WITH MUSIC.")
        plain = run("--picture", photo, "--text", text, "-o", self.path("PLAIN.COM"))
        self.assertEqual(plain.returncode, 0, plain.stderr)
        self.assertNotIn("tune", plain.stdout)
        out = self.path("MUSIC.COM")
        made = run("--picture", photo, "--text", text, "--music", wad, "--music-lump", "D_RUNNIN", "-o", out)
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertRegex(made.stdout, r"pieces +[0-9,]+ bytes: the clock, the music and its tune")
        self.assertRegex(made.stdout, r"tune +[0-9,]+ bytes \(in the pieces\), 1 min 23 s, 9 of the chip's 9 voices; "
                                      r"it costs the picture [0-9.]+ dB")
        self.assertRegex(made.stdout, r"ticks of a 140\.0 Hz clock")
        # Played on a machine without an AdLib, it ends as a show does.
        ran = subprocess.run([BRIMSHOW, "run", "--no-adlib", out], capture_output=True, text=True)
        self.assertIn("ended: program end (INT 20h), exit code 0", ran.stdout + ran.stderr)

        cut = run("--picture", photo, "--text", text, "--music", wad, "--music-lump", "D_ROMERO", "-o",
                  self.path("CUT.COM"))
        self.assertEqual(cut.returncode, 0, cut.stderr)
        self.assertRegex(cut.stdout, r"D_ROMERO: the tune takes [0-9,]+ bytes whole, more than the [0-9,]+ it may have "
                                     r"\(half of what it shares with the picture\): cut at a bar line, [0-9.]+ s of its "
                                     r"521\.2 s kept")

        midi = self.path("song.mid")
        with open(wad, "rb") as f:
            data = f.read()
        count, directory = struct.unpack_from("<ii", data, 4)
        for i in range(count):
            offset, size, name = struct.unpack_from("<ii8s", data, directory + 16 * i)
            if name.rstrip(b"\0") == b"D_READ_M":
                self.path("song.mid", data[offset:offset + size])
        # A file cut short is played as far as it goes, with a note.
        with open(midi, "rb") as f:
            cut_midi = self.path("cut.mid", f.read()[:2000])
        taken = run("--picture", photo, "--text", text, "--music", cut_midi, "-o", self.path("CUT2.COM"))
        self.assertEqual(taken.returncode, 0, taken.stderr)
        self.assertRegex(taken.stdout, r"note: .*cut\.mid: the file ends inside track \d+ of \d+: it may be cut short")
        not_music = self.path("x.mid", "hello")
        cases = [
            ("not music", ["--music", not_music], 1, "x.mid: not music we read: neither standard MIDI nor a format "
                                                     "AdPlug plays"),
            ("no such file", ["--music", self.path("none.mid")], 1, "none.mid: cannot open"),
            ("no such lump", ["--music", wad, "--music-lump", "D_NOPE"], 1, "freedoom2.wad: no lump named D_NOPE"),
            # A WAD is read by its directory alone, whatever its size, and its tunes named.
            ("a WAD without its lump", ["--music", wad], 1,
             "freedoom2.wad: a WAD, which holds a game's data and many tunes: choose one with --music-lump NAME; "
             "its tunes are D_READ_M, D_DM2TTL, D_DM2INT, D_RUNNIN, D_STALKS, D_COUNTD, D_BETWEE, D_DOOM and 27 more"),
            ("a lump mistyped", ["--music", wad, "--music-lump", "d_runin"], 1,
             "freedoom2.wad: no lump named d_runin; did you mean D_RUNNIN? (without --music-lump, the WAD's tunes "
             "are listed)"),
            ("a lump that is no MIDI", ["--music", wad, "--music-lump", "GENMIDI"], 1,
             "freedoom2.wad:GENMIDI: not standard MIDI, the only music we take from a WAD"),
            ("a lump of what is no WAD", ["--music", midi, "--music-lump", "D_READ_M"], 1,
             "song.mid: byte 0: not a WAD file"),
            ("a bank that is none", ["--music", midi, "--music-bank", not_music], 1,
             "x.mid: byte 0: neither a WAD file nor a GENMIDI bank"),
            ("bad loop", ["--music", midi, "--music-loop", "twice"], 2, "--music-loop takes once, loop or text"),
            ("a lump without music", ["--music-lump", "D_READ_M"], 2, "give --music"),
        ]
        for why, args, code, says in cases:
            with self.subTest(why):
                out = self.path("OUT.COM")
                refused = run("--picture", photo, "--text", text, *args, "-o", out)
                self.assertEqual(refused.returncode, code, refused.stdout + refused.stderr)
                self.assertIn(says, refused.stderr)
                self.assertFalse(os.path.exists(out))

    def test_refusals(self):
        text = TESTS + "/mixed.txt"
        photo = FIXTURES + "/photo.jpg"
        with open(photo, "rb") as f:
            truncated = self.path("cut.jpg", f.read()[:3000])
        from PIL import Image
        cat = Image.open(TESTS + "/photos/cat.jpg")
        bmp, gif = self.encoded(cat, "BMP"), self.encoded(cat.convert("P"), "GIF")
        cut_bmp = self.path("cut.bmp", bmp[:len(bmp) // 2])
        cut_gif = self.path("cut.gif", gif[:len(gif) // 2])
        with open(SOURCE + "/assets/font.txt", encoding="utf-8") as f:
            font_lines = f.read().split("\n")
        broken_font = font_lines[:]
        at = broken_font.index("glyph 41 A")
        broken_font[at + 5] = broken_font[at + 5][:20]
        edge, least = self.text_at_the_edge()
        cases = [
            # (why, arguments, exit code, what the message must say)
            ("missing picture", ["--picture", self.path("none.png"), "--text", text], 1, "none.png: cannot open"),
            ("not a picture", ["--picture", self.path("x.png", "hello"), "--text", text], 1, "x.png: not a picture"),
            ("truncated picture", ["--picture", truncated, "--text", text], 1, "cut.jpg"),
            ("huge picture", ["--picture", self.path("huge.png", png_header_only(100000, 100000)), "--text", text],
             1, "100000 x 100000 pixels"),
            ("characters the font lacks", ["--picture", photo, "--text", self.path("t.txt", "abꙮ\nc漢d")], 1,
             "2 characters cannot be scrolled:\n  " + self.path("t.txt") + ":1:3: 'ꙮ' (U+A66E) is not in the font"),
            ("a dollar in the notice", ["--picture", photo, "--text", text, "--notice", "PAY $5"], 1,
             "--notice \"PAY $5\": the neutral closing screen shows the notice"),
            ("empty text", ["--picture", photo, "--text", self.path("e.txt", "\n  \n")], 1, "no text to scroll"),
            ("text too long", ["--picture", photo, "--text", self.path("long.txt", "A" * 60000)], 1,
             "the text does not fit: the scroll text takes"),
            # What the font (the blank and "A", 144 bytes), the closing screen and the
            # least picture leave for text, plus 100 characters: the message says how
            # much must go.
            ("text a little too long", ["--picture", photo, "--text", self.path("over.txt", "A" * (edge + 100)),
                                        "--pace", "free"], 1,
             f"the least picture takes {least:,}: the text must give up 100 bytes, one a character"),
            ("closing too wide", ["--picture", photo, "--text", text, "--closing", self.path("w.txt", "x" * 81)], 1,
             "w.txt:1:81: the line is 81 characters long"),
            ("closing too tall", ["--picture", photo, "--text", text, "--closing", self.path("h.txt", "x\n" * 26)],
             1, "h.txt:26: the closing screen has 26 lines"),
            ("closing outside code page 866", ["--picture", photo, "--text", text, "--closing",
                                               self.path("c.txt", "price: 5 €")], 1,
             "c.txt:1:10: character '€' (U+20AC) is not in code page 866"),
            ("closing with a dollar", ["--picture", photo, "--text", text, "--closing", self.path("s.txt", "a $")],
             1, "s.txt:1:3: \"$\" would end the DOS string"),
            ("broken font", ["--picture", photo, "--text", text, "--font", self.path("f.txt", "\n".join(broken_font))],
             1, "glyph 41"),
            ("truncated BMP", ["--picture", cut_bmp, "--text", text], 1,
             "cut.bmp: the picture is cut short: its header asks for 921,654 bytes and the file has 460,827"),
            ("truncated GIF", ["--picture", cut_gif, "--text", text], 1, "cut.gif: the picture is cut short"),
            ("bad colour", ["--picture", photo, "--text", text, "--text-colour", "#12345"], 2, "#RRGGBB"),
            ("bad speed", ["--picture", photo, "--text", text, "--speed", "5"], 2, "--speed takes"),
            ("bad pace", ["--picture", photo, "--text", text, "--pace", "31"], 2, "--pace takes characters a second"),
            ("bad band row", ["--picture", photo, "--text", text, "--band-row", "457"], 2,
             "--band-row takes a row from 0 to 456"),
            ("bad focus", ["--picture", photo, "--text", text, "--focus", "50"], 2, "--focus takes X,Y as percentages"),
            ("bad colours", ["--picture", photo, "--text", text, "--colours", "-3"], 2, "--colours takes"),
            ("bad fit", ["--picture", photo, "--text", text, "--fit", "wide"], 2, "--fit takes"),
            ("missing text", ["--picture", photo], 2, "are needed"),
            ("a preview named as another kind", ["--picture", photo, "--text", text, "--preview",
                                                  self.path("p.jpg")], 2, "the preview is a PNG picture"),
            ("a tab in the notice", ["--picture", photo, "--text", text, "--notice", "A\tB"], 1,
             "--notice \"A\\x09B\": character 2 of the notice line is not printable ASCII"),
            ("a font named .otf that is not one", ["--picture", photo, "--text", text, "--font",
                                                   self.path("bad.otf", "glyph 41 A")], 1,
             "bad.otf: not a TrueType or OpenType font"),
            # Files of other kinds, told by their first bytes, whatever their size.
            ("a JPEG as the text", ["--picture", photo, "--text", photo], 1,
             "photo.jpg: the file is a JPEG picture, not a text"),
            ("a PNG too large for a text", ["--picture", photo, "--text",
                                            self.path("big.png", png_header_only(9, 9) + bytes(4 << 20))], 1,
             "big.png: the file is a PNG picture, not a text"),
            ("a JPEG as the font", ["--picture", photo, "--text", text, "--font", photo], 1,
             "photo.jpg: the file is a JPEG picture, not a font: a font is a TrueType, OpenType or WOFF file, a sheet "
             "(PNG) or a text of glyphs"),
            ("a sheet that is not a PNG", ["--picture", photo, "--text", text, "--font", self.path("s.PNG", "x")], 1,
             "s.PNG: not a PNG picture, so not a font sheet"),
            ("the preview on the show, spelt otherwise", ["--picture", photo, "--text", text, "--preview",
                                                          os.path.join(self.folder, ".", "OUT.COM")], 1,
             "the preview and the show cannot be one file"),
        ]
        for why, args, code, message in cases:
            with self.subTest(why):
                out = self.path("OUT.COM")
                made = run(*args, "-o", out)
                self.assertEqual(made.returncode, code, made.stderr)
                self.assertIn(message, made.stderr)
                self.assertFalse(os.path.exists(out), "an output was left")
        with self.subTest("unwritable output"):
            made = run("--picture", photo, "--text", text, "-o", "/nonexistent/folder/X.COM")
            self.assertEqual(made.returncode, 1)
            self.assertIn("/nonexistent/folder/X.COM", made.stderr)
        with self.subTest("an output that is an input"):
            kept = self.path("same.txt", "KEEP ME")
            made = run("--picture", photo, "--text", kept, "-o", kept)
            self.assertEqual(made.returncode, 1)
            self.assertIn("we never write over an input", made.stderr)
            with open(kept) as f:
                self.assertEqual(f.read(), "KEEP ME")
        with self.subTest("a folder as input"):
            made = run("--picture", self.folder, "--text", text, "-o", self.path("F.COM"))
            self.assertEqual(made.returncode, 1)
            self.assertIn("is a folder", made.stderr)
        with self.subTest("a link as output is written through, and stays a link"):
            target = self.path("TARGET.COM", b"old")
            link = self.path("LINK.COM")
            os.symlink(target, link)
            made = run("--picture", photo, "--text", text, "-o", link)
            self.assertEqual(made.returncode, 0, made.stderr)
            self.assertTrue(os.path.islink(link))
            self.assertGreater(os.path.getsize(target), 1000)
        with self.subTest("an existing output survives a failure"):
            out = self.path("KEPT.COM", b"precious")
            made = run("--picture", photo, "--text", self.path("t.txt"), "-o", out)
            self.assertEqual(made.returncode, 1)
            with open(out, "rb") as f:
                self.assertEqual(f.read(), b"precious")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
