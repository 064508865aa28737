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
#include "host/formats/fallback_font.h"
#include "host/formats/glyph_set.h"
#include "host/formats/text_strip.h"

namespace brimshow {

// Whether `bytes` start as a TrueType, OpenType or TrueType collection file, or as
// a WOFF or WOFF2 file of one.
bool is_outline_font_file(const std::string& bytes);

// Renders those of `characters` that the font has (the first face of a collection).
// A note added to `notes` says the size taken and any glyph drawn smaller. Fails when
// FreeType cannot read the font or it has no glyph for any of them.
Diagnostics render_outline_font(const std::string& bytes, const std::string& file_name,
                                const std::u32string& characters, GlyphSet& font, std::vector<Diagnostic>& notes);

// Lays `shown` (the text's characters as encode_plain_scroll_text resolved them) out in
// the font at the size and baseline above, as FreeType lays text out: the pen in 1/64
// pixels, moved by each glyph's hinted advance and by the font's kerning between two
// glyphs, each glyph rendered monochrome with its bitmap at the pen's pixel plus its
// bearing. The characters of `from_fallback` are `fallback`'s glyphs instead, on the
// same baseline (fallback_top_row) at their own advance, kerned with nothing. A cell
// begins at each pen position; ink that falls before the first lands in a blank cell
// of CORE_GLYPH_MAX_WIDTH columns at the start.
Diagnostics lay_out_outline_text(const std::string& bytes, const std::string& file_name, const std::u32string& shown,
                                 const FallbackGlyphs& fallback, const std::u32string& from_fallback, TextStrip& strip,
                                 std::vector<Diagnostic>& notes);

}  // namespace brimshow
