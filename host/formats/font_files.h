// A font from a file, whatever kind it is, as a font of characters: our ASCII art
// (a glyph table of codes or a font of characters, font_compiler.h), a sheet drawn as
// brimshow font --sheet draws it (a PNG, font_sheet.h), or a TrueType or OpenType font
// rendered for the characters wanted (outline_font.h). The kind is told by the
// file's first bytes, not by its name.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/formats/diagnostic.h"
#include "host/formats/glyph_set.h"

namespace brimshow {

// What a font file may hold at most: more than the largest fonts people use (a font
// of every CJK ideograph is some tens of MB), little enough that a wrong file given
// as the font cannot take the machine's memory. Our ASCII art and sheets are text and
// pictures of a few hundred KB, and are held to MAX_TEXT_BYTES.
constexpr size_t MAX_FONT_BYTES = 64u << 20;

// `wanted` matters only for a TrueType or OpenType font, which is rendered for those
// characters alone; a note added to `notes` says how it was rendered.
Diagnostics load_font_file(const std::string& bytes, const std::string& file_name, const std::u32string& wanted,
                           GlyphSet& font, std::vector<Diagnostic>& notes);

}  // namespace brimshow
