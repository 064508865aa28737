// The font compiler against the project's own font and against copies of it with one
// rule broken, and the proof sheet and the "font" command on top of it.
#include "host/formats/font_compiler.h"
#include "tests/unit/checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/builder/make.h"
#include "host/cli/commands.h"
#include "host/formats/font_sheet.h"
#include "host/formats/outline_font.h"
#include "host/formats/png_io.h"
#include "host/formats/text_lines.h"
#include "host/formats/text_strip.h"
#include "tests/unit/folders.h"

namespace brimshow {
namespace {

// The macro has to be a string literal, since the two parts are joined at compile time.
const std::string FONT_FILE = BRIMSHOW_SOURCE_DIR "/assets/font.txt";

// Opened as binary so that the bytes arrive unchanged. A file that cannot be opened gives an empty
// string, not a failure.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Line i of the result is line i + 1 of the file, which the expected messages below depend on. A
// carriage return stays on its line, and a last line without a newline is kept too.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every line gets a newline, the last one too, so split followed by join gives back a file that
// ends in one.
std::string join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Index of the header line of `code` in the art.
size_t header_index(const std::vector<std::string>& lines, int code) {
    static const char DIGITS[] = "0123456789ABCDEF";
    // The two hex digits are taken from the high and low half of the code, 5Ch giving "glyph 5C ".
    // The closing space makes the whole code match. Row r of the glyph then stands at the returned
    // index + 1 + r.
    const std::string header = std::string("glyph ") + DIGITS[code >> 4] + DIGITS[code & 15] + " ";
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(header, 0) == 0) return i;
    // Records the failure but lets the caller go on, with 0 as a valid index for any file that has
    // lines.
    ADD_FAILURE() << "no header for code " << code;
    return 0;
}

const std::vector<uint8_t>& embedded_font() {
    static const std::vector<uint8_t> font = [] {
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(done(compile_font(read_file(FONT_FILE), "assets/font.txt", bytes)));
        return bytes;
    }();
    return font;
}

std::vector<uint8_t> entry(const std::vector<uint8_t>& font, int code) {
    // The table has no header: glyphs follow each other from FIRST_CODE, 72 bytes each. Code 5Ch
    // starts at (92 - 48) x 72 = 3168. The code must lie within the font, as nothing checks it
    // here.
    auto begin = font.begin() + (code - FIRST_CODE) * GLYPH_BYTES;
    return {begin, begin + GLYPH_BYTES};
}

TEST(FontCompiler, EmbeddedFontCompilesToTheGlyphTable) {
    const std::vector<uint8_t>& font = embedded_font();
    // 113 codes, from 30h to A0h, at 72 bytes each.
    ASSERT_EQ(font.size(), 8136u);

    // Packing, checked on bytes worked out by hand: row 19 of the full stop holds
    // columns 11-12, row 20 columns 10-13; row 11 of the hyphen columns 7-16.
    const size_t stop = (0x5C - 0x30) * 72;
    // A row is three bytes, the leftmost pixel in the highest bit. The middle byte covers columns
    // 8 to 15, so columns 11 and 12 are 00011000, or 18h.
    EXPECT_EQ(font[stop + 19 * 3 + 1], 0x18);
    EXPECT_EQ(font[stop + 20 * 3 + 1], 0x3C);
    const size_t hyphen = (0x3D - 0x30) * 72;
    // Columns 7 to 16 touch all three bytes: the last bit of the first, all of the second and the
    // first bit of the third.
    EXPECT_EQ(font[hyphen + 11 * 3 + 0], 0x01);
    EXPECT_EQ(font[hyphen + 11 * 3 + 1], 0xFF);
    EXPECT_EQ(font[hyphen + 11 * 3 + 2], 0x80);

    // Cyrillic codes on the left, the Latin letters of the same shape on the right. Each pair is
    // stored twice, and the two copies must be equal byte for byte.
    const int twins[][2] = {{0x80, 'A'}, {0x82, 'B'}, {0x91, 'C'}, {0x85, 'E'}, {0x8D, 'H'}, {0x8A, 'K'},
                            {0x8C, 'M'}, {0x8E, 'O'}, {0x90, 'P'}, {0x92, 'T'}, {0x95, 'X'}};
    for (const auto& twin : twins) EXPECT_EQ(entry(font, twin[0]), entry(font, twin[1])) << std::hex << twin[0];

    int blanks = 0;
    const std::vector<uint8_t> zero(GLYPH_BYTES, 0);
    for (int code = FIRST_CODE; code <= LAST_CODE; ++code) {
        // The range from 'A' runs on past Z to 5Dh, which takes in the exclamation mark, full stop
        // and comma at 5Bh to 5Dh.
        const bool inked = (code >= '0' && code <= '9') || code == 0x3D || (code >= 'A' && code <= 0x5D) ||
                           (code >= 0x80 && code <= 0xA0);
        if (inked) {
            EXPECT_NE(entry(font, code), zero) << std::hex << code;
        } else {
            EXPECT_EQ(entry(font, code), zero) << std::hex << code;
            ++blanks;
        }
    }
    // 113 codes less the 73 with ink: 10 digits, the hyphen, 29 from 'A' to 5Dh and 33 from 80h to
    // A0h.
    EXPECT_EQ(blanks, 40);

    // Ё: Е's rows 1-2 on rows 2-3, Е's rows 4-22 unchanged.
    const std::vector<uint8_t> yo = entry(font, 0xA0), ie = entry(font, 0x85);
    // Offsets are rows times 3 bytes. The top bar moves down one row to make room for the dots on
    // row 1, so row 3 of Е has no counterpart in Ё.
    EXPECT_TRUE(std::equal(yo.begin() + 2 * 3, yo.begin() + 4 * 3, ie.begin() + 1 * 3));
    EXPECT_TRUE(std::equal(yo.begin() + 4 * 3, yo.end(), ie.begin() + 4 * 3));
}

TEST(FontCompiler, CommentsBlankLinesAndCrLfChangeNothing) {
    std::vector<std::string> lines = split(read_file(FONT_FILE));
    std::vector<std::string> edited = {"# the scroller font", ""};
    for (const std::string& line : lines) {
        if (line.rfind("glyph ", 0) == 0) edited.insert(edited.end(), {"", "# next glyph  ", "   "});
        edited.push_back(line + "\r");
    }
    std::vector<uint8_t> font;
    ASSERT_TRUE(done(compile_font(join(edited), "edited.txt", font)));
    EXPECT_EQ(font, embedded_font());
}

// One pixel rule broken in the real font. The message names the line of the row and the
// glyph, row and column.
struct PixelCase {
    const char* why;
    int code;                               // the glyph edited
    // Rows and columns count from 0, from the top left of the cell. An edit sets the pixel
    // whatever it was before.
    std::vector<std::array<int, 3>> edits;  // row, column, ink (1) or clear (0)
    // Differs from the edited glyph when a Latin letter is changed, as the fault is then reported
    // at its Cyrillic twin.
    int reported_code;                      // the glyph whose row the message points at
    int reported_row;
    // Only the beginning is compared, so a case may stop before the message does.
    const char* message;  // after "file:line: "
};

const PixelCase PIXEL_CASES[] = {
    {"ink on row 0", 'A', {{0, 11, 1}}, 'A', 0, "glyph 41 A, row 0, column 11: row 0 must be empty"},
    {"ink on row 23", 0x99, {{23, 5, 1}}, 0x99, 23, "glyph 99 Щ, row 23, column 5: row 23 must be empty"},
    {"ink in the left margin", 'B', {{5, 2, 1}}, 'B', 5, "glyph 42 B, row 5, column 2: columns 0 to 2 must be empty"},
    {"ink in the right margin, even for Щ",
     0x99,
     {{20, 22, 1}},
     0x99,
     20,
     "glyph 99 Щ, row 20, column 22: columns 22 and 23 must be empty"},
    {"column 21 belongs to Щ alone",
     0x96,
     {{21, 21, 1}},
     0x96,
     21,
     "glyph 96 Ц, row 21, column 21: column 21 must be empty: only the tail of Щ reaches it"},
    {"a glyph pushed off centre",
     'I',
     {{11, 3, 1}},
     'I',
     11,
     "glyph 49 I, row 11, column 3: the ink spans columns 3 to 13, margins of 3 and 10 pixels"},
    {"a capital below the top row",
     'T',
     {{1, 4, 0},
      {1, 5, 0},
      {1, 6, 0},
      {1, 7, 0},
      {1, 8, 0},
      {1, 9, 0},
      {1, 10, 0},
      {1, 11, 0},
      {1, 12, 0},
      {1, 13, 0},
      {1, 14, 0},
      {1, 15, 0},
      {1, 16, 0},
      {1, 17, 0},
      {1, 18, 0},
      {1, 19, 0}},
     'T',
     1,
     "glyph 54 T, row 1: digits and capitals reach up to row 1"},
    {"a digit above the baseline",
     '7',
     {{22, 17, 0}, {22, 18, 0}, {22, 16, 0}},
     '7',
     22,
     "glyph 37 7, row 22: digits and capitals stand on row 22"},
    {"a Cyrillic twin drawn apart",
     0x8E,
     {{11, 11, 1}},
     0x8E,
     11,
     "glyph 8E О, row 11, column 11: must be the very same as glyph 4F O: no ink belongs here"},
    {"a Latin letter changed alone shows at its Cyrillic twin",
     'X',
     {{11, 3, 1}, {11, 20, 1}},
     0x95,
     11,
     "glyph 95 Х, row 11, column 3: must be the very same as glyph 58 X: ink is missing here"},
    {"Ё with one dot",
     0xA0,
     {{1, 7, 0}, {1, 8, 0}},
     0xA0,
     1,
     "glyph A0 Ё, row 1: row 1 holds the two dots of Ё, found 1"},
    {"Ё with a dot too wide",
     0xA0,
     {{1, 9, 1}, {1, 10, 1}, {1, 11, 1}},
     0xA0,
     1,
     "glyph A0 Ё, row 1, column 7: a dot of Ё is 1 to 4 pixels wide, this one 5"},
    {"Ё's top bar not lowered",
     0xA0,
     {{3, 10, 0}},
     0xA0,
     3,
     "glyph A0 Ё, row 3, column 10: rows 2 and 3 of Ё are rows 1 and 2 of glyph 85 Е"},
    {"Ё's body apart from Е",
     0xA0,
     {{10, 10, 1}},
     0xA0,
     10,
     "glyph A0 Ё, row 10, column 10: rows 4 to 22 of Ё are those of glyph 85 Е"},
    {"the full stop's corner filled",
     0x5C,
     {{19, 10, 1}},
     0x5C,
     19,
     "glyph 5C ., row 19, column 10: the full stop is a 4 x 4 dot"},
    {"the full stop moved",
     0x5C,
     {{22, 11, 0}, {22, 12, 0}, {18, 11, 1}, {18, 12, 1}},
     0x5C,
     18,
     "glyph 5C ., row 18, column 11: the full stop is a 4 x 4 dot"},
    {"the comma without its tail tip", 0x5D, {{22, 11, 0}}, 0x5D, 22, "glyph 5D ,, row 22, column 11: the comma is"},
    {"a hyphen too long", 0x3D, {{12, 17, 1}}, 0x3D, 12, "glyph 3D -, row 12, column 17: the hyphen is a bar"},
    {"ink between the stroke and the dot",
     0x5B,
     {{17, 11, 1}},
     0x5B,
     17,
     "glyph 5B !, row 17, column 11: rows 17 and 18 stay empty"},
    {"the stroke broken",
     0x5B,
     {{14, 11, 0}, {14, 12, 0}},
     0x5B,
     14,
     "glyph 5B !, row 14: the stroke of the exclamation mark runs unbroken"},
    {"the stroke widening twice",
     0x5B,
     {{14, 10, 1}, {14, 13, 1}},
     0x5B,
     14,
     "glyph 5B !, row 14: the stroke of the exclamation mark widens again"},
    {"the stroke blunt at the top",
     0x5B,
     {{1, 10, 1}, {1, 13, 1}},
     0x5B,
     1,
     "glyph 5B !, row 1: the stroke of the exclamation mark is a spindle"},
    {"the stroke off centre",
     0x5B,
     {{5, 13, 0}},
     0x5B,
     5,
     "glyph 5B !, row 5, column 10: the stroke of the exclamation mark is centred"},
    {"the exclamation mark's dot",
     0x5B,
     {{22, 12, 0}},
     0x5B,
     22,
     "glyph 5B !, row 22, column 12: the dot of the exclamation mark"},
    {"ink in a blank code",
     0x3A,
     {{5, 5, 1}},
     0x3A,
     5,
     "glyph 3A blank, row 5, column 5: code 3A shows nothing, so its glyph must be blank"},
    {"ink in the space", 0x5F, {{12, 12, 1}}, 0x5F, 12, "glyph 5F space, row 12, column 12: code 5F shows nothing"},
};

TEST(FontCompiler, BrokenPixelRuleNamesGlyphRowAndColumn) {
    const std::vector<std::string> original = split(read_file(FONT_FILE));
    for (const PixelCase& c : PIXEL_CASES) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> lines = original;
        const size_t header = header_index(lines, c.code);
        for (const auto& [row, column, ink] : c.edits) lines[header + 1 + row][column] = ink ? '#' : '.';
        std::vector<uint8_t> font;
        const std::string error =
            diagnostics_text(compile_font(join(lines), "assets/font.txt", font, FontRules::house));
        EXPECT_NE(error, "");
        EXPECT_TRUE(font.empty());
        const size_t line = header_index(lines, c.reported_code) + 1 + c.reported_row + 1;
        const std::string expected = "assets/font.txt:" + std::to_string(line) + ": " + c.message;
        EXPECT_EQ(error.substr(0, expected.size()), expected) << error;
    }
}

