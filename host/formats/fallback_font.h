// Glyphs for the emoji and signs that a text's font lacks, drawn from other fonts
// (Debian's Symbola, then DejaVu Sans: the builder finds them) in the same 24 rows.
//
// Each font is rendered by FreeType, monochrome with its own hinting, at the one size
// at which its ascent and descent fit the 24 rows, as a font given for the text is; a
// glyph whose ink is wider than the cell's 24 columns less a pixel each side, or
// taller than the 24 rows, is rendered again at the largest size at which it fits. A
// glyph keeps what FreeType gives for it: its ink, its bearing, its top above the
// baseline and its advance, so that it can stand on any text's baseline.
//
// Only signs fall back (symbols, punctuation, numbers other than digits, emoji): a
// letter or a digit drawn from another font would stand out in the middle of its word,
// and is better brought by a font that has it.
//
// The studio's page carries no font file: the builder there reads these glyphs, for
// the emoji and signs of Unicode's common blocks (carried_fallback_characters), from a
// table the build renders with the same code (fallback_table):
//   "BFG1", the count of fonts (1 byte), each font's name (its length in 1 byte, then
//   its bytes), the count of glyphs (4 bytes, little-endian), then each glyph in
//   code-point order: its code point (3 bytes), font, pixels, left, top, advance,
//   columns and rows (a byte each, left and top signed), then its columns, each in
//   (rows + 7) / 8 bytes, the first row in bit 0 of the first byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/formats/diagnostic.h"
#include "host/formats/glyph_set.h"

namespace brimshow {

struct FallbackGlyph {
    uint8_t font = 0;               // its font, in FallbackGlyphs::fonts
    uint8_t pixels = 0;             // pixels per em it was rendered at
    int8_t left = 0;                // the ink's first column right of the pen
    int8_t top = 0;                 // the rows the ink reaches above the baseline
    uint8_t advance = 0;            // the pixels the pen moves on after it
    uint8_t rows = 0;               // the ink's height
    std::vector<uint32_t> columns;  // the ink, column by column: bit r for its r-th row from the top
};

struct FallbackGlyphs {
    std::vector<std::string> fonts;  // the fonts looked in, by family name as messages give them: "Symbola"
    std::map<char32_t, FallbackGlyph> glyphs;
};

// Whether a font may lack `c` and another draw it: a sign, not a letter, a digit, a
// mark, a space or a control.
bool is_fallback_character(char32_t c);

// Renders, from the font in `bytes`, those of `characters` that is_fallback_character
// takes, that `into` has no glyph for yet and that the font has, and adds the font to
// `into.fonts`. Fails when FreeType cannot read the font.
Diagnostics render_fallback_font(const std::string& bytes, const std::string& file_name,
                                 const std::u32string& characters, FallbackGlyphs& into);

// The row of the 24 where the glyph's ink begins when it stands on `baseline` (the rows
// above it): moved up or down just as far as keeps the ink in the 24 rows, since
// Symbola's emoji reach three rows or more below their baseline and our own font
// leaves one row under its capitals.
int fallback_top_row(const FallbackGlyph& glyph, int baseline);

// The baseline of a font of 24 x 24 cells, which does not say where it is: the row
// under the ink of most of its capitals and digits (and the small letters that do not
// reach below it); 23 for our own font, and where the font has none of them.
int cell_baseline(const GlyphSet& font);

// The glyphs as cells of a text's font: each on `baseline`; centred in the 24
// columns, as every glyph of a font of fixed cells stands, or, in a font of widths,
// at its bearing and as wide as its advance. Each is named in `drawn_from` by its
// font, and the set by the fonts it draws from ("Symbola and DejaVu Sans").
GlyphSet fallback_cells(const FallbackGlyphs& fallback, int baseline, bool widths);

// The emoji and signs the studio carries glyphs for: those of Unicode's blocks of
// punctuation, signs, arrows, shapes, dingbats and emoji.
std::u32string carried_fallback_characters();

// The table of `fallback`'s glyphs, as described above, and the glyphs it holds.
std::vector<uint8_t> fallback_table(const FallbackGlyphs& fallback);
Diagnostics read_fallback_table(const uint8_t* bytes, size_t size, FallbackGlyphs& fallback);

}  // namespace brimshow
