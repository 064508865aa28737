// Diagnostics as values: how a command words them, and that each problem the
// libraries find comes with its code and its place, whatever its words.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "host/builder/make.h"
#include "host/common/files.h"
#include "host/formats/closing_screen.h"
#include "host/formats/diagnostic.h"
#include "host/formats/font_compiler.h"
#include "host/formats/font_files.h"
#include "host/formats/pcx_encoder.h"
#include "host/formats/picture_fit.h"
#include "host/formats/scroll_text.h"
#include "host/formats/text_lines.h"

namespace brimshow {
namespace {

TEST(DiagnosticText, GivesAsMuchOfThePlaceAsThereIs) {
    struct Case {
        Diagnostic diagnostic;
        const char* text;
    };
    const Case cases[] = {
        {{.file = "t.txt", .line = 3, .column = 7, .words = "w"}, "t.txt:3:7: w"},
        {{.file = "t.txt", .line = 3, .words = "w"}, "t.txt:3: w"},
        {{.file = "t.txt", .words = "w"}, "t.txt: w"},
        // A pixel and an offset are told in the words, never before them.
        {{.file = "p.png", .x = 17, .y = 291, .offset = 9, .words = "w"}, "p.png: w"},
        {{.words = "w"}, "w"},
        // A note whose words name its place has no file, and no place before them.
        {{.severity = Severity::note, .line = 1, .column = 2, .words = "w, first at t.txt:1:2"},
         "w, first at t.txt:1:2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(diagnostic_text(c.diagnostic), c.text);
    }
}

TEST(DiagnosticText, ListsWhatASummaryHoldsAndCountsWhatItLeftOut) {
    const auto summary_of = [](size_t problems) {
        Diagnostic summary{.code = DiagnosticCode::closing_screen_problems, .file = "s.txt", .words = "N problems"};
        for (size_t i = 1; i <= problems; ++i) {
            summary.list({.code = DiagnosticCode::not_in_code_page_866,
                          .file = "s.txt",
                          .line = static_cast<int>(i),
                          .column = 1,
                          .words = "w"});
        }
        return summary;
    };
    EXPECT_EQ(diagnostic_text(summary_of(2)), "s.txt: N problems:\n  s.txt:1:1: w\n  s.txt:2:1: w");
    const Diagnostic full = summary_of(Diagnostic::MAX_LISTED);
    EXPECT_EQ(full.problems(), Diagnostic::MAX_LISTED);
    EXPECT_FALSE(diagnostic_text(full).ends_with("more"));
    const Diagnostic over = summary_of(Diagnostic::MAX_LISTED + 2);
    EXPECT_EQ(over.listed.size(), Diagnostic::MAX_LISTED);
    EXPECT_EQ(over.problems(), Diagnostic::MAX_LISTED + 2);
    EXPECT_TRUE(diagnostic_text(over).ends_with("\n  s.txt:100:1: w\n  and 2 more")) << diagnostic_text(over);

    // A note after the summary stands on a line of its own, below the list.
    Diagnostics both = summary_of(1);
    both.list.push_back({.code = DiagnosticCode::font_repertoire, .severity = Severity::note, .words = "the font has"});
    EXPECT_EQ(diagnostics_text(both), "s.txt: N problems:\n  s.txt:1:1: w\nthe font has");
}

// What a test compares of a diagnostic: the code and every field of the place and of
// what it concerns, never the words.
std::string fields(const Diagnostic& d) {
    return std::string(code_name(d.code)) + " " + severity_name(d.severity) + " file '" + d.file + "' line " +
           std::to_string(d.line) + " column " + std::to_string(d.column) + " x " + std::to_string(d.x) + " y " +
           std::to_string(d.y) + " offset " + std::to_string(d.offset) + " code point " + std::to_string(d.code_point) +
           " byte " + std::to_string(d.byte);
}

std::string read_asset(const std::string& name) {
    std::ifstream file(std::string(BRIMSHOW_SOURCE_DIR) + "/assets/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A BMP of 8 x 8 pixels, as any program writes one.
std::string small_bmp() {
    std::string bmp;
    const std::vector<uint8_t> rgb(8 * 8 * 3, 0x80);
    stbi_write_bmp_to_func(
        [](void* out, void* data, int size) { static_cast<std::string*>(out)->append(static_cast<char*>(data), size); },
        &bmp, 8, 8, 3, rgb.data());
    return bmp;
}

// Each class of problem the libraries find, with the code and the place it comes
// with: a text input at its line and column, a picture at its pixel or byte, a file
// by its name alone. Where one diagnostic sums up several, the first it lists.
TEST(DiagnosticCodes, EachProblemComesWithItsCodeAndPlace) {
    using C = DiagnosticCode;
    struct Case {
        const char* why;
        std::function<Diagnostics()> call;
        DiagnosticCode summary;  // of the diagnostic that sums up, or the problem's own
        Diagnostic problem;      // the words are not compared
    };
    std::vector<uint8_t> bytes;
    ShowText shown;
    GlyphSet font;
    std::vector<Diagnostic> notes;
    RgbaImage picture;
    builder::MakeResult made;
    const auto screen = [&](std::string text) {
        return [&bytes, text] { return encode_screen_text(text, "s", bytes); };
    };
    const auto plain = [&](std::string text, const GlyphSet& glyphs = builder::house_characters()) {
        return [&shown, &glyphs, text] { return encode_plain_scroll_text(text, "t", glyphs, {}, shown); };
    };
    // More characters than a show's codes, in a font that has all of them.
    GlyphSet wide;
    wide.name = "wide.txt";
    std::string many;
    for (char32_t c = 0x4E00; c < 0x4E00 + 210; ++c) {
        wide.glyphs[c][5] = 0x80;
        many += utf8_of(c);
    }
    std::string cut_bmp = small_bmp();
    cut_bmp.resize(cut_bmp.size() - 10);
    IndexedImage inked{640, 480, std::vector<uint8_t>(640 * 480, 0), std::vector<uint8_t>(768, 0)};
    inked.pixels[290 * 640 + 5] = 3;
    std::string house_art = read_asset("font.txt");
    const size_t first_grid_row = house_art.find('\n', house_art.find("glyph 30")) + 1;
    house_art[first_grid_row + 5] = '#';  // row 0 of glyph 30, column 5
    builder::MakeRequest long_text;
    for (int i = 0; i < 3000; ++i) long_text.text.bytes += "ДЛИННЫЙ ТЕКСТ " + std::to_string(i) + " ";
    long_text.text.name = "long.txt";
    builder::MakeRequest dollar;
    dollar.notice = "cost $5";

    const Case cases[] = {
        // A character of a text, at its line and column, with its code point or byte.
        {"a character code page 866 lacks",
         screen("ok\n5 €"),
         C::closing_screen_problems,
         {.code = C::not_in_code_page_866, .file = "s", .line = 2, .column = 3, .code_point = 0x20AC}},
        {"a \"$\" in the closing screen",
         screen("a$b"),
         C::closing_screen_problems,
         {.code = C::dollar_in_text, .file = "s", .line = 1, .column = 2, .code_point = '$', .byte = '$'}},
        {"a control character",
         screen("a\x07"),
         C::closing_screen_problems,
         {.code = C::control_character, .file = "s", .line = 1, .column = 2, .code_point = 7}},
        {"a closing line of 81 columns",
         screen(std::string(81, 'y')),
         C::closing_screen_problems,
         {.code = C::screen_line_too_long, .file = "s", .line = 1, .column = 81}},
        {"26 closing lines",
         screen(std::string(26, '\n') + "z"),
         C::closing_screen_problems,
         {.code = C::screen_too_many_lines, .file = "s", .line = 26}},
        {"a character the font lacks",
         plain("A中"),
         C::characters_not_scrollable,
         {.code = C::not_in_font, .file = "t", .line = 1, .column = 2, .code_point = 0x4E2D}},
        {"a character the scroller cannot show",
         [&] { return encode_scroll_text("AB\nCd", "o", bytes); },
         C::not_in_scroller_code,
         {.code = C::not_in_scroller_code, .file = "o", .line = 2, .column = 2, .code_point = 'd'}},
        // A text that is not UTF-8: the first bad byte, and the guess at what it is.
        {"Windows-1251",
         plain("OK\n\xCF\xF0\xE8\xE2\xE5\xF2"),
         C::not_utf8_looks_windows_1251,
         {.code = C::not_utf8_looks_windows_1251, .file = "t", .line = 2, .column = 1, .byte = 0xCF}},
        {"UTF-16",
         plain(std::string("\xFF\xFEH\0i\0", 6)),
         C::not_utf8_looks_utf16,
         {.code = C::not_utf8_looks_utf16, .file = "t", .line = 1, .column = 1, .byte = 0xFF}},
        // A file of another kind, by its first bytes alone: no place in it.
        {"a JPEG as a text",
         plain(std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10)),
         C::not_a_text,
         {.code = C::not_a_text, .file = "t"}},
        {"a WAD as a text",
         plain(std::string("IWAD\x01\0\0\0\x0C\0\0\0\xFF", 13)),
         C::not_a_text,
         {.code = C::not_a_text, .file = "t"}},
        {"our own text, not UTF-8",
         [&] { return encode_scroll_text("A\xE9", "o", bytes); },
         C::not_utf8,
         {.code = C::not_utf8, .file = "o", .line = 1, .column = 2, .byte = 0xE9}},
        // What does not fit, named by the file it is about.
        {"too many characters",
         plain(many, wide),
         C::too_many_characters,
         {.code = C::too_many_characters, .file = "t"}},
        {"a text that leaves no room for a picture",
         [&] { return builder::make_show(long_text, made); },
         C::text_leaves_no_room,
         {.code = C::text_leaves_no_room, .file = "long.txt"}},
        {"a notice with a \"$\"",
         [&] { return builder::check_request_notice(dollar); },
         C::notice_has_dollar,
         {.code = C::notice_has_dollar, .file = "--notice \"cost $5\"", .offset = 5, .code_point = '$', .byte = '$'}},
        // Fonts and pictures: a file by its name, a pixel by its place, a file cut short where it ends.
        {"an ASCII-art font too large",
         [&] { return load_font_file(std::string(MAX_TEXT_BYTES + 1, '#'), "big.txt", U"", font, notes); },
         C::file_too_large,
         {.code = C::file_too_large, .file = "big.txt"}},
        {"a GIF as a font",
         [&] { return load_font_file(std::string("GIF89a\x01\0\x01\0\x80", 11), "p.gif", U"A", font, notes); },
         C::not_a_font,
         {.code = C::not_a_font, .file = "p.gif"}},
        {"a font FreeType cannot read",
         [&] { return load_font_file("true" + std::string(100, '\0'), "bad.ttf", U"A", font, notes); },
         C::font_unreadable,
         {.code = C::font_unreadable, .file = "bad.ttf"}},
        {"a picture cut short",
         [&] { return decode_picture_file(cut_bmp, "p.bmp", picture); },
         C::picture_cut_short,
         {.code = C::picture_cut_short, .file = "p.bmp", .offset = static_cast<int64_t>(cut_bmp.size())}},
        {"a picture of a kind we do not take",
         [&] { return decode_picture_file("P6\n640 480\n255\n", "s.ppm", picture); },
         C::picture_kind_not_taken,
         {.code = C::picture_kind_not_taken, .file = "s.ppm"}},
        {"ink in the band",
         [&] { return encode_pcx(inked, "p.png", bytes); },
         C::band_not_colour_0,
         {.code = C::band_not_colour_0, .file = "p.png", .x = 5, .y = 290, .byte = 3}},
        {"a glyph that breaks the house style",
         [&] { return compile_font(house_art, "font.txt", bytes, FontRules::house); },
         C::glyph_breaks_house_style,
         {.code = C::glyph_breaks_house_style,
          .file = "font.txt",
          .line = static_cast<int>(std::count(house_art.begin(), house_art.begin() + first_grid_row, '\n')) + 1,
          .x = 5,
          .y = 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Diagnostics problems = c.call();
        ASSERT_FALSE(problems.ok());
        const Diagnostic& first = problems.list.front();
        EXPECT_EQ(first.code, c.summary) << code_name(first.code);
        EXPECT_EQ(first.severity, Severity::error);
        Diagnostic found = first.listed.empty() ? first : first.listed.front();
        found.words.clear();
        found.listed.clear();
        EXPECT_EQ(fields(found), fields(c.problem)) << diagnostics_text(problems);
    }
}

}  // namespace
}  // namespace brimshow
