// A proof sheet of a font, for a person to look at while drawing it, and to draw on
// in any paint program: brimshow make reads a sheet back as a font.
//
// The sheet shows every glyph of the font enlarged three times, green ink (0,255,0) on
// black as the show paints them, 16 to a row in the order of their code points. Each
// cell carries the character's code point in hex above it (4 to 6 digits of a 3 x 5
// pixel face, twice enlarged, light grey), and the black of the cell shows the full
// 24 x 24 extent against the dark grey of the sheet. A glyph whose width the font
// marks (glyph_set.h) is black only as far as its width, the rest of its cell the
// sheet's grey, and a space of a marked width has a cell of its own, labelled 0020.
// Below the table a few sample lines run as the band shows them, glyph cells side by
// side without gaps at their widths, 640 pixels wide, enlarged twice.
//
// Read back, a sheet must keep that layout and width: a cell is the one below a
// label, a pixel of a glyph is ink when the middle of its 3 x 3 block is bright
// (whatever its colour), and the table ends at the first place without a label. A
// cell's columns whose blocks are all grey (dark, not black), from the first such
// column to the cell's right edge, mark its width: paint them to narrow a glyph,
// paint them black to widen it back to 24.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/formats/diagnostic.h"
#include "host/formats/glyph_set.h"
#include "host/formats/png_io.h"

namespace brimshow {

// Palette indices of the sheet.
constexpr uint8_t SHEET_BLACK = 0;
constexpr uint8_t SHEET_INK = 1;
constexpr uint8_t SHEET_PAPER = 2;
constexpr uint8_t SHEET_LABEL = 3;

void render_font_sheet(const GlyphSet& font, IndexedImage& sheet);

// Whether `bytes` start as a PNG, which a font file given to make then is.
bool is_font_sheet_file(const std::string& bytes);

// Reads a sheet (a PNG, JPEG, BMP or GIF file's bytes) back into a font of its glyphs;
// `file_name` names it in the diagnostics and in the font.
Diagnostics read_font_sheet(const std::string& bytes, const std::string& file_name, GlyphSet& font);

}  // namespace brimshow
