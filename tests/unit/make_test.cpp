// The pieces of brimshow make: the plain scroll text against a font, the closing
// screen as drawn, and the builder's checks of the parts and the segment.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/builder/builder.h"
#include "host/builder/make.h"
#include "host/capture/show_probe.h"
#include "host/common/files.h"
#include "host/emulator/emulator.h"
#include "host/formats/closing_screen.h"
#include "host/formats/font_files.h"
#include "host/formats/scroll_text.h"
#include "host/formats/text_lines.h"
#include "show/contract.h"
#include "tests/unit/checks.h"

namespace {

using brimshow::DiagnosticCode;
using brimshow::diagnostics_text;
using brimshow::done;
using brimshow::encode_plain_scroll_text;
using brimshow::encode_screen_text;
using brimshow::Glyph;
using brimshow::GlyphSet;

// Runs the parts of a show through the encoders and the builder, and some finished programs
// through the emulator. The text helpers turn a string into a ShowText, whose codes index the
// small font it carries, or return the message of a refusal. The builder tests start from one
// minimal valid set of parts, change what they are about and build a .COM from it. The length
// tests then read frames and instruction costs back out of that .COM. The tests keep no changing
// state between them, so their order does not matter.
const std::vector<uint8_t>& font() { return builder::house_font(); }
// Declared ahead because a scroll text test needs it before its definition further down.
builder::ShowParts small_show_parts();

brimshow::ShowText shown(const std::string& text, const GlyphSet& glyphs = builder::house_characters(),
                         bool padding = false, bool strict = false) {
    brimshow::ShowText out;
    brimshow::PlainTextOptions options;
    options.padding = padding;
    options.strict = strict;
    EXPECT_TRUE(done(encode_plain_scroll_text(text, "t.txt", glyphs, options, out)));
    return out;
}

std::vector<uint8_t> plain(const std::string& text, bool padding = false) {
    return shown(text, builder::house_characters(), padding).text;
}

std::string refusal(const std::string& text, const GlyphSet& glyphs = builder::house_characters(),
                    bool strict = false) {
    brimshow::ShowText out;
    brimshow::PlainTextOptions options;
    options.strict = strict;
    const std::string error = diagnostics_text(encode_plain_scroll_text(text, "t.txt", glyphs, options, out));
    return error;
}

// The glyph of the house table for scroller code `code`.
Glyph table_glyph(uint8_t code) {
    Glyph glyph;
    // The table starts at FIRST_CODE, 30h, and has 72 bytes a glyph: 'A' is 41h, so its glyph
    // starts at 17 x 72 = 1224. The code must lie in the table, as nothing checks it here.
    std::copy_n(font().begin() + (code - FIRST_CODE) * GLYPH_BYTES, GLYPH_BYTES, glyph.begin());
    return glyph;
}

// The same arithmetic on the show's own font, where codes follow first use: 30h is the blank at
// byte 0, and 31h, the first character used, is at byte 72.
Glyph carried_glyph(const brimshow::ShowText& show, uint8_t code) {
    Glyph glyph;
    std::copy_n(show.font.begin() + (code - FIRST_CODE) * GLYPH_BYTES, GLYPH_BYTES, glyph.begin());
    return glyph;
}

// A font of `count` characters from U+4E00 on, each glyph a different dot, and the
// text that uses each once.
std::pair<GlyphSet, std::string> many_characters(int count) {
    GlyphSet set;
    std::string text;
    for (int i = 0; i < count; ++i) {
        // Zeroed first, so that the one dot set below is the only ink in the glyph.
        Glyph glyph{};
        // Nineteen dots to each value of the first coordinate: i = 0 gives (1, 3), i = 18 gives
        // (1, 21) and i = 19 gives (2, 3). No two glyphs are alike.
        brimshow::set_glyph_pixel(glyph, 1 + i / 19, 3 + i % 19);
        set.glyphs[0x4E00 + i] = glyph;
        text += brimshow::utf8_of(0x4E00 + i);
    }
    return {set, text};
}

TEST(PlainScrollText, NumbersTheCharactersInTheOrderOfFirstUse) {
    // The house font has capitals only: small Latin and Cyrillic letters, ё among
    // them, show as their capitals; each line break, CR LF too, and each tab reads as
    // one space, the blank of code 30h.
    const brimshow::ShowText show = shown("ab, Ёё!\r\nя-1.\tA");
    // "a" takes 31h, and the capital A at the end gets 31h again. Ё and ё share 34h, and CR LF
    // yields a single 30h.
    EXPECT_EQ(show.text, (std::vector<uint8_t>{0x31, 0x32, 0x33, 0x30, 0x34, 0x34, 0x35, 0x30, 0x36, 0x37, 0x38, 0x39,
                                               0x30, 0x31, TEXT_END}));
    // Nine characters and the blank. The blank has an entry in the font but is not counted in
    // characters.
    ASSERT_EQ(show.font.size(), 10u * GLYPH_BYTES);
    EXPECT_EQ(show.characters, 9u);
    EXPECT_FALSE(brimshow::has_ink(carried_glyph(show, 0x30)));
    // Each carried glyph is the house table's for that character.
    const uint8_t table_codes[] = {'A',  'B',         CODE_COMMA, CODE_CYRILLIC_YO, CODE_EXCLAMATION_MARK,
                                   0x9F, CODE_HYPHEN, '1',        CODE_FULL_STOP};
    // The table codes stand in the order of first use, so entry i belongs to code 31h + i.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(carried_glyph(show, 0x31 + i), table_glyph(table_codes[i])) << i;
}

TEST(PlainScrollText, AShowCarriesOnlyTheGlyphsItsTextUses) {
    // Three different letters: a font of four entries, and the room left grows by the
    // 109 glyphs that a full table would have taken besides.
    const brimshow::ShowText show = shown("CAB BAC", builder::house_characters(), true);
    ASSERT_EQ(show.font.size(), 4u * GLYPH_BYTES);
    builder::ShowParts compact = small_show_parts();
    compact.font = show.font;
    compact.text = show.text;
    builder::ShowParts full = compact;
    full.font.resize(FONT_BYTES, 0);
    std::vector<uint8_t> com;
    builder::ShowLayout compact_layout, full_layout;
    std::string error;
    ASSERT_TRUE(done(builder::build_show(compact, com, compact_layout)));
    ASSERT_TRUE(done(builder::build_show(full, com, full_layout)));
    EXPECT_EQ(compact_layout.headroom - full_layout.headroom, static_cast<long>(FONT_BYTES - 4 * GLYPH_BYTES));
}

TEST(PlainScrollText, CodesGoPastA0hOnlyForMoreThan112Characters) {
    // Counting from 31h, 112 characters end at A0h, 113 at A1h, and 207 at FFh, the last code that
    // fits in a byte.
    for (int count : {112, 113, 207}) {
        SCOPED_TRACE(count);
        const auto [set, text] = many_characters(count);
        const brimshow::ShowText show = shown(text, set);
        // The end mark is no character code and is left out of the search.
        EXPECT_EQ(*std::max_element(show.text.begin(), show.text.end() - 1), FIRST_CODE + count);
        EXPECT_EQ(show.font.size(), (count + 1u) * GLYPH_BYTES);
        // Only a text that goes past A0h is given a note.
        EXPECT_EQ(!show.notes.empty(), count > 112);
    }
    const auto [set, text] = many_characters(230);
    EXPECT_EQ(refusal(text, set),
              "t.txt: the text uses 230 different characters besides the space; a show holds 207 at most, codes 31h "
              "to FFh");
}

TEST(PlainScrollText, StandInsAreUsedWhereTheFontLacksACharacterAndReported) {
    GlyphSet plain_signs = brimshow::glyphs_of_table(font(), "our own show's font");
    plain_signs.glyphs[U'"'] = plain_signs.glyphs[U'\''] = table_glyph(CODE_COMMA);
    const brimshow::ShowText show = shown("“É” — É…", plain_signs);
    // " E " space - space E . . .
    const uint8_t Q = 0x31, E = 0x32, H = 0x33, D = 0x34, S = 0x30;
    EXPECT_EQ(show.text, (std::vector<uint8_t>{Q, E, Q, S, H, S, E, D, D, D, TEXT_END}));
    ASSERT_EQ(show.notes.size(), 5u);
    EXPECT_EQ(show.notes[0].words,
              "'“' (U+201C) is not in the font: '\"' stands in for it once, first at t.txt:1:1 "
              "(--strict refuses it instead)");
    EXPECT_TRUE(show.notes[1].words.starts_with("'É' (U+00C9) is not in the font: 'E' stands in for it 2 times"))
        << show.notes[1].words;
    EXPECT_NE(show.notes[4].words.find("'...' stands in"), std::string::npos) << show.notes[4].words;

    EXPECT_TRUE(refusal("A—B", plain_signs, true)
                    .starts_with("t.txt: 1 character cannot be scrolled:\n"
                                 "  t.txt:1:2: '—' (U+2014) is not in the font (without --strict, '-' would stand in)\n"
                                 "our own show's font has "));
    // A small letter with a diacritic: its base letter's capital.
    EXPECT_EQ(shown("é", plain_signs).text, (std::vector<uint8_t>{0x31, TEXT_END}));
}

TEST(PlainScrollText, TextAsPeoplePasteIt) {
    GlyphSet font_set = brimshow::glyphs_of_table(font(), "our own show's font");
    font_set.glyphs[U'É'] = table_glyph(CODE_COMMA);
    const uint8_t E = 0x31, ACUTE = 0x32, F = 0x33, S = 0x30;
    // Decomposed, as some systems save text: composed first, so the font's É is found.
    EXPECT_EQ(shown("E\u0301", font_set).text, (std::vector<uint8_t>{E, TEXT_END}));
    // Marks that show nothing are left out, each reported once; --strict refuses them.
    const brimshow::ShowText invisible = shown("E\u200B\u00AD\u200BE\uFEFF", font_set);
    EXPECT_EQ(invisible.text, (std::vector<uint8_t>{E, E, TEXT_END}));
    ASSERT_EQ(invisible.notes.size(), 3u);
    // Named, not quoted: in quotes it would read as nothing at all.
    EXPECT_EQ(invisible.notes[0].words,
              "U+200B (zero width space), which shows nothing, is left out 2 times, first at t.txt:1:2 "
              "(--strict refuses it instead)");
    EXPECT_NE(refusal("E\u200B", font_set, true)
                  .find("t.txt:1:2: U+200B (zero width space), which shows nothing, is not in "
                        "the font (without --strict, it would be left out)"),
              std::string::npos);
    // A combining mark that composes with nothing stands on a dotted circle.
    EXPECT_NE(refusal("Q\u0301").find("t.txt:1:2: '\u25CC\u0301' (U+0301) is not in the font"), std::string::npos);
    // Every space is a space, the line separator a line break, a wide or ligature form
    // its plain letters.
    EXPECT_EQ(shown("E\u2003E\u2028ＥÉ\uFB00", font_set).text,
              (std::vector<uint8_t>{E, S, E, S, E, ACUTE, F, F, TEXT_END}));
}

// What a phone puts after an emoji modifies it: a variation selector (U+FE0F after ❤)
// is left out without a word, a skin tone, a keycap or a flag's tags fold into the
// character before them with one note for each kind, and a joiner leaves the emoji it
// joins one after another.
TEST(PlainScrollText, ModifiersFoldIntoTheCharacterTheyModify) {
    GlyphSet emoji = builder::house_characters();
    for (const char32_t c : {U'❤', U'👍', U'🏴'}) emoji.glyphs[c] = table_glyph(CODE_COMMA);
    const std::string scotland = "🏴\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F";
    const struct {
        const char* what;
        std::string text;
        std::u32string shown;
        std::vector<DiagnosticCode> notes;
        const char* first_note;
    } cases[] = {
        {"U+FE0F after a heart", "❤\uFE0F ❤\uFE0E", U"❤ ❤", {}, ""},
        {"an ideographic variation selector", "1\U000E0100", U"1", {}, ""},
        {"skin tones, one note for all",
         "👍🏽👍🏿 👍🏻",
         U"👍👍 👍",
         {DiagnosticCode::modifier_folded},
         "a skin tone (U+1F3FB to U+1F3FF) is folded into the emoji before it 3 times, first at t.txt:1:2"},
        {"a keycap",
         "1\uFE0F\u20E3#\u20E3",
         U"1#",
         {DiagnosticCode::modifier_folded},
         "the keycap U+20E3 is folded into the character before it 2 times, first at t.txt:1:3"},
        {"a flag's tags, once a flag",
         scotland + scotland,
         U"🏴🏴",
         {DiagnosticCode::modifier_folded},
         "the tags (U+E0020 to U+E007F) that name a flag's region are folded into the flag 2 times, first at "
         "t.txt:1:2"},
        {"a joiner between emoji",
         "👍\u200D❤\uFE0F",
         U"👍❤",
         {DiagnosticCode::invisible_left_out},
         "U+200D (zero width joiner), which shows nothing, is left out once, first at t.txt:1:2: what it joins is "
         "shown one after another"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const brimshow::ShowText show = shown(c.text, emoji);
        EXPECT_EQ(show.shown, c.shown);
        std::vector<DiagnosticCode> codes;
        for (const brimshow::Diagnostic& note : show.notes) codes.push_back(note.code);
        EXPECT_EQ(codes, c.notes);
        if (!show.notes.empty()) EXPECT_TRUE(show.notes[0].words.starts_with(c.first_note)) << show.notes[0].words;
    }
    // --strict never refuses a variation selector, and refuses what would fold.
    EXPECT_EQ(shown("❤\uFE0F", emoji, false, true).shown, U"❤");
    EXPECT_NE(refusal("👍🏽", emoji, true)
                  .find("t.txt:1:2: '🏽' (U+1F3FD) is not in the font (without --strict, it would be folded into the "
                        "character before it)"),
              std::string::npos);
    // A character the font lacks is listed alone, the selector after it never: no
    // empty quote in the message.
    EXPECT_TRUE(
        refusal("☂\uFE0F").starts_with("t.txt: 1 character cannot be scrolled:\n"
                                       "  t.txt:1:1: '☂' (U+2602) is not in the font\n"));
}

TEST(PlainScrollText, ListsEveryCharacterItCannotShowOnceAndWhatTheFontHas) {
    const std::string error = refusal("A😀B😀\n漢\x07X😀");
    const std::string listed =
        "t.txt: 3 characters cannot be scrolled:\n"
        "  t.txt:1:2: '😀' (U+1F600) is not in the font (here and 2 more times)\n"
        "  t.txt:2:1: '漢' (U+6F22) is not in the font\n"
        "  t.txt:2:2: control character U+0007 cannot be scrolled\n"
        "the house font has ";
    EXPECT_EQ(error.substr(0, listed.size()), listed);
    EXPECT_NE(error.find("0123456789"), std::string::npos);
    EXPECT_TRUE(error.ends_with(
        " and the space (brimshow font --sheet FILE.png draws them); --font FILE.ttf, .otf, .txt or .png brings a "
        "font with more"))
        << error;
    EXPECT_EQ(refusal(" \n\t"), "t.txt: no text to scroll");
}

TEST(PlainScrollText, AFontRenderedForTheTextSaysWhatItLacks) {
    // DejaVu Sans, from Debian's fonts-dejavu-core, has no CJK.
    const std::string text = "Aa 漢";
    std::string bytes, error;
    ASSERT_TRUE(brimshow::read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", bytes, error)) << error;
    GlyphSet rendered;
    std::vector<brimshow::Diagnostic> notes;
    ASSERT_TRUE(
        done(brimshow::load_font_file(bytes, "DejaVuSans.ttf", brimshow::characters_wanted(text), rendered, notes)));
    EXPECT_EQ(refusal(text, rendered),
              "t.txt: 1 character cannot be scrolled:\n"
              "  t.txt:1:4: '漢' (U+6F22) is not in the font\n"
              "DejaVuSans.ttf has no glyph for them; --font FILE.ttf, .otf, .txt or .png brings a font with more");
    // Small letters stay small: A and a are two glyphs.
    EXPECT_EQ(shown("Aa", rendered).font.size(), 3u * GLYPH_BYTES);
}

TEST(PlainScrollText, ATextThatIsNotUtf8NamesItsLikelyEncoding) {
    // "Привет" in Windows-1251, and "Hi" in UTF-16 with its byte-order mark.
    EXPECT_NE(refusal("\xCF\xF0\xE8\xE2\xE5\xF2").find("looks like Windows-1251"), std::string::npos);
    // Six bytes given explicitly, because every second byte of the UTF-16 letters is NUL and would
    // end the string early.
    EXPECT_NE(refusal(std::string("\xFF\xFEH\0i\0", 6)).find("looks like UTF-16"), std::string::npos);
    EXPECT_NE(refusal("caf\xE9").find("iconv -f WINDOWS-1252 -t UTF-8 t.txt"), std::string::npos);
}

TEST(PlainScrollText, PadsBothEndsUntilTheBandIsEmpty) {
    const std::vector<uint8_t> codes = plain("HI", true);
    // 28 blanks, two letters, 28 blanks and the end mark make 59. In the last case of this test
    // the 30 leading blanks stay as they are and the 5 at the end are filled up to 28.
    ASSERT_EQ(codes.size(), 28u + 2 + 28 + 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), FIRST_CODE), 56);
    EXPECT_EQ(codes[28], 0x31);
    // Blanks already there count.
    EXPECT_EQ(plain(std::string(30, ' ') + "HI" + std::string(5, ' '), true).size(), 30u + 2 + 28 + 1);
}

// Emoji and signs the font lacks come from Symbola, then DejaVu Sans, as installed;
// letters never do; each is told once with its count and font, and a font that is
// missing is named, with its package, where a character is refused for want of it.
TEST(FallbackFonts, DrawTheSignsAFontLacksAndSayWhatIsMissing) {
    const builder::FallbackFontFile missing_symbola{"/nonexistent/Symbola_hint.ttf", "fonts-symbola"};
    const builder::FallbackFontFile dejavu{builder::DEJAVU_SANS_FILE, "fonts-dejavu-core"};
    const struct {
        const char* what;
        std::string text;
        std::vector<builder::FallbackFontFile> fonts;
        bool strict;
        std::u32string from_fallback;  // empty: refused
        const char* words;             // of the first note, or in the refusal
    } cases[] = {
        {"emoji from Symbola", "A❤️ 🎂🎂", builder::installed_fallback_fonts(), false, U"❤🎂",
         "'❤' (U+2764) is not in the house font: drawn from Symbola once, first at t.txt:1:2"},
        {"DejaVu Sans, where Symbola is missing",
         "A❤",
         {missing_symbola, dejavu},
         false,
         U"❤",
         "drawn from DejaVu Sans once"},
        {"a letter only from the font", "A❤ α", builder::installed_fallback_fonts(), false, U"",
         "  t.txt:1:4: 'α' (U+03B1) is not in the font\nthe house font has "},
        {"neither font",
         "A🎂",
         {missing_symbola},
         false,
         U"",
         "; /nonexistent/Symbola_hint.ttf is missing (Debian's package fonts-symbola installs it)"},
        {"strict", "A🎂", builder::installed_fallback_fonts(), true, U"",
         "'🎂' (U+1F382) is not in the font (without --strict, Symbola would draw it)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        builder::MakeRequest request;
        request.text = {"t.txt", c.text};
        request.fallback_fonts = c.fonts;
        request.strict = c.strict;
        builder::ResolvedText text;
        const brimshow::Diagnostics problems = builder::resolve_text(request, builder::house_characters(), true, text);
        if (c.from_fallback.empty()) {
            EXPECT_NE(diagnostics_text(problems).find(c.words), std::string::npos) << diagnostics_text(problems);
            continue;
        }
        ASSERT_TRUE(done(problems));
        EXPECT_EQ(text.shown.from_fallback, c.from_fallback);
        ASSERT_FALSE(text.shown.notes.empty());
        EXPECT_EQ(text.shown.notes[0].code, DiagnosticCode::drawn_from_fallback);
        EXPECT_NE(text.shown.notes[0].words.find(c.words), std::string::npos) << text.shown.notes[0].words;
    }
}

// The studio's table holds what make renders, and a table cut short is refused.
TEST(FallbackFonts, TheCarriedTableHoldsTheGlyphsAsRendered) {
    brimshow::FallbackGlyphs rendered, read;
    std::vector<std::string> missing;
    builder::find_fallback_glyphs(builder::installed_fallback_fonts(), U"❤🎂★⟷·", rendered, missing);
    ASSERT_TRUE(missing.empty());
    ASSERT_EQ(rendered.glyphs.size(), 5u);
    // ⟷ is wider than the cell at Symbola's size: drawn smaller, to fit.
    EXPECT_LT(rendered.glyphs.at(U'⟷').pixels, rendered.glyphs.at(U'❤').pixels);
    EXPECT_LE(rendered.glyphs.at(U'⟷').columns.size(), GLYPH_WIDTH - 2u);
    const std::vector<uint8_t> table = brimshow::fallback_table(rendered);
    ASSERT_TRUE(done(brimshow::read_fallback_table(table.data(), table.size(), read)));
    EXPECT_EQ(read.fonts, rendered.fonts);
    EXPECT_EQ(brimshow::fallback_table(read), table);
    for (size_t cut : {size_t{0}, size_t{5}, table.size() / 2, table.size() - 1}) {
        EXPECT_FALSE(done(brimshow::read_fallback_table(table.data(), cut, read))) << cut;
    }
}

TEST(HouseCharacters, HaveTheSignsPeopleType) {
    // A UTF-32 string, so that the loop steps through whole characters and not the bytes of their
    // UTF-8 form.
    for (char32_t c : std::u32string(U"?:;\"'«»„“”()[]/&+=*%№#@$€–—…’!.,-0123456789AZАЯЁ")) {
        EXPECT_NE(builder::house_characters().find(c), nullptr) << brimshow::hex_code_point(c);
    }
    // and no small letters, which become capitals.
    EXPECT_EQ(builder::house_characters().find(U'a'), nullptr);
}

TEST(ScreenText, ALineOfEightyColumnsNeedsNoLineBreak) {
    std::vector<uint8_t> bytes;
    const std::string full(80, '=');
    ASSERT_TRUE(done(encode_screen_text("\n" + full + "\n" + full + "\n\nend\n", "s.txt", bytes)));
    std::string expected = "\r\n" + full + full + "\r\nend$";
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
}

// A letter saved as its base and a combining accent is the letter code page 866 has,
// in one column: й typed as и and U+0306 is A9h, and 80 of them fill a line.
TEST(ScreenText, ComposesALetterSavedDecomposed) {
    std::string line;
    for (int i = 0; i < 80; ++i) line += "\u0438\u0306";
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(done(encode_screen_text(line + "\nend", "s.txt", bytes)));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string(80, '\xA9') + "end$");
}

TEST(ScreenText, RefusesWhatTheScreenCannotHold) {
    const struct {
        const char* why;
        std::string text;
        const char* message;
    } cases[] = {
        {"81 columns", std::string(81, 'x'), "s.txt:1:81: the line is 81 characters long"},
        {"26 lines", std::string(26, '\n') + "x", "s.txt:26: the closing screen has 27 lines"},
        {"a full 25th line scrolls the screen", std::string(24, '\n') + std::string(80, 'x'),
         "s.txt:25:80: the last of 25 lines"},
        {"a dollar ends the DOS string", "a$", "s.txt:1:2: \"$\" would end the DOS string"},
        {"a tab", "a\tb", "s.txt:1:2: control character U+0009"},
        {"not in code page 866", "€", "s.txt:1:1: character '€' (U+20AC) is not in code page 866"},
        // Counted as composed: the euro sign stands in the second column.
        {"after a letter saved decomposed", "\u0438\u0306€", "s.txt:1:2: character '€' (U+20AC)"},
        {"every problem at once", "a$\n€\n" + std::string(81, 'x'),
         "s.txt: 3 problems in the closing screen:\n  s.txt:1:2: \"$\" would end the DOS string there; the text may "
         "hold no \"$\"\n  s.txt:2:1: character '€' (U+20AC) is not in code page 866\n  s.txt:3:81: the line is 81"},
        {"not UTF-8", "\xC4\xEE\xF1", "s.txt:1:1: invalid UTF-8 (byte 0xC4); the file looks like Windows-1251"},
        {"empty", "", "s.txt: the closing screen is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<uint8_t> bytes;
        const std::string error = diagnostics_text(encode_screen_text(c.text, "s.txt", bytes));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// Where code page 866 lacks a character, the scroll text's stand-in shows it, each told
// once with its count; ё, й and the no-break space are code page 866's own.
TEST(ScreenText, TakesTheScrollTextsStandInsWhereCodePage866LacksACharacter) {
    std::vector<uint8_t> bytes;
    std::vector<brimshow::Diagnostic> notes;
    ASSERT_TRUE(
        done(encode_screen_text("«Ёлка» — йод, café…\n‘x’\u00A0\u2003y\u00AD\uFE0F»", "s.txt", bytes, {}, &notes)));
    // " Ё л к а " space - space й о д , space c a f e . . . CR LF ' x ' FFh space y " $
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "\"\xF0\xAB\xAA\xA0\" - \xA9\xAE\xA4, cafe...\r\n'x'\xFF y\"$");
    std::vector<std::string> words;
    for (const brimshow::Diagnostic& note : notes) words.push_back(note.words);
    ASSERT_GE(words.size(), 7u);
    EXPECT_EQ(words[0],
              "'«' (U+00AB) is not in code page 866: '\"' stands in for it once, first at s.txt:1:1 "
              "(--strict refuses it instead)");
    EXPECT_EQ(words[4],
              "'…' (U+2026) is not in code page 866: '...' stands in for it once, first at s.txt:1:19, 2 "
              "columns more each time (--strict refuses it instead)");
    EXPECT_NE(std::find(words.begin(), words.end(),
                        "U+00AD (soft hyphen), which shows nothing, is left out of the closing screen once, first at "
                        "s.txt:2:7 (--strict refuses it instead)"),
              words.end());
    // The heart itself is not in code page 866; its selector is no problem.
    EXPECT_EQ(diagnostics_text(encode_screen_text("\u2764\uFE0F", "s.txt", bytes)),
              "s.txt: 1 problem in the closing screen:\n  s.txt:1:1: character '❤' (U+2764) is not in code page 866");

    const struct {
        const char* why;
        std::string text;
        bool strict;
        const char* message;
    } refused[] = {
        {"strict", "a — b", true,
         "s.txt:1:3: character '—' (U+2014) is not in code page 866 (without --strict, '-' would stand in)"},
        {"a stand-in carries the line past 80 columns", std::string(79, 'x') + "…", false,
         "s.txt:1:80: the line is 82 characters long with its stand-ins; the text screen has 80 columns"},
        {"and the 25th line to 80", std::string(24, '\n') + std::string(77, 'x') + "…", false,
         "s.txt:25:78: the last of 25 lines may have 79 characters at most"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.why);
        const std::string error = diagnostics_text(encode_screen_text(c.text, "s.txt", bytes, {.strict = c.strict}));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// ---- The builder's checks ---------------------------------------------------------

builder::ShowParts small_show() { return small_show_parts(); }

// The smallest set of parts that build_show accepts. The tests edit a copy, so a new rule in the
// builder has to be met here first, or the refusal cases fail for the wrong reason.
builder::ShowParts small_show_parts() {
    builder::ShowParts parts;
    parts.font = font();
    // Codes of the full house table, where the space is 5Fh, not the 30h that an encoded text uses
    // with its own font.
    parts.text = {CODE_SPACE, 'H', 'E', 'L', 'L', 'O', CODE_SPACE, TEXT_END};
    parts.closing = {'B', 'Y', 'E', TEXT_END};
    // A picture of colour 0 only: ten runs of 63 and one of 10 in each row.
    parts.picture.assign(PCX_HEADER_BYTES, 0);
    // A PCX byte from C0h up holds a run length in its low six bits: FFh is 63 and CAh is 10, so
    // 10 x 63 + 10 = 640 pixels. That makes 22 bytes a row, which the test of ink in the band
    // relies on to find row 280.
    for (int row = 0; row < SCREEN_HEIGHT; ++row) {
        for (int run = 0; run < 10; ++run) parts.picture.insert(parts.picture.end(), {0xFF, 0x00});
        parts.picture.insert(parts.picture.end(), {0xCA, 0x00});
    }
    // The 0Ch marker must stand between the picture's stream and the palette.
    parts.picture.push_back(0x0C);
    parts.picture.resize(parts.picture.size() + PALETTE_BYTES, 0x11);
    return parts;
}

TEST(Builder, WritesTheNoticeTheSpeedAndTheTable) {
    builder::ShowParts parts = small_show();
    parts.notice = "MY SHOW";
    parts.scroll_step = 4;
    std::vector<uint8_t> com;
    builder::ShowLayout layout;
    std::string error;
    ASSERT_TRUE(done(builder::build_show(parts, com, layout)));
    EXPECT_EQ(std::string(com.begin() + 4, com.begin() + 48), "MY SHOW" + std::string(37, ' '));
    constexpr size_t SPEED = SPEED_SETTING_OFFSET - IMAGE_ORIGIN;
    EXPECT_EQ(com[SPEED], 4);
    EXPECT_EQ(com[SPEED + 1] | com[SPEED + 2] << 8, 6);
    EXPECT_EQ(layout.com_bytes, com.size());
    EXPECT_EQ(layout.headroom,
              static_cast<long>(builder::asset_room()) - static_cast<long>(com.size() - layout.image_bytes));

    // The stored speed is the one the show runs at without "-tX".
    pc::Machine machine;
    probe::count_frames(machine, com);
    emulator::Emulator emu(machine);
    ASSERT_TRUE(emu.load(com, emulator::Options(), error)) << error;
    ASSERT_EQ(emu.run().ending, emulator::Ending::program_end);
    const uint32_t codes = static_cast<uint32_t>(parts.text.size() - 1);
    EXPECT_EQ(probe::frames(machine), show_frames(codes, 6));
    EXPECT_EQ(machine.polls(), show_polls(codes));
}

TEST(Builder, RefusesPartsTheProgramCannotUse) {
    using C = DiagnosticCode;
    const struct {
        const char* why;
        void (*edit)(builder::ShowParts&);
        DiagnosticCode code;
        int64_t offset;  // the byte named, or -1
        const char* message;
    } cases[] = {
        {"short font", [](builder::ShowParts& p) { p.font.pop_back(); }, C::font_wrong_size, -1,
         "the font has 8135 bytes"},
        {"a font past FFh", [](builder::ShowParts& p) { p.font.resize(209 * GLYPH_BYTES); }, C::font_wrong_size, -1,
         "1 to 208 glyphs"},
        {"text without its end", [](builder::ShowParts& p) { p.text.pop_back(); }, C::scroll_text_unterminated, -1,
         "must end with \"$\""},
        {"a code that ends the text early", [](builder::ShowParts& p) { p.text[3] = 0x20; }, C::code_outside_font, 3,
         "byte 3 of the scroll text"},
        {"a code the font lacks", [](builder::ShowParts& p) { p.text[3] = 0xA1; }, C::code_outside_font, 3,
         "outside the codes 30h to A0h"},
        {"a code a small font lacks", [](builder::ShowParts& p) { p.font.resize(3 * GLYPH_BYTES); },
         C::code_outside_font, 0, "byte 0 of the scroll text is 5Fh, outside the codes 30h to 32h"},
        {"two dollars in the closing text", [](builder::ShowParts& p) { p.closing[0] = '$'; },
         C::closing_text_unterminated, -1, "its only \"$\""},
        {"a notice of 45 characters", [](builder::ShowParts& p) { p.notice = std::string(45, 'N'); },
         C::notice_too_long, -1, "44 at most"},
        {"a notice that is not ASCII", [](builder::ShowParts& p) { p.notice = "caf\xC3\xA9"; }, C::notice_not_ascii, 3,
         "printable ASCII"},
        {"speed 5", [](builder::ShowParts& p) { p.scroll_step = 5; }, C::speed_not_offered, -1, "not 5"},
        {"ink in the band", [](builder::ShowParts& p) { p.picture[PCX_HEADER_BYTES + 280 * 22 + 1] = 0x07; },
         C::band_not_colour_0, -1, "pixel (0, 280) has colour 7"},
        {"a short stream",
         [](builder::ShowParts& p) { p.picture.erase(p.picture.begin() + 200, p.picture.begin() + 202); },
         C::pcx_trailer_wrong, -1, "the picture's stream must be followed by the marker"},
        {"too large", [](builder::ShowParts& p) { p.text.insert(p.text.begin(), 60000, CODE_SPACE); },
         C::segment_overflow, -1, "does not fit in its 64 KB segment"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        builder::ShowParts parts = small_show();
        c.edit(parts);
        std::vector<uint8_t> com;
        builder::ShowLayout layout;
        const brimshow::Diagnostics problems = builder::build_show(parts, com, layout);
        ASSERT_FALSE(problems.ok());
        const brimshow::Diagnostic& problem = problems.list.front();
        EXPECT_EQ(problem.code, c.code) << brimshow::code_name(problem.code);
        if (c.offset >= 0) EXPECT_EQ(problem.offset, c.offset);
        EXPECT_NE(problem.words.find(c.message), std::string::npos) << problem.words;
        EXPECT_TRUE(com.empty());
    }
}

// How long a show lasts, and so what a run of it may take, comes from the show itself:
// its text, its speed, and the cost of a frame measured on it.
TEST(ShowLength, TheBudgetFollowsTheShowsOwnFrames) {
    builder::ShowParts parts = small_show();
    std::string hello;
    for (int i = 0; i < 3200; ++i) hello += "HELLO WORLD ";
    parts.text = plain(hello, true);
    std::vector<uint8_t> com;
    builder::ShowLayout layout;
    std::string error;
    ASSERT_TRUE(done(builder::build_show(parts, com, layout)));

    probe::ShowLength length;
    ASSERT_TRUE(probe::show_length(com, "", length));
    EXPECT_EQ(length.frames_per_glyph, 24);
    EXPECT_EQ(length.frames, 922273u);
    ASSERT_TRUE(probe::show_length(com, " x -t8", length));
    EXPECT_EQ(length.frames_per_glyph, 3);
    ASSERT_TRUE(probe::show_length(com, " -t5", length));  // not drawable: the stored speed
    EXPECT_EQ(length.frames_per_glyph, 24);

    probe::ShowCost cost;
    ASSERT_TRUE(probe::measure_show(com, "", cost));
    // A frame repaints 15,360 band pixels at a few instructions each.
    EXPECT_GT(cost.per_frame, 2u * BAND_PIXELS);
    EXPECT_LT(cost.per_frame, 8u * BAND_PIXELS);
    const uint64_t slowest = probe::show_budget(com, "");
    EXPECT_GT(slowest, cost.instructions());
    EXPECT_GT(slowest, emulator::DEFAULT_INSTRUCTION_BUDGET);  // which this show used to run out of
    EXPECT_LT(probe::show_budget(com, " -t8"), slowest / 7);

    // A program that is no show of ours keeps the caller's defaults.
    EXPECT_EQ(probe::show_budget({0xEB, 0xFE}, ""), 0u);
}

TEST(ShowLength, AStoredSpeedPatchedByHandIsRefused) {
    builder::ShowParts parts = small_show();
    std::vector<uint8_t> com;
    builder::ShowLayout layout;
    std::string error;
    ASSERT_TRUE(done(builder::build_show(parts, com, layout)));
    EXPECT_TRUE(brimshow::check_stored_speed(com, error));
    com[SPEED_SETTING_OFFSET - IMAGE_ORIGIN + 1] = 30;  // the frames a glyph
    EXPECT_FALSE(brimshow::check_stored_speed(com, error));
    EXPECT_NE(error.find("step 1, 30 frames a glyph"), std::string::npos) << error;
    probe::ShowLength length;
    EXPECT_FALSE(probe::show_length(com, "", length));
}

}  // namespace
