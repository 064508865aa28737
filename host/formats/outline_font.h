// Glyphs for the scroller rendered from a TrueType or OpenType font with FreeType:
// 24 x 24 one-bit glyphs, monochrome with the font's own hinting.
//
// One pixel size serves every glyph: the largest at which the font's ascent and
// descent (from its OS/2 table where it has one, else its header) fit the 24 rows,
// with one baseline for all, as many rows below it as the descent takes. Each glyph's
// ink stands centred in its cell; one wider than the cell's 24 columns less a pixel
// each side is rendered again at the largest size at which it fits, on the same
// baseline. Small letters stay small letters.
#pragma once

#include <string>
#include <vector>

#include "host/formats/diagnostic.h"
#include "host/formats/glyph_set.h"

namespace brimshow {

// Whether `bytes` start as a TrueType, OpenType or TrueType collection file, or as
// a WOFF or WOFF2 file of one.
bool is_outline_font_file(const std::string& bytes);

// Renders those of `characters` that the font has (the first face of a collection).
// A note added to `notes` says the size taken and any glyph drawn smaller. Fails when
// FreeType cannot read the font or it has no glyph for any of them.
Diagnostics render_outline_font(const std::string& bytes, const std::string& file_name,
                                const std::u32string& characters, GlyphSet& font, std::vector<Diagnostic>& notes);

}  // namespace brimshow