// Faults in the layout of the file itself.
struct TextCase {
    const char* why;
    // Edits the lines and returns the number (from 1) of the line the message names.
    std::function<size_t(std::vector<std::string>&)> edit;
    // The beginning of the message, after "file:line: ".
    const char* message;
};

// Each edit works on the lines in place. Positions are indexes from 0, so the number it returns is
// the index plus 1, except where the file is cut short.
const TextCase TEXT_CASES[] = {
    {"a character other than '.' and '#'",
     [](std::vector<std::string>& l) {
         size_t at = header_index(l, 'B') + 1 + 3;
         l[at][4] = 'o';
         return at + 1;
     },
     "glyph 42 B, row 3, column 4: 'o' is neither '.' nor '#'"},
    {"a row one pixel short",
     [](std::vector<std::string>& l) {
         size_t at = header_index(l, 'C') + 1 + 5;
         // The row keeps its line and loses its last pixel, so the rows after it are still where
         // they were.
         l[at].pop_back();
         return at + 1;
     },
     "glyph 43 C, row 5: the row has 23 pixels, expected 24"},
    {"a row missing, so the blank line after the grid becomes its last row",
     [](std::vector<std::string>& l) {
         size_t header = header_index(l, 'D');
         l.erase(l.begin() + header + 1 + 10);
         // With row 10 gone, 23 rows are left at header + 1 to header + 23, and the blank line
         // sits at header + 1 + 23, where row 23 belongs. The last + 1 makes it a line number.
         return header + 1 + 23 + 1;
     },
     "glyph 44 D, row 23: the grid ends after 23 rows, expected 24"},
    {"a row missing and no blank line, so the next header falls into the grid",
     [](std::vector<std::string>& l) {
         size_t header = header_index(l, 'D');
         l.erase(l.begin() + header + 1 + 10);
         // Order matters: only after the first erase is the blank line at this index. Taking it
         // out too brings the next glyph's header into the place of row 23.
         l.erase(l.begin() + header + 1 + 23);
         return header + 1 + 23 + 1;
     },
     "glyph 44 D, row 23: the grid ends after 23 rows, expected 24"},
    {"a row too many",
     [](std::vector<std::string>& l) {
         size_t at = header_index(l, 'E') + 1 + 24;
         // The index just past row 23. The new row has the right width and only dots, so nothing
         // but the count is wrong.
         l.insert(l.begin() + at, std::string(24, '.'));
         return at + 1;
     },
     "glyph 45 E: more than 24 rows in its grid"},
    {"a glyph out of order",
     [](std::vector<std::string>& l) {
         size_t at = header_index(l, 'G');
         // The name is still right; only the code skips one ahead of the 47 that is due.
         l[at] = "glyph 48 G";
         return at + 1;
     },
     "expected glyph 47 G here, found glyph 48"},
    {"a Latin name on a Cyrillic glyph",
     [](std::vector<std::string>& l) {
         size_t at = header_index(l, 0x80);
         // The A here is the Latin letter, which looks the same as the Cyrillic one, so the
         // message has to give both code points to be of use.
         l[at] = "glyph 80 A";
         return at + 1;
     },
     "glyph 80 is named \"A\", expected \"А\" (U+0041 where U+0410 belongs)"},
    {"a code that is not hex",
     [](std::vector<std::string>& l) {
         size_t at = header_index(l, 0x30);
         l[at] = "glyph 3G 0";
         return at + 1;
     },
     "the glyph code \"3G\" is not two hex digits"},
    {"a stray line between glyphs",
     [](std::vector<std::string>& l) {
         size_t at = header_index(l, 'H');
         l.insert(l.begin() + at, "H is next");
         return at + 1;
     },
     "expected a glyph header \"glyph CODE NAME\", a comment or a blank line"},
    {"the last glyph missing",
     [](std::vector<std::string>& l) {
         // Drops the header of the last glyph and all that follows. The message names the last
         // line still there, so the new size is already its number.
         l.resize(header_index(l, 0xA0));
         return l.size();
     },
     "the file ends before glyph A0 Ё; the font needs one glyph for each code from 30 to A0"},
    {"the file cut inside a grid",
     [](std::vector<std::string>& l) {
         // Keeps the header and rows 0 to 6.
         l.resize(header_index(l, 0xA0) + 1 + 7);
         return l.size();
     },
     "glyph A0 Ё: the file ends after 7 rows of its grid, expected 24"},
    {"a glyph after the last code",
     [](std::vector<std::string>& l) {
         // Taken before the new line is added: the old size is the index that line will get.
         size_t at = l.size();
         l.push_back("glyph A1 blank");
         return at + 1;
     },
     "glyph A1 comes after glyph A0 Ё, the last glyph of the font"},
};

