// The font compiler: turns the scroller font, drawn as ASCII art, into the glyph table
// that the show carries.
//
// What the art file holds (assets/font.txt, UTF-8):
//  - one glyph for every code from 30h to A0h, in code order, 113 in all;
//  - each glyph is a header line "glyph CC NAME", CC the code as two hex digits and
//    NAME the character it shows ("A", "А" for the Cyrillic one, "!", ...), or
//    "space" for 5Fh and "blank" for the other codes without ink;
//  - the header is followed at once by the grid: 24 lines of 24 characters, the top
//    row first, '.' for a clear pixel and '#' for ink;
//  - between two glyphs, blank lines and comment lines (starting with '#') are skipped.
//    Inside a grid every line is a row, so an extra or missing row is an error.
//
// What the glyph table holds: 113 entries of 72 bytes, 8,136 bytes, the entry of code c
// at byte 72 * (c - 30h); each entry 24 rows from the top, 3 bytes per row with the left
// byte first, bit 7 the leftmost pixel of its byte, a set bit for ink.
//
// What the program needs of any font, always checked: one glyph of 24 x 24 for each
// code from 30h to A0h, in code order, and nothing else. The name after the code is
// free text then.
//
// Our own show's house style, checked on assets/font.txt (FontRules::house), also
// asks for the names above and these rules (rows and columns count from 0 at the top
// left):
//  - rows 0 and 23 and columns 0 to 2 and 22 to 23 are empty everywhere; column 21 holds
//    ink only in Щ (99h), whose tail reaches it;
//  - ink stands centred: the empty margins left and right differ by one pixel at most;
//  - digits and capitals (30h-39h, 41h-5Ah, 80h-A0h) reach row 1 and row 22;
//  - the eleven Cyrillic capitals that share a Latin form (А В С Е Н К М О Р Т Х) are
//    the Latin glyph bit for bit;
//  - Ё (A0h) is Е (85h) with its top bar one row lower, rows 1-2 of Е moved to rows 2-3,
//    rows 4-22 as in Е, and two dots on row 1: two separate runs of 1 to 4 pixels;
//  - the full stop (5Ch) is the dot: rows 19-22, columns 10-13, corners cut; the comma
//    (5Dh) is that dot on rows 17-20 with a tail of column 13 on row 20, columns 12-13
//    on row 21 and columns 11-12 on row 22;
//    the hyphen (3Dh) is rows 11-12, columns 7-16; nothing else is inked in these;
//  - the exclamation mark (5Bh) is the dot on rows 19-22, nothing on rows 17-18, and
//    above it a spindle on rows 1-16: one run per row, centred, within columns 10-13,
//    widening and then narrowing, narrower at both ends than at its widest;
//  - the 40 other codes (3Ah-3Ch, 3Eh-40h, 5Eh-7Fh) are blank.
//
// A font of characters, as brimshow make uses one (glyph_set.h), is drawn the same
// way with a header "glyph U+XXXX NAME" for each glyph, the character's code point in
// 4 to 6 hex digits, in any order, each character once. A line "width N" (N from 1
// to 24) right after a header marks the glyph's width: the glyph is its grid's first
// N columns, with no ink past them, and the text moves on N pixels after it, where a
// glyph without a mark takes the whole cell. The space is always blank: it has no
// glyph unless it is given a width, as "glyph U+0020 space" and a width line with no
// grid. The house style asks of it that NAME be the character itself, that every
// glyph have ink, and the frame and centring rules above; it and a table of codes
// keep their 24-pixel cells, without width marks.
// A broken rule stops the compiler with a diagnostic naming the file, the line, the glyph
// (code and name), and the row and column where the rule breaks, e.g.
//   assets/font.txt:2771: glyph 99 Щ, row 23, column 5: row 23 must be empty
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/formats/diagnostic.h"
#include "host/formats/glyph_set.h"
#include "show/contract.h"

namespace brimshow {

// The name a glyph header carries for `code`: the character in UTF-8, "space" for 5Fh,
// "blank" for the other codes without ink. Empty outside 30h to A0h.
std::string font_glyph_name(int code);

// Whether the pixel at `row`, `column` of the glyph for `code` is ink in a compiled
// table of FONT_BYTES bytes.
bool font_pixel(const std::vector<uint8_t>& font, int code, int row, int column);

enum class FontRules {
    program,  // what the program needs
    house,    // and our own show's style
};

// Parses the art in `text` (read from `file_name`, which only names it in the
// diagnostics), checks the rules asked for and fills `font` with FONT_BYTES bytes. On
// the first broken rule says which, and leaves `font` empty.
Diagnostics compile_font(const std::string& text, const std::string& file_name, std::vector<uint8_t>& font,
                         FontRules rules = FontRules::program);

// Either kind of art as a font of characters: a font of codes gives the characters
// of its inked codes (glyphs_of_table). The rules as for compile_font.
Diagnostics compile_font_art(const std::string& text, const std::string& file_name, GlyphSet& set,
                             FontRules rules = FontRules::program);

// The art of a font of characters, which compile_font_art reads back as it was;
// `comment` opens the file as "#" lines.
std::string character_art(const GlyphSet& set, const std::string& comment);

}  // namespace brimshow
