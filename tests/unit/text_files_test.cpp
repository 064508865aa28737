#include "host/formats/closing_screen.h"
#include "host/formats/scroll_text.h"
#include "tests/unit/checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace brimshow {
namespace {

std::string read_asset(const std::string& name) {
    const std::string path = std::string(BRIMSHOW_SOURCE_DIR) + "/assets/" + name;
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << "cannot open " << path;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The scroll text's shape as its source file gives it, counted apart from the
// encoder: each run of text lines one section, a character a code and a blank for
// each line break inside it; each "@blank N" a run of N blanks.
struct SourceShape {
    std::vector<size_t> sections;
    size_t codes = 0;
};

SourceShape shape_of_source(const std::string& source) {
    SourceShape shape;
    bool in_section = false;
    size_t start = 0;
    while (start < source.size()) {
        size_t end = source.find('\n', start);
        if (end == std::string::npos) end = source.size();
        const std::string line = source.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("@blank ", 0) == 0) {
            shape.codes += std::stoul(line.substr(7));
            in_section = false;
            continue;
        }
        // UTF-8: every byte but a continuation byte starts a character.
        const size_t characters = static_cast<size_t>(std::count_if(
            line.begin(), line.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
        if (!in_section) shape.sections.push_back(0);
        const size_t length = characters + (in_section ? 1 : 0);
        shape.sections.back() += length;
        shape.codes += length;
        in_section = true;
    }
    return shape;
}

std::vector<uint8_t> bytes_of(std::initializer_list<int> values) {
    return std::vector<uint8_t>(values.begin(), values.end());
}

bool contains(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

constexpr uint8_t BLANK = 0x5F;

// ---------------------------------------------------------------------------
// Scroll text

TEST(ScrollTextAsset, HasTheShapeTheShowExpects) {
    std::vector<uint8_t> text;
    ASSERT_TRUE(done(encode_scroll_text(read_asset("scroll_text.txt"), "scroll_text.txt", text)));

    const SourceShape source = shape_of_source(read_asset("scroll_text.txt"));
    ASSERT_EQ(text.size(), source.codes + 1);
    EXPECT_EQ(text.back(), 0x24);
    const std::vector<uint8_t> codes(text.begin(), text.end() - 1);
    for (size_t i = 0; i < codes.size(); ++i) {
        ASSERT_TRUE(codes[i] >= 0x30 && codes[i] <= 0xA0) << "code " << int(codes[i]) << " at " << i;
    }
    // Exactly 29 blanks lead in and 30 close the text, so the first and last frames
    // show an empty band.
    ASSERT_EQ(std::find_if(codes.begin(), codes.end(), [](uint8_t c) { return c != BLANK; }) - codes.begin(), 29);
    ASSERT_EQ(std::find_if(codes.rbegin(), codes.rend(), [](uint8_t c) { return c != BLANK; }) - codes.rbegin(), 30);

    // Between them, sections parted by runs of 28 blanks or more.
    const std::vector<uint8_t> middle(codes.begin() + 29, codes.end() - 30);
    std::vector<std::vector<uint8_t>> sections(1);
    std::vector<size_t> separators;
    for (size_t i = 0; i < middle.size();) {
        size_t run = 0;
        while (middle[i + run] == BLANK) ++run;  // the middle ends in a non-blank
        if (run >= 28) {
            separators.push_back(run);
            sections.emplace_back();
        } else {
            const size_t taken = std::max<size_t>(run, 1);  // a short run of blanks, or one character
            sections.back().insert(sections.back().end(), middle.begin() + i, middle.begin() + i + taken);
        }
        i += std::max<size_t>(run, 1);
    }
    // Nine sections: the makers' name, the announcement, the title, the credits and
    // the five after them.
    const std::vector<size_t>& expected_lengths = source.sections;
    ASSERT_EQ(sections.size(), 9u);
    ASSERT_EQ(sections.size(), expected_lengths.size());
    for (size_t s = 0; s < sections.size(); ++s) {
        SCOPED_TRACE("section " + std::to_string(s + 1));
        EXPECT_EQ(sections[s].size(), expected_lengths[s]);
        const uint8_t last = sections[s].back();
        const bool ends_sentence = last == 0x5B || last == 0x5C;  // "!" or "."
        EXPECT_EQ(ends_sentence, s >= 2);
    }
    for (size_t run : separators) {
        EXPECT_GE(run, 28u);
        EXPECT_LE(run, 31u);
    }
}

TEST(ScrollText, MapsEveryShowableCharacterToItsCode) {
    std::vector<uint8_t> text;
    ASSERT_TRUE(done(encode_scroll_text("09AZ АЯЁЖ!.,-\n", "t.txt", text)));
    EXPECT_EQ(text, bytes_of({0x30, 0x39, 0x41, 0x5A, 0x5F, 0x80, 0x9F, 0xA0, 0x86, 0x5B, 0x5C, 0x5D, 0x3D, 0x24}));
}

TEST(ScrollText, JoinsLinesAndInsertsBlankRuns) {
    // Comments and empty lines between text lines do not stop the join; "@blank"
    // does. Spaces inside a line stay; a DOS line end and a byte-order mark vanish.
    const std::string source =
        "\xEF\xBB\xBF# a comment\r\n"
        "@blank 3\r\n"
        "A  B\r\n"
        "\r\n"
        "# between\r\n"
        "C\r\n"
        "@blank   2\r\n"
        "D";
    std::vector<uint8_t> text;
    ASSERT_TRUE(done(encode_scroll_text(source, "t.txt", text)));
    EXPECT_EQ(text, bytes_of({BLANK, BLANK, BLANK, 'A', BLANK, BLANK, 'B', BLANK, 'C', BLANK, BLANK, 'D', 0x24}));
}

TEST(ScrollText, RefusesWhatTheScrollerCannotShowWithItsPlace) {
    struct Case {
        const char* source;
        const char* error;
    };
    const Case cases[] = {
        // lower case has no glyphs, Latin or Cyrillic
        {"ABc", "t.txt:1:3: character 'c' (U+0063) cannot be shown by the scroller"},
        {"# x\nПРИВЕТ, мир", "t.txt:2:9: character 'м' (U+043C) cannot be shown by the scroller"},
        {"ЁЖИК ёж", "t.txt:1:6: character 'ё' (U+0451) cannot be shown by the scroller"},
        // the column counts characters, not bytes: four two-byte letters come first
        {"ЯЯЯЯ\"", "t.txt:1:5: character '\"' (U+0022) cannot be shown by the scroller"},
        // signs that code page 866 has but the font does not
        {"A:B", "t.txt:1:2: character ':' (U+003A) cannot be shown by the scroller"},
        {"A#", "t.txt:1:2: character '#' (U+0023) cannot be shown by the scroller"},
        {"ЦЕНА $5", "t.txt:1:6: character '$' (U+0024) cannot be shown by the scroller"},
        {"A_B", "t.txt:1:2: character '_' (U+005F) cannot be shown by the scroller"},
        // characters code page 866 lacks altogether
        {"ДА — НЕТ", "t.txt:1:4: character '—' (U+2014) cannot be shown by the scroller"},
        {"«ДА»", "t.txt:1:1: character '«' (U+00AB) cannot be shown by the scroller"},
        {"STRAßE", "t.txt:1:5: character 'ß' (U+00DF) cannot be shown by the scroller"},
        // a control character is named by number only
        {"A\tB", "t.txt:1:2: character U+0009 cannot be shown by the scroller"},
        // broken UTF-8: a stray byte, an overlong slash, a cut-off sequence, a surrogate
        {"AB\xFF", "t.txt:1:3: invalid UTF-8 (byte 0xFF)"},
        {"\xC0\xAF", "t.txt:1:1: invalid UTF-8 (byte 0xC0)"},
        {"Я\xD0", "t.txt:1:2: invalid UTF-8 (byte 0xD0)"},
        {"\xED\xA0\x80", "t.txt:1:1: invalid UTF-8 (byte 0xED)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        std::vector<uint8_t> text;
        const std::string error = diagnostics_text(encode_scroll_text(c.source, "t.txt", text));
        EXPECT_EQ(error, c.error);
    }
}

TEST(ScrollText, RefusesBadLayoutLines) {
    struct Case {
        const char* source;
        const char* error_start;
    };
    const Case cases[] = {
        {"A\n@blank\n", "t.txt:2: expected \"@blank N\""},
        {"@blank 0\nA", "t.txt:1: expected \"@blank N\""},
        {"@blank 3x\nA", "t.txt:1: expected \"@blank N\""},
        {"@blank3\nA", "t.txt:1: expected \"@blank N\""},
        {"@blanks 3\nA", "t.txt:1: expected \"@blank N\""},
        {"@pause 3\nA", "t.txt:1: expected \"@blank N\""},
        // a space nobody sees at the end of a line would lengthen the text
        {"AB\nCD  \n", "t.txt:2:3: space at the end of a line"},
        {"# only comments\n\n", "t.txt: no text to scroll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        std::vector<uint8_t> text;
        const std::string error = diagnostics_text(encode_scroll_text(c.source, "t.txt", text));
        EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << error;
    }
}

// ---------------------------------------------------------------------------
// Closing screen

constexpr size_t BOX_START = 2;
constexpr size_t BOX_END = BOX_START + 7 * 80;

// Splits the part after the box into lines A to H at the CR LF that begins each.
std::vector<std::vector<uint8_t>> lines_below_box(const std::vector<uint8_t>& text) {
    std::vector<std::vector<uint8_t>> lines;
    for (size_t i = BOX_END; i + 1 < text.size();) {
        EXPECT_EQ(text[i], '\r');
        EXPECT_EQ(text[i + 1], '\n');
        i += 2;
        lines.emplace_back();
        while (i < text.size() - 1 && text[i] != '\r') lines.back().push_back(text[i++]);
    }
    return lines;
}

TEST(ClosingTextAsset, HasTheLayoutTheConsoleNeeds) {
    std::vector<uint8_t> text;
    ASSERT_TRUE(done(encode_closing_text(read_asset("closing_screen.txt"), "closing_screen.txt",
                                         read_asset("maker.txt"), "maker.txt", text)));

    ASSERT_EQ(text.size(), 914u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '$'), 1);
    EXPECT_EQ(text.back(), '$');
    EXPECT_EQ(text[0], '\r');
    EXPECT_EQ(text[1], '\n');

    // The box rows follow one another with no line break: the console's wrap does it.
    EXPECT_EQ(std::count(text.begin() + BOX_START, text.begin() + BOX_END, '\r'), 0);
    EXPECT_EQ(std::count(text.begin() + BOX_START, text.begin() + BOX_END, '\n'), 0);
    const auto at = [&](int row, int column) { return text[BOX_START + (row - 1) * 80 + column]; };
    const std::vector<std::vector<int>> frame = {
        {1, 0xC9, 0xCD, 0xBB}, {2, 0xBA, -1, 0xBA}, {3, 0xCC, 0xCD, 0xB9}, {4, 0xBA, -1, 0xBA},
        {5, 0xBA, -1, 0xBA},   {6, 0xBA, -1, 0xBA}, {7, 0xC8, 0xCD, 0xBC},
    };
    for (const auto& row : frame) {
        SCOPED_TRACE("box row " + std::to_string(row[0]));
        EXPECT_EQ(at(row[0], 0), row[1]);
        EXPECT_EQ(at(row[0], 79), row[3]);
        for (int column = 1; column < 79 && row[2] >= 0; ++column) EXPECT_EQ(at(row[0], column), row[2]);
    }
    EXPECT_EQ(std::string(&text[BOX_START + 80 + 26], &text[BOX_START + 80 + 29]), "-= ");
    EXPECT_EQ(std::string(&text[BOX_START + 80 + 54], &text[BOX_START + 80 + 57]), " =-");

    const std::vector<size_t> expected_lengths = {63, 63, 61, 59, 0, 0, 61, 28};
    const auto lines = lines_below_box(text);
    ASSERT_EQ(lines.size(), expected_lengths.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].size(), expected_lengths[i]) << "line " << char('A' + i);
    }

    // The Cyrillic р never appears as E0h: four words carry a Latin p (70h) instead.
    EXPECT_EQ(std::count(text.begin(), text.end(), 0xE0), 0);
    EXPECT_EQ(std::count(text.begin(), text.end(), 0x70), 4);
    EXPECT_TRUE(contains(text, bytes_of({0xAA, 0xA0, 0x70, 0xE2, 0xA8, 0xAD, 0xAA, 0xA0})));  // каpтинка
    // ё is F1h in code page 866: могём in line A and ползёт in line G.
    EXPECT_TRUE(contains(lines[0], bytes_of({0xAC, 0xAE, 0xA3, 0xF1, 0xAC})));
    EXPECT_TRUE(contains(lines[6], bytes_of({0xAF, 0xAE, 0xAB, 0xA7, 0xF1, 0xE2})));
    EXPECT_EQ(std::string(lines[6].end() - 19, lines[6].end()), "\"BRIMSHOW.COM -tX\",");
}

// A small template in the layout of the real one, with a comment on top so that
// box row N stands on line N + 1.
std::vector<std::string> fixture_template_lines() {
    const std::string bar = [] {
        std::string s;
        for (int i = 0; i < 78; ++i) s += "═";
        return s;
    }();
    const auto spaces = [](int n) { return std::string(n, ' '); };
    return {
        "# fixture",
        "╔" + bar + "╗",
        "║" + spaces(25) + "-= {maker_name} =-" + spaces(22) + "║",
        "╠" + bar + "╣",
        "║" + spaces(25) + "Если вы хотите связаться с нами" + spaces(22) + "║",
        "║" + spaces(25) + "пожалуйста пишите нам по FIDO:" + spaces(23) + "║",
        "║" + spaces(34) + "{fido_address}" + spaces(31) + "║",
        "╚" + bar + "╝",
        spaces(23) + "Мы могём написать демку как эта для Вас!",
        spaces(22) + "Для этого нам нужна Ваша каpтинка и текст",
        spaces(25) + "для бегущей стpоки!   Позвоните нам!",
        spaces(27) + "{phone_numbers}  {contact_name}",
        "",
        "",
        " Если бегущая стpочка ползёт - попpобуйте \"BRIMSHOW.COM -tX\",",
        " где X = 1, 2, 3, 4, 6 или 8",
    };
}

// Pieces for the fixture; the name keeps spaces at both ends through its quotes.
const std::string FIXTURE_MAKER = "  THE FIXTURE MAKERS     ";

std::vector<std::string> fixture_piece_lines() {
    return {
        "# fixture",
        "maker_name = \"" + FIXTURE_MAKER + "\"",
        "fido_address = 9:9999/9999.0",
        "phone_numbers = 000-0000 000-001",
        "contact_name = Иван Проверкин",
    };
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

TEST(ClosingText, FillsPiecesAtTheirColumnsAndKeepsQuotedSpaces) {
    std::vector<uint8_t> text;
    ASSERT_TRUE(done(encode_closing_text(join_lines(fixture_template_lines()), "screen.txt",
                                         join_lines(fixture_piece_lines()), "pieces.txt", text)));
    ASSERT_EQ(text.size(), 914u);
    EXPECT_EQ(std::string(&text[BOX_START + 80 + 26], &text[BOX_START + 80 + 57]), "-= " + FIXTURE_MAKER + " =-");
    EXPECT_EQ(std::string(&text[BOX_START + 5 * 80 + 35], &text[BOX_START + 5 * 80 + 48]), "9:9999/9999.0");
    const auto lines = lines_below_box(text);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(std::string(lines[3].begin() + 27, lines[3].begin() + 45), "000-0000 000-001  ");
    // Иван in code page 866, where the contact's name begins
    EXPECT_EQ(std::vector<uint8_t>(lines[3].begin() + 45, lines[3].begin() + 49), bytes_of({0x88, 0xA2, 0xA0, 0xAD}));
}

TEST(ClosingText, RefusesWhatWouldBreakTheScreen) {
    // One or two edits of the fixture, each replacing the first `from` in a line of
    // the template ('t') or of the pieces ('p'), numbered from 1.
    struct Edit {
        char file;
        int line;
        std::string from;
        std::string to;
    };
    struct Case {
        const char* what;
        std::vector<Edit> edits;
        const char* error;
    };
    const Case cases[] = {
        {"a name one character short",
         {{'p', 2, "     \"", "    \""}},
         "pieces.txt:2: maker_name is 24 characters long, it must be exactly 25"},
        {"an address one character long",
         {{'p', 3, "9999.0", "9999.01"}},
         "pieces.txt:3: fido_address is 14 characters long, it must be exactly 13"},
        {"a piece given twice",
         {{'p', 5, "contact_name = Иван Проверкин", "phone_numbers = 111-1111 111-111"}},
         "pieces.txt:5: phone_numbers is given twice, first on line 4"},
        {"an unknown piece",
         {{'p', 5, "contact_name", "contact"}},
         "pieces.txt:5: unknown piece \"contact\" (known: maker_name, fido_address, phone_numbers, contact_name)"},
        {"a piece left out",
         {{'p', 5, "contact_name = Иван Проверкин", "# none"}},
         "pieces.txt: piece contact_name is missing (14 characters)"},
        {"a piece line without =",
         {{'p', 5, "contact_name = ", "contact_name "}},
         "pieces.txt:5: expected \"key = value\""},
        {"a dollar in a piece",
         {{'p', 3, "9999.0", "9999$0"}},
         "pieces.txt:3: fido_address: \"$\" would end the DOS string"},
        {"a box row of 79", {{'t', 5, "нами ", "нами"}}, "screen.txt:5: box row 4 is 79 characters long"},
        {"a box row of 81", {{'t', 4, "╠═", "╠══"}}, "screen.txt:4: box row 3 is 81 characters long"},
        {"a wrong corner",
         {{'t', 2, "╗", "║"}},
         "screen.txt:2: box row 1, column 79 (from 0): expected '╗', found '║'"},
        {"a broken side",
         {{'t', 7, "║ ", "  "}},
         "screen.txt:7: box row 6, column 0 (from 0): expected '║', found ' '"},
        {"a broken title",
         {{'t', 3, "-= {", "== {"}},
         "screen.txt:3: box row 2, column 26 (from 0): expected '-', found '='"},
        {"text beyond its span",
         {{'t', 6, "FIDO:  ", "FIDO:!!"}},
         "screen.txt:6: box row 5, column 56 (from 0): expected ' ', found '!'"},
        {"a piece moved left",
         {{'t', 7, " {fido_address} ", "{fido_address}  "}},
         "screen.txt:7: {fido_address} lands in box row 6 from column 34; it belongs in box row 6 from column 35"},
        {"two pieces swapped",
         {{'t', 3, "{maker_name}", "{fido_address}"}, {'t', 7, "{fido_address}", "{maker_name}"}},
         "screen.txt:7: {maker_name} lands in box row 6 from column 35; it belongs in box row 2 from column 29"},
        {"a piece left out of the screen",
         {{'t', 12, "  {contact_name}", ""}},
         "screen.txt: {contact_name} does not appear; it belongs in line D from column 45"},
        {"a piece written twice",
         {{'t', 16, " где", " {contact_name}"}},
         "screen.txt:16:2: {contact_name} stands twice, first on line 12"},
        {"line A one character long", {{'t', 9, "Вас!", "Вас!!"}}, "screen.txt:9: line A is 64 characters long"},
        {"an empty line that is not", {{'t', 13, "", " "}}, "screen.txt:13: line E is 1 character long"},
        {"a dollar in the text", {{'t', 16, "8", "$"}}, "screen.txt:16:28: \"$\" would end the DOS string"},
        {"a character code page 866 lacks",
         {{'t', 9, "Вас!", "Вас€"}},
         "screen.txt:9:63: character '€' (U+20AC) is not in code page 866"},
        {"a tab", {{'t', 16, " где", "\tгде"}}, "screen.txt:16:1: control character U+0009"},
        {"an unknown placeholder", {{'t', 3, "{maker_name}", "{maker}"}}, "screen.txt:3:30: unknown piece {maker}"},
        {"an unclosed placeholder",
         {{'t', 3, "{maker_name}", "{maker_name"}},
         "screen.txt:3:30: \"{\" without its \"}\""},
        {"one line too many", {{'t', 16, " 8", " 8\nX"}}, "screen.txt:17: one line too many"},
        {"line H missing",
         {{'t', 16, " где X = 1, 2, 3, 4, 6 или 8", "# gone"}},
         "screen.txt: 14 lines besides comments"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> layout = fixture_template_lines();
        std::vector<std::string> pieces = fixture_piece_lines();
        for (const Edit& edit : c.edits) {
            std::string& line = (edit.file == 't' ? layout : pieces).at(edit.line - 1);
            const size_t found = line.find(edit.from);
            ASSERT_NE(found, std::string::npos) << "the fixture's line " << edit.line << " has no " << edit.from;
            line.replace(found, edit.from.size(), edit.to);
        }
        std::vector<uint8_t> text;
        const std::string error = diagnostics_text(
            encode_closing_text(join_lines(layout), "screen.txt", join_lines(pieces), "pieces.txt", text));
        EXPECT_EQ(error.rfind(c.error, 0), 0u)
            << "expected a message beginning \"" << c.error << "\", got \"" << error << "\"";
    }
}

}  // namespace
}  // namespace brimshow