TEST(FontCompiler, BrokenLayoutNamesTheLine) {
    const std::vector<std::string> original = split(read_file(FONT_FILE));
    for (const TextCase& c : TEXT_CASES) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> lines = original;
        const size_t line = c.edit(lines);
        std::vector<uint8_t> font;
        const std::string error = diagnostics_text(compile_font(join(lines), "font.txt", font, FontRules::house));
        EXPECT_NE(error, "");
        const std::string expected = "font.txt:" + std::to_string(line) + ": " + c.message;
        EXPECT_EQ(error.substr(0, expected.size()), expected) << error;
    }
}

// A user's font meets the program's rules only: ink anywhere in the cell and any name
// are fine, which our own house style refuses; a missing glyph is refused by both.
TEST(FontCompiler, ProgramRulesTakeAnyArtWithEveryGlyph) {
    std::vector<std::string> lines = split(read_file(FONT_FILE));
    const size_t a = header_index(lines, 0x41);
    lines[a] = "glyph 41 alpha, drawn to the edges";
    lines[a + 1][0] = '#';
    lines[a + 24][23] = '#';
    std::vector<uint8_t> font;
    std::string error;
    ASSERT_TRUE(done(compile_font(join(lines), "mine.txt", font, FontRules::program)));
    EXPECT_TRUE(font_pixel(font, 0x41, 0, 0));
    EXPECT_TRUE(font_pixel(font, 0x41, 23, 23));
    error = diagnostics_text(compile_font(join(lines), "mine.txt", font, FontRules::house));
    EXPECT_NE(error, "");

    lines.erase(lines.begin() + static_cast<long>(a), lines.begin() + static_cast<long>(a) + 25);
    error = diagnostics_text(compile_font(join(lines), "mine.txt", font, FontRules::program));
    EXPECT_NE(error.find("expected glyph 41"), std::string::npos) << error;
}

