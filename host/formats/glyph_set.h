// A font as a show made by brimshow make uses it: a glyph for each character, looked
// up by the character itself rather than by a code, whatever the font was drawn or
// rendered from.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "show/contract.h"

namespace brimshow {

// 24 x 24 one-bit pixels as the show carries them: 3 bytes a row, top row first,
// bit 7 the leftmost pixel.
using Glyph = std::array<uint8_t, GLYPH_BYTES>;

bool glyph_pixel(const Glyph& glyph, int row, int column);
void set_glyph_pixel(Glyph& glyph, int row, int column);
bool has_ink(const Glyph& glyph);

struct GlyphSet {
    std::map<char32_t, Glyph> glyphs;
    // The pixels the text moves on after a character whose font marks its width (1 to
    // 24: the glyph's first columns), the space's included; 24 for any other.
    std::map<char32_t, uint8_t> widths;
    // What messages call the font: "the house font", "DejaVuSans.ttf".
    std::string name;
    // Of a set gathered from several fonts: the font each glyph was drawn from.
    std::map<char32_t, std::string> drawn_from;
    // The rows above the baseline where the font says (an outline font's line fitted to
    // the 24 rows); 0 where it does not.
    int baseline = 0;
    // Whether `glyphs` is all the font has, so that a message may list them; a font
    // rendered for one text holds only what that text asked for.
    bool complete = true;
    // A glyph table of codes (113 entries for 30h to A0h) that the font came from,
    // when it did: a show then carries that table whole, its text in the table's own
    // scroller code, as the program's own rules have it.
    std::vector<uint8_t> table;

    const Glyph* find(char32_t character) const;
    size_t width(char32_t character) const;
};

// The character that code `code` of a glyph table in scroller code shows: the digits,
// the Latin and Cyrillic capitals and Ё, the space and the four signs that scroller
// code moves up from below 30h, and at the other codes the code-page-866 character
// of that code. 0 for a code that shows none (the = [ \ ] _ whose codes carry the
// moved signs, and 7Fh).
char32_t character_of_code(uint8_t code);

// The characters of a glyph table of FONT_BYTES bytes that have ink.
GlyphSet glyphs_of_table(const std::vector<uint8_t>& table, const std::string& name);

// The characters of `set` in order, as one string ("!,-.0123...").
std::string characters_of(const GlyphSet& set);

}  // namespace brimshow
