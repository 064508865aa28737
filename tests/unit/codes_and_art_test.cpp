// The codes a person writes in a scroll text, and ANSI art read into a text screen's
// cells and written back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/builder/make.h"
#include "host/formats/ansi_art.h"
#include "host/formats/scroll_text.h"
#include "host/formats/text_codes.h"

namespace brimshow {
namespace {

Diagnostics read_text(const std::string& source, ShowText& shown) {
    return encode_plain_scroll_text(source, "t.txt", builder::house_characters(), {}, shown);
}

// ---- Codes in the text ---------------------------------------------------------------

// Each code is read out of the text where it stands: it takes no character, and the
// character after it is the one it stands before.
TEST(TextCodes, StandBeforeTheCharacterAfterThemAndTakeNoRoom) {
    ShowText plain, coded;
    ASSERT_TRUE(read_text("HI THERE. BYE", plain).ok());
    ASSERT_TRUE(read_text("HI {pause 2.5}THERE.{pace 12}{colour #FF8000} {colour #FF0000,#00FF00,#0000FF}BYE"
                          "{colour}{pace}{again}",
                          coded)
                    .ok());
    EXPECT_EQ(coded.shown, plain.shown) << "a code takes no character";
    EXPECT_EQ(coded.text, plain.text);
    ASSERT_EQ(coded.codes.size(), 7u);
    struct Want {
        TextCode::Kind kind;
        char32_t before;  // the character after the code (0: the padding after the text)
        int column;
    };
    const Want want[] = {
        {TextCode::Kind::pause, U'T', 4},   {TextCode::Kind::pace, U' ', 21}, {TextCode::Kind::colour, U' ', 30},
        {TextCode::Kind::colour, U'B', 47}, {TextCode::Kind::colour, 0, 82},  {TextCode::Kind::pace, 0, 90},
        {TextCode::Kind::again, 0, 96},
    };
    const size_t end = coded.shown.find(U"BYE") + 3;
    for (size_t i = 0; i < coded.codes.size(); ++i) {
        SCOPED_TRACE("code " + std::to_string(i));
        const TextCode& code = coded.codes[i];
        EXPECT_EQ(code.kind, want[i].kind);
        EXPECT_EQ(code.line, 1);
        EXPECT_EQ(code.column, want[i].column);
        if (want[i].before != 0) {
            EXPECT_EQ(coded.shown[code.before], want[i].before);
        } else {
            EXPECT_EQ(code.before, end);
        }
    }
    EXPECT_DOUBLE_EQ(coded.codes[0].seconds, 2.5);
    EXPECT_DOUBLE_EQ(coded.codes[1].pace, 12);
    EXPECT_EQ(coded.codes[2].colours, (std::vector<Rgb>{{0xFF, 0x80, 0x00}}));
    EXPECT_EQ(coded.codes[3].colours.size(), 3u);
    EXPECT_TRUE(coded.codes[4].colours.empty()) << "{colour}: the text's own";
    EXPECT_DOUBLE_EQ(coded.codes[5].pace, 0) << "{pace}: the show's own";
}

// A brace of the text: "{{" is one "{", with no code, and its column counts as one
// character typed twice.
TEST(TextCodes, ADoubledBraceIsABraceOfTheText) {
    EXPECT_FALSE(has_text_codes("A {{ B"));
    EXPECT_TRUE(has_text_codes("A {{{pause 1} B"));
    EXPECT_FALSE(has_text_codes("A } B"));
    ShowText shown;
    // The house font has no brace: the error shows that "{{" reached the text as "{".
    const std::string error = diagnostics_text(read_text("A{{B", shown));
    EXPECT_NE(error.find("'{' (U+007B)"), std::string::npos) << error;
    EXPECT_NE(error.find("t.txt:1:2:"), std::string::npos) << error;
}

// A code that is wrong is refused at its "{", by line and column in characters, with
// its own diagnostic.
TEST(TextCodes, AWrongCodeIsRefusedAtItsLineAndColumn) {
    struct Case {
        const char* source;
        DiagnosticCode code;
        const char* place;
    };
    const Case cases[] = {
        {"HI {wiggle 3} THERE", DiagnosticCode::text_code_unknown, "t.txt:1:4:"},
        {"HI\nЯЯ {Pause 2}", DiagnosticCode::text_code_unknown, "t.txt:2:4:"},  // names are lower case
        {"HI {}", DiagnosticCode::text_code_unknown, "t.txt:1:4:"},
        {"HI {pause}", DiagnosticCode::text_code_malformed, "t.txt:1:4:"},
        {"HI {pause x}", DiagnosticCode::text_code_malformed, "t.txt:1:4:"},
        {"HI {pause 0.05}", DiagnosticCode::text_code_malformed, "t.txt:1:4:"},
        {"HI {pause 601}", DiagnosticCode::text_code_malformed, "t.txt:1:4:"},
        {"HI {pause -1}", DiagnosticCode::text_code_malformed, "t.txt:1:4:"},
        {"HI {pace 31}", DiagnosticCode::text_code_malformed, "t.txt:1:4:"},
        {"HI {pace 0}", DiagnosticCode::text_code_malformed, "t.txt:1:4:"},
        {"HI {colour red}", DiagnosticCode::text_code_malformed, "t.txt:1:4:"},
        {"HI {colour #FF00}", DiagnosticCode::text_code_malformed, "t.txt:1:4:"},
        {"HI {again 2}", DiagnosticCode::text_code_malformed, "t.txt:1:4:"},
        {"HI {colour #FF0000\nTHERE}", DiagnosticCode::brace_unclosed, "t.txt:1:4:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        ShowText shown;
        const Diagnostics problems = read_text(c.source, shown);
        ASSERT_FALSE(problems.ok());
        EXPECT_EQ(problems.list.front().code, c.code);
        EXPECT_EQ(diagnostics_text(problems).rfind(c.place, 0), 0u) << diagnostics_text(problems);
    }
}

// A gradient's rows run from its first colour on the top row to its last on the
// bottom, through the others evenly.
TEST(TextCodes, AGradientRunsFromItsFirstColourToItsLast) {
    std::vector<Rgb> colours;
    ASSERT_TRUE(parse_gradient("#FF0000, #00FF00,#0000FF", colours));
    const std::vector<Rgb> rows = gradient_rows(colours);
    ASSERT_EQ(rows.size(), 24u);
    EXPECT_EQ(rows.front(), (Rgb{0xFF, 0, 0}));
    EXPECT_EQ(rows.back(), (Rgb{0, 0, 0xFF}));
    for (int r = 1; r < 24; ++r) EXPECT_LE(rows[r].r, rows[r - 1].r) << "row " << r;
    EXPECT_EQ(gradient_rows({{1, 2, 3}}), std::vector<Rgb>(24, Rgb{1, 2, 3}));
    EXPECT_FALSE(parse_gradient("", colours));
    EXPECT_FALSE(parse_gradient("#FF0000,", colours));
    std::string many;
    for (int i = 0; i < 25; ++i) many += (i ? ",#" : "#") + std::string("102030");
    EXPECT_FALSE(parse_gradient(many, colours)) << "25 colours for 24 rows";
}

// ---- ANSI art --------------------------------------------------------------------------

ScreenCell cell_at(const AnsiArt& art, int row, int column) {
    return art.cells.at(static_cast<size_t>(row) * TEXT_SCREEN_COLUMNS + column);
}

std::string with_sauce(std::string art, int width, bool ice) {
    std::string sauce(128, '\0');
    sauce.replace(0, 7, "SAUCE00");
    sauce[94] = 1;  // character art
    sauce[96] = static_cast<char>(width);
    sauce[105] = ice ? 1 : 0;
    return art + "\x1A" + sauce;
}

// Each code the reader takes, on a small art of its own: where the characters land and
// in which attribute.
TEST(AnsiArt, PutsEachCharacterWhereItsCodesSayInTheirAttribute) {
    struct Place {
        int row, column;
        uint8_t character, attribute;
    };
    struct Case {
        const char* what;
        std::string art;
        std::vector<Place> places;
    };
    const Case cases[] = {
        {"bright red", "\x1b[1;31mA", {{0, 0, 'A', 0x0C}}},
        {"blink on blue", "\x1b[5;44mB", {{0, 0, 'B', 0x97}}},
        {"reverse", "\x1b[33;41;7mC", {{0, 0, 'C', 0x64}}},
        {"reset by 0 and by nothing",
         "\x1b[1;32mA\x1b[0mB\x1b[1;32mC\x1b[mD",
         {{0, 0, 'A', 0x0A}, {0, 1, 'B', 0x07}, {0, 2, 'C', 0x0A}, {0, 3, 'D', 0x07}}},
        {"position from 1, 1", "\x1b[3;5HD\x1b[fE\x1b[;7fF", {{2, 4, 'D', 7}, {0, 0, 'E', 7}, {0, 6, 'F', 7}}},
        {"back and over", "AB\x1b[DC", {{0, 0, 'A', 7}, {0, 1, 'C', 7}}},
        {"forward, stopping at the last column", "\x1b[10CX\r\n\x1b[200CY", {{0, 10, 'X', 7}, {1, 79, 'Y', 7}}},
        {"up stops at the top, down", "\x1b[5AP\x1b[2BQ", {{0, 0, 'P', 7}, {2, 1, 'Q', 7}}},
        {"save and restore", "X\x1b[sY\x1b[3BZ\x1b[uW", {{0, 1, 'W', 7}, {3, 2, 'Z', 7}}},
        {"CR, LF, TAB", "AB\rC\nD\tE", {{0, 0, 'C', 7}, {0, 1, 'B', 7}, {1, 0, 'D', 7}, {1, 8, 'E', 7}}},
        {"a full line wraps, and its CR LF leaves a line empty",
         std::string(80, '-') + "\r\nX",
         {{0, 79, '-', 7}, {2, 0, 'X', 7}}},
        {"clear the screen", "\x1b[44mABC\x1b[2JD", {{0, 0, 'D', 0x17}, {0, 1, ' ', 7}}},
        {"clear to the line's end", "\x1b[41mABCD\x1b[2D\x1b[K\r\n", {{0, 1, 'B', 0x47}, {0, 2, ' ', 7}}},
        {"code page 866 as it stands, SUB ends the art",
         "\xC9\xCD\x8F\x1A\x1b[31mZZZ",
         {{0, 0, 0xC9, 7}, {0, 1, 0xCD, 7}, {0, 2, 0x8F, 7}, {0, 3, ' ', 7}}},
        {"SAUCE's width wraps the art", with_sauce(std::string(41, 'x'), 40, false), {{0, 39, 'x', 7}, {1, 0, 'x', 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnsiArt art;
        ASSERT_TRUE(read_ansi_art(c.art, "a.ans", art).ok()) << diagnostics_text(read_ansi_art(c.art, "a.ans", art));
        for (const Place& p : c.places) {
            SCOPED_TRACE("row " + std::to_string(p.row) + " column " + std::to_string(p.column));
            EXPECT_EQ(cell_at(art, p.row, p.column).character, p.character);
            EXPECT_EQ(cell_at(art, p.row, p.column).attribute, p.attribute);
        }
    }
}

TEST(AnsiArt, ReadsSauceAndNotesWhatItLeavesOut) {
    AnsiArt art;
    ASSERT_TRUE(read_ansi_art(with_sauce("\x1b[5;41mX", 80, true), "a.ans", art).ok());
    EXPECT_TRUE(art.sauce);
    EXPECT_TRUE(art.ice_colours);
    EXPECT_EQ(art.rows, 1);
    EXPECT_TRUE(art.notes.empty());
    ASSERT_TRUE(read_ansi_art("\x1b[?7hA\x1b[38;5;208mB\x1b[1;24rC", "a.ans", art).ok());
    EXPECT_FALSE(art.ice_colours);
    EXPECT_EQ(cell_at(art, 0, 2).character, 'C');
    ASSERT_EQ(art.notes.size(), 1u);
    EXPECT_EQ(art.notes[0].code, DiagnosticCode::ansi_sequences_left_out);
    EXPECT_NE(diagnostics_text(art.notes).find("3 escape sequences"), std::string::npos) << diagnostics_text(art.notes);
    EXPECT_TRUE(is_ansi_art("ART.ANS", "plain"));
    EXPECT_TRUE(is_ansi_art("art.txt", "\x1b[0m"));
    EXPECT_FALSE(is_ansi_art("closing.txt", "plain text"));
}

TEST(AnsiArt, RefusesArtThatDoesNotFitTheScreen) {
    struct Case {
        std::string art;
        DiagnosticCode code;
    };
    std::string tall;
    for (int i = 0; i < 26; ++i) tall += "x\r\n";
    const Case cases[] = {
        {tall, DiagnosticCode::ansi_art_too_large},
        {"\x1b[30;1HX", DiagnosticCode::ansi_art_too_large},
        // Drawn below the rows read at all: too tall, not empty.
        {"\x1b[9999;9999HX", DiagnosticCode::ansi_art_too_large},
        {std::string(5000, '\n') + "X", DiagnosticCode::ansi_art_too_large},
        {with_sauce("x", 132, false), DiagnosticCode::ansi_art_too_large},
        {"\x1b[0m\x1b[2J", DiagnosticCode::screen_empty},
        {"", DiagnosticCode::screen_empty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.art.substr(0, 12));
        AnsiArt art;
        const Diagnostics problems = read_ansi_art(c.art, "a.ans", art);
        ASSERT_FALSE(problems.ok());
        EXPECT_EQ(problems.list.front().code, c.code);
        EXPECT_EQ(diagnostics_text(problems).rfind("a.ans", 0), 0u) << diagnostics_text(problems);
    }
    // 25 rows fit, with a note that DOS's prompt comes on the last.
    std::string full;
    for (int i = 0; i < 25; ++i) full += i < 24 ? "x\r\n" : "x";
    AnsiArt art;
    ASSERT_TRUE(read_ansi_art(full, "a.ans", art).ok());
    EXPECT_EQ(art.rows, 25);
    ASSERT_EQ(art.notes.size(), 1u);
    EXPECT_EQ(art.notes[0].code, DiagnosticCode::ansi_art_fills_screen);
}

// What the studio saves reads back to the same cells, blanks and controls aside.
TEST(AnsiArt, WrittenArtReadsBackToTheSameCells) {
    std::vector<ScreenCell> cells(3 * TEXT_SCREEN_COLUMNS);
    for (size_t i = 0; i < cells.size(); ++i) {
        const uint8_t character = static_cast<uint8_t>(0x20 + i * 7 % 0xE0);
        cells[i] = {character, static_cast<uint8_t>(i * 37 % 256)};
    }
    cells[5] = {0x1B, 0x1F};                  // a control: written as a blank
    cells[3 * TEXT_SCREEN_COLUMNS - 1] = {};  // a plain blank at the end of the art
    for (bool ice : {false, true}) {
        SCOPED_TRACE(ice ? "iCE colours" : "blink");
        AnsiArt art;
        ASSERT_TRUE(read_ansi_art(write_ansi_art(cells, 3, ice), "a.ans", art).ok());
        EXPECT_EQ(art.ice_colours, ice);
        EXPECT_TRUE(art.notes.empty());
        ASSERT_EQ(art.rows, 3);
        for (size_t i = 0; i < cells.size(); ++i) {
            const ScreenCell want = i == 5 ? ScreenCell{' ', 0x1F} : cells[i];
            ASSERT_EQ(art.cells[i], want) << "cell " << i;
        }
    }
}

}  // namespace
}  // namespace brimshow