TEST(FontSheet, ReadsBackAsTheFontItShows) {
    // Our house font for everyone's shows, drawn and read back: the same glyphs for
    // the same characters, green ink on black.
    const GlyphSet& house = builder::house_characters();
    IndexedImage sheet;
    render_font_sheet(house, sheet);
    EXPECT_EQ(std::vector<uint8_t>(sheet.palette.begin() + SHEET_INK * 3, sheet.palette.begin() + SHEET_INK * 3 + 3),
              (std::vector<uint8_t>{0, 255, 0}));
    const ScratchFolder folder("font_sheet_");
    const std::string png = folder.path() + "/round_trip.png";
    std::string error;
    ASSERT_TRUE(done(write_indexed_png(png, sheet)));
    GlyphSet back;
    ASSERT_TRUE(done(read_font_sheet(read_file(png), "sheet.png", back)));
    EXPECT_EQ(back.glyphs, house.glyphs);

    // A picture of another width is no sheet.
    sheet.width -= 1;
    sheet.pixels.resize(static_cast<size_t>(sheet.width) * sheet.height);
    ASSERT_TRUE(done(write_indexed_png(png, sheet)));
    error = diagnostics_text(read_font_sheet(read_file(png), "sheet.png", back));
    EXPECT_NE(error.find("a sheet is 1312 pixels wide"), std::string::npos) << error;
    std::remove(png.c_str());
}

