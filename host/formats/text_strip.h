// The scroll text of a core show as one strip of pixels, and the glyphs it is cut into.
//
// A strip is the whole text as the band shows it, 24 rows high and as many columns as
// the text is long, each column 24 bits (bit r for row r, set for ink), and the cells
// it is made of: the columns where each character's place begins. A font of fixed
// 24-pixel cells makes a strip of its glyphs side by side; an outline font lays its
// glyphs out at their advance widths with the font's kerning, each glyph's ink where it
// falls, overhang and all (outline_font.h).
//
// The show carries the strip as glyphs and codes (show/contract.h, the core's font):
// each cell cut into glyphs of at most CORE_GLYPH_MAX_WIDTH columns, equal glyphs
// carried once. A cell is its character's glyph wherever the character stands, unless
// a neighbour's ink reaches into it; then that cell is a glyph of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/formats/diagnostic.h"
#include "host/formats/glyph_set.h"

namespace brimshow {

// A glyph of the core's font: its width (1 to CORE_GLYPH_MAX_WIDTH) and its 24 rows of
// core_glyph_row_bytes(width) bytes, top row first, bit 7 the leftmost pixel.
struct CoreGlyphBitmap {
    uint8_t width = 0;
    std::vector<uint8_t> rows;
};

// The most glyphs a show's font can hold: one for each code from 30h to FFh.
constexpr size_t MAX_CORE_GLYPHS = 0x100 - FIRST_CODE;  // 208

// A text code where it stands in a strip: its bytes (show/contract.h), before the
// column given.
struct StripCode {
    size_t column = 0;
    std::vector<uint8_t> bytes;
};

struct TextStrip {
    std::vector<uint32_t> columns;  // bit r: ink in row r
    std::vector<size_t> cells;      // the first column of each cell, ascending, the first 0
    size_t characters = 0;          // characters of the text, spaces included, padding not
    std::vector<StripCode> codes;   // in order of their columns, at most the strip's width
};

// The blank columns that a core show has at each end, so that its band is empty when
// it starts and when it ends: the band's width before the text, and after it the
// band's width and a glyph's, since the last frame leaves what lies past the text's
// end as the frame before drew it.
constexpr size_t CORE_LEADING_BLANK = SCREEN_WIDTH;
constexpr size_t CORE_TRAILING_BLANK = SCREEN_WIDTH + CORE_GLYPH_MAX_WIDTH;

// The strip of `shown` (one character a cell, U' ' a blank of `space_width`) in the
// 24 x 24 glyphs of `font`, side by side, each as wide as the font marks it.
TextStrip strip_of_cells(const std::u32string& shown, const GlyphSet& font, size_t space_width = GLYPH_WIDTH);

// Adds blank cells at both ends until each end has at least `leading` and `trailing`
// blank columns; the codes keep their places in the text.
void pad_strip(TextStrip& strip, size_t leading = CORE_LEADING_BLANK, size_t trailing = CORE_TRAILING_BLANK);

// The strip's glyphs, from code 30h on, and its codes, "$" last, each text code's
// bytes before the glyph at its column (a cell that a code stands within is cut there
// into two). Fails, saying how many there would be, when the glyphs need more codes
// than 30h to FFh.
Diagnostics cut_strip(const TextStrip& strip, const std::string& file_name, std::vector<CoreGlyphBitmap>& glyphs,
                      std::vector<uint8_t>& text);

// The strip's pixel (column, row) as a show carrying `glyphs` and `text` (cut_strip's)
// paints it: for tests and for tools that read a core show's text back.
std::vector<uint32_t> columns_of_text(const std::vector<CoreGlyphBitmap>& glyphs, const std::vector<uint8_t>& text);

}  // namespace brimshow
