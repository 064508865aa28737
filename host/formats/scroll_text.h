// The scroll text: from an editable UTF-8 file to the codes the program carries,
// each code a glyph number plus 30h, the text ended by "$" (24h), the only byte
// below 30h.
//
// Our own show's text (assets/scroll_text.txt) is written in the program's fixed
// scroller code, read line by line:
// - a line that begins with "#" is a comment, an empty line is skipped;
// - "@blank N" puts N blanks into the text (N from 1 to 65534);
// - every other line is text. Text lines that follow one another belong to one
//   section and are joined by one blank per line break; spaces inside a line are
//   kept as written, and a space at the end of a line is refused, since nobody
//   sees it there.
// - Output: digits, Latin A to Z and Cyrillic А to Я keep their code-page-866 codes
//   (30h-39h, 41h-5Ah, 80h-9Fh); Ё F0h becomes A0h; space 5Fh, "!" 5Bh, "." 5Ch,
//   "," 5Dh, "-" 3Dh. Any other character stops the encoder with its line and
//   column.
//
// A show that brimshow make lays down numbers its glyphs itself: code 30h is the
// blank of the space and the padding, and each other character the text uses takes
// the next code, in the order the text first uses them, 31h to A0h for up to 112 of
// them and on up to FFh for up to 207. The show carries only those glyphs, entry
// c - 30h for code c, as the program reads them. A font drawn as a glyph table of
// codes (font_compiler.h) keeps its own numbering instead: the show carries the table
// whole and the text in scroller code, as our own show does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/formats/diagnostic.h"
#include "host/formats/glyph_set.h"
#include "host/formats/text_codes.h"

namespace brimshow {

// Encodes our own scroll text file into scroller code with its "$" at the end.
// `file_name` only labels the diagnostics. On failure says where and what is wrong,
// with the line and the column counted in characters from 1.
Diagnostics encode_scroll_text(const std::string& utf8, const std::string& file_name, std::vector<uint8_t>& out);

// The most codes a scroll text holds: the scroll loop keeps its text position in 16
// bits.
constexpr size_t MAX_SCROLL_CODES = 0xFFFF - 1;

// The most characters besides the space that a show's own numbering can give codes:
// 31h to FFh.
constexpr size_t MAX_SHOW_CHARACTERS = 0xFF - FIRST_CODE;              // 207
constexpr size_t CHARACTERS_UP_TO_LAST_CODE = LAST_CODE - FIRST_CODE;  // 112

struct PlainTextOptions {
    // Blanks added until at least 28 stand at each end, so that the band is empty
    // when the show starts and when it ends.
    bool padding = true;
    // Refuse a character the font lacks even where a stand-in or another font could
    // show it, or a modifier fold into it.
    bool strict = false;
    // Glyphs drawn from other fonts (fallback_font.h) for the emoji and signs that the
    // font lacks, each named in `drawn_from`, for a font of characters: a table of codes
    // keeps to its own.
    const GlyphSet* fallback = nullptr;
};

// A show's scroll text in its own numbering, and the glyphs it carries for it.
struct ShowText {
    std::vector<uint8_t> text;      // codes, "$" last
    std::u32string shown;           // the character each code before the "$" shows, U' ' for a blank
    std::vector<uint8_t> font;      // 72 bytes for each code from 30h on
    size_t characters = 0;          // different characters besides the space
    std::u32string from_fallback;   // the characters drawn from the fallback glyphs, in first use
    std::vector<Diagnostic> notes;  // stand-ins used, codes above A0h
    std::vector<TextCode> codes;    // the codes written in the text, in order, each before a character of `shown`
};

// A scroll text as anyone writes it: UTF-8, each line break and each tab read as a
// space. Every character must be one that `font` shows; a small letter becomes its
// capital where the font has only the capital. Where the font lacks a character with
// an obvious stand-in (typographic quotes to straight ones, dashes to the hyphen, "…"
// to three full stops, a letter with a diacritic to its base letter, a no-break
// space to a space), the stand-in is used; failing that, the glyph of
// `options.fallback`. A variation selector is left out; a skin tone, a keycap or a
// flag's tags after a character fold into it. Each of these is reported once per
// character (once per kind of modifier) with its count and first place, and refused
// with `options.strict`, but for the variation selector, which never is. Every
// other character is listed, with line, column and code point, under one
// characters_not_scrollable, and a note that follows it says what the font has. The
// codes written in braces (text_codes.h) are read out of the text and kept beside it,
// where they stand; a code we do not know, or one written wrong, fails the text at its
// line and column.
Diagnostics encode_plain_scroll_text(const std::string& utf8, const std::string& file_name, const GlyphSet& font,
                                     const PlainTextOptions& options, ShowText& out);

// Every character that encode_plain_scroll_text may look up in a font for this text:
// the text's own, their capitals and their stand-ins; in code-point order. A font
// rendered for the text needs to draw only these.
std::u32string characters_wanted(const std::string& utf8);

}  // namespace brimshow