// A width marked on a sheet by hand, as it must not be: each refused at its cell, with
// what marks a width.
TEST(FontSheet, WidthMarksThatLieAreRefusedAtTheirCell) {
    std::string grid;
    for (int row = 0; row < 24; ++row) grid += "..######................\n";
    GlyphSet font;
    ASSERT_TRUE(done(compile_font_art("glyph U+0041 A\nwidth 10\n" + grid, "a.txt", font)));
    IndexedImage drawn;
    render_font_sheet(font, drawn);
    size_t first = 0;  // the cell's top left: the first pixel of black
    while (first < drawn.pixels.size() && drawn.pixels[first] != SHEET_BLACK) ++first;
    const auto paint = [&](IndexedImage& sheet, int column, int row, uint8_t colour) {
        for (int dy = 0; dy < 3; ++dy) {
            for (int dx = 0; dx < 3; ++dx)
                sheet.pixels[first + (row * 3 + dy) * sheet.width + column * 3 + dx] = colour;
        }
    };
    const struct {
        const char* why;
        int from, to;  // columns painted
        uint8_t colour;
        const char* message;
    } cases[] = {
        {"every column grey", 0, 24, SHEET_PAPER, "all of it is the sheet's grey, a width of none"},
        {"ink in the grey", 15, 16, SHEET_INK, "from the first such column to the cell's right edge; column 16 breaks"},
    };
    const std::string png = ::testing::TempDir() + "/font_sheet_widths.png";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        IndexedImage sheet = drawn;
        for (int column = c.from; column < c.to; ++column) {
            for (int row = 0; row < 24; ++row) paint(sheet, column, row, c.colour);
        }
        ASSERT_TRUE(done(write_indexed_png(png, sheet)));
        GlyphSet back;
        const std::string error = diagnostics_text(read_font_sheet(read_file(png), "sheet.png", back));
        EXPECT_NE(error.find("sheet.png: the cell in row 1, column 1: "), std::string::npos) << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    std::remove(png.c_str());
}

