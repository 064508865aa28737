// A proof sheet of the scroller font, for a person to look at while drawing it.
//
// The sheet shows all 113 glyphs enlarged three times, green ink (0,255,0) on black as
// the show paints them, laid out in rows of 16 by code (30-3F, 40-4F, ... A0) so that a
// glyph's place gives its code; each cell carries its code in hex above it, and the
// black of the cell shows the full 24 x 24 extent against the grey of the sheet. Below
// the table a few sample lines run as the band shows them, glyph cells side by side
// without gaps, 640 pixels wide, enlarged twice.
#pragma once

#include <cstdint>
#include <vector>

#include "host/formats/png_io.h"

namespace brimshow {

// Palette indices of the sheet.
constexpr uint8_t SHEET_BLACK = 0;
constexpr uint8_t SHEET_INK = 1;
constexpr uint8_t SHEET_PAPER = 2;
constexpr uint8_t SHEET_LABEL = 3;

// Draws the sheet of a compiled glyph table (FONT_BYTES bytes, see font_compiler.h).
// Returns false, leaving `sheet` alone, when the table has the wrong size.
bool render_font_sheet(const std::vector<uint8_t>& font, IndexedImage& sheet);

}  // namespace brimshow