TEST(HouseSigns, KeepTheHouseStyleAndReadBackFromTheirArt) {
    GlyphSet signs;
    std::string error;
    ASSERT_TRUE(done(compile_font_art(read_file(std::string(BRIMSHOW_SOURCE_DIR) + "/assets/signs.txt"), "signs.txt",
                                      signs, FontRules::house)));
    EXPECT_GE(signs.glyphs.size(), 28u);
    GlyphSet again;
    ASSERT_TRUE(done(compile_font_art(character_art(signs, "again"), "again.txt", again, FontRules::house)));
    EXPECT_EQ(again.glyphs, signs.glyphs);

    // A font of characters names each glyph by its code point, each once.
    const std::string dot = std::string(24, '.') + "\n";
    std::string grid;
    for (int row = 0; row < 24; ++row) grid += row == 5 ? "..........####..........\n" : dot;
    error = diagnostics_text(compile_font_art("glyph U+0041 A\n" + grid + "glyph U+0041 A\n" + grid, "c.txt", again));
    EXPECT_EQ(error, "c.txt:26: glyph U+0041 A is drawn twice, first on line 1");
    error = diagnostics_text(compile_font_art("glyph U+0020 space\n" + grid, "c.txt", again));
    EXPECT_NE(error.find("the space, which is always blank"), std::string::npos) << error;
    // Marked and drawn too: its grid is named as the space's, not as rows too many.
    error = diagnostics_text(compile_font_art("glyph U+0020 space\nwidth 5\n" + grid, "c.txt", again));
    EXPECT_EQ(error,
              "c.txt:3: U+0020 is the space, which is always blank: its width mark is all of it, and it has "
              "no grid");
    error = diagnostics_text(compile_font_art("glyph U+0041 A\n" + grid + "glyph 30 0\n" + grid, "c.txt", again));
    EXPECT_NE(error.find("\"30\" is not a character as U+XXXX"), std::string::npos) << error;
}

// A grid of 24 rows with ink in `column` of row 5.
std::string grid_with_ink_at(int column) {
    std::string grid;
    for (int row = 0; row < 24; ++row) {
        std::string line(24, '.');
        if (row == 5) line[column] = '#';
        grid += line + "\n";
    }
    return grid;
}

// Widths marked in art ("width N" after a header, the space's with no grid) and on a
// sheet (the cell's columns past the width in the sheet's grey) are the same font,
// each read back as it was written, and the strip moves on by them.
TEST(FontWidths, MarkedInArtAndOnTheSheetAndTakenByTheStrip) {
    const std::string art = "glyph U+0020 space\nwidth 8\n\nglyph U+0049 I\nwidth 6\n" + grid_with_ink_at(2) +
                            "glyph U+0057 W\n" + grid_with_ink_at(23);
    GlyphSet font;
    ASSERT_TRUE(done(compile_font_art(art, "w.txt", font)));
    EXPECT_EQ(font.widths, (std::map<char32_t, uint8_t>{{U' ', 8}, {U'I', 6}}));
    EXPECT_EQ(font.glyphs.size(), 2u);
    EXPECT_EQ(font.width(U'W'), 24u);

    GlyphSet again;
    ASSERT_TRUE(done(compile_font_art(character_art(font, "again"), "again.txt", again)));
    EXPECT_EQ(again.glyphs, font.glyphs);
    EXPECT_EQ(again.widths, font.widths);

    IndexedImage sheet;
    render_font_sheet(font, sheet);
    const std::string png = ::testing::TempDir() + "/font_widths.png";
    ASSERT_TRUE(done(write_indexed_png(png, sheet)));
    GlyphSet back;
    ASSERT_TRUE(done(read_font_sheet(read_file(png), "sheet.png", back)));
    EXPECT_EQ(back.glyphs, font.glyphs);
    EXPECT_EQ(back.widths, font.widths);
    std::remove(png.c_str());

    const TextStrip strip = strip_of_cells(U"I W", font);
    EXPECT_EQ(strip.cells, (std::vector<size_t>{0, 6, 14}));
    ASSERT_EQ(strip.columns.size(), 38u);
    for (size_t x = 0; x < strip.columns.size(); ++x)
        EXPECT_EQ(strip.columns[x] != 0, x == 2 || x == 37) << "column " << x;
}

TEST(FontWidths, AMarkThatCannotBeIsRefusedWhereItStands) {
    std::vector<std::string> table = split(read_file(FONT_FILE));
    table.insert(table.begin() + static_cast<long>(header_index(table, 0x41)) + 1, "width 12");
    const std::string grid = grid_with_ink_at(2);
    struct Case {
        const char* why;
        std::string art;
        FontRules rules;
        std::string message;
    };
    const Case cases[] = {
        {"no pixels", "glyph U+0041 A\nwidth 0\n" + grid, FontRules::program,
         "w.txt:2: glyph U+0041 A: \"width 0\" is no width mark; one is \"width N\", N from 1 to 24 pixels"},
        {"wider than the cell", "glyph U+0041 A\nwidth 25\n" + grid, FontRules::program,
         "\"width 25\" is no width mark"},
        {"no number", "glyph U+0041 A\nwidth\n" + grid, FontRules::program, "\"width\" is no width mark"},
        {"ink past it", "glyph U+0041 A\nwidth 2\n" + grid, FontRules::program,
         "w.txt:8: glyph U+0041 A, row 5, column 2: ink past the glyph's width of 2 pixels"},
        {"in the house font", "glyph U+0041 A\nwidth 12\n" + grid, FontRules::house,
         "w.txt:2: glyph U+0041 A: the house font keeps its 24-pixel cells: no width mark"},
        {"in a table of codes", join(table), FontRules::program, "a table of codes keeps its 24-pixel cells"},
        {"a space without one", "glyph U+0020 space\n", FontRules::program, "it takes a width mark"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GlyphSet font;
        const std::string error = diagnostics_text(compile_font_art(c.art, "w.txt", font, c.rules));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// DejaVu Sans, from Debian's fonts-dejavu-core.
constexpr const char* DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Rows count downwards, so the scan starts at the bottom and the first ink found is the lowest. A
// glyph without ink gives -1, which no real row can equal.
int lowest_ink_row(const Glyph& glyph) {
    for (int row = GLYPH_ROWS - 1; row >= 0; --row)
        for (int column = 0; column < GLYPH_WIDTH; ++column)
            if (glyph_pixel(glyph, row, column)) return row;
    return -1;
}

TEST(OutlineFont, RendersTheTextsCharactersWithinTheCellOnOneBaseline) {
    const std::string bytes = read_file(DEJAVU_SANS);
    ASSERT_FALSE(bytes.empty()) << DEJAVU_SANS << " is missing: Debian's fonts-dejavu-core installs it";
    ASSERT_TRUE(is_outline_font_file(bytes));
    GlyphSet font;
    std::vector<Diagnostic> notes;
    const std::u32string wanted = U"AaBbHxgpуЖШW—…№漢";
    ASSERT_TRUE(done(render_outline_font(bytes, "DejaVuSans.ttf", wanted, font, notes)));
    EXPECT_FALSE(font.complete);
    EXPECT_EQ(font.find(U'漢'), nullptr) << "DejaVu Sans has no CJK";
    for (char32_t c : wanted) {
        if (c == U'漢') continue;
        const Glyph* glyph = font.find(c);
        ASSERT_NE(glyph, nullptr) << hex_code_point(c);
        // A pixel of margin at each side, so that neighbours never touch.
        for (int row = 0; row < GLYPH_ROWS; ++row) {
            EXPECT_FALSE(glyph_pixel(*glyph, row, 0)) << hex_code_point(c);
            EXPECT_FALSE(glyph_pixel(*glyph, row, GLYPH_WIDTH - 1)) << hex_code_point(c);
        }
    }
    // Letters without descenders stand on one row; g, p and у reach below it.
    const int baseline = lowest_ink_row(*font.find(U'A'));
    for (char32_t c : std::u32string(U"aBbHxЖШW"))
        EXPECT_EQ(lowest_ink_row(*font.find(c)), baseline) << hex_code_point(c);
    for (char32_t c : std::u32string(U"gpу"))
        EXPECT_GT(lowest_ink_row(*font.find(c)), baseline + 2) << hex_code_point(c);
    EXPECT_NE(*font.find(U'a'), *font.find(U'A'));
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes[0].code, DiagnosticCode::font_rendered);
    EXPECT_NE(notes[0].words.find("pixels per em"), std::string::npos);

    EXPECT_EQ(diagnostics_text(render_outline_font("true" + std::string(100, '\0'), "broken.ttf", wanted, font, notes)),
              "broken.ttf: FreeType cannot read this font");
}

// Calls the command as main would. The arguments are taken by value because argv needs writable
// text that lives until the call returns.
int run_font(std::vector<std::string> arguments) {
    // Done before any pointer is taken, as inserting moves the strings and would leave earlier
    // pointers stale.
    arguments.insert(arguments.begin(), "font");
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    // argv ends in a null pointer that argc does not count: {"--sheet", png} gives four entries
    // and an argc of 3.
    return command_font(static_cast<int>(argv.size()) - 1, argv.data());
}

TEST(FontCommand, CompilesWritesTheSheetAndLeavesNothingOnFailure) {
    // A folder of our own: another checkout's tests may run beside ours.
    const ScratchFolder folder("font_command_");
    const std::string& dir = folder.path();
    const std::string bin = dir + "/font_command_test.bin";
    const std::string png = dir + "/font_command_test.png";

    ASSERT_EQ(run_font({"--compile", FONT_FILE, bin}), 0);
    const std::string written = read_file(bin);
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), embedded_font());

    ASSERT_EQ(run_font({"--sheet", png}), 0);
    IndexedImage sheet;
    EXPECT_TRUE(done(read_indexed_png(png, sheet)));

    // A broken font fails, and neither the target nor a temporary file appears.
    const std::string broken = dir + "/font_command_broken.txt";
    const std::string broken_bin = dir + "/font_command_broken.bin";
    std::ofstream(broken) << "glyph 30 0\n";
    EXPECT_EQ(run_font({"--compile", broken, broken_bin}), 1);
    EXPECT_FALSE(std::ifstream(broken_bin).good());
    EXPECT_EQ(temporaries_beside(broken_bin), std::vector<std::string>{});

    EXPECT_EQ(run_font({}), 2);
    EXPECT_EQ(run_font({"--compile", FONT_FILE}), 2);
    EXPECT_EQ(run_font({"--sheet"}), 2);
}

}  // namespace
}  // namespace brimshow
