// 8 x 16 console fonts as Debian's console-setup-linux ships them (PSF, versions 1
// and 2, gzipped or not, with their Unicode table), and the VGA text glyphs of code
// page 866 taken from one.
//
// The glyphs a show loads into the VGA's text font (show/pieces/closing_font.S) are
// runs of characters with consecutive codes: a count (1 to 255), the first code, and
// 16 bytes a glyph, top row first, bit 7 the leftmost pixel; a count of 0 ends them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/formats/diagnostic.h"

namespace brimshow {

struct ConsoleFont {
    std::vector<std::vector<uint8_t>> glyphs;  // 16 bytes each
    std::map<char32_t, size_t> by_character;   // a glyph for each character of the Unicode table

    // The glyph that shows `c`, or none.
    const std::vector<uint8_t>* find(char32_t c) const;
};

constexpr int CONSOLE_GLYPH_ROWS = 16;

// Reads a PSF font of 8 x 16 glyphs from its file's bytes, gzipped or as they are.
// `name` names it in the diagnostics.
Diagnostics read_console_font(const std::string& bytes, const std::string& name, ConsoleFont& font);

// The character that byte `byte` of code page 866 shows, from glibc's iconv; 0 for
// the bytes below 20h and for 7Fh, whose glyphs code pages do not agree on.
char32_t cp866_character(uint8_t byte);

// The runs of glyphs for every byte from 80h up that `cp866` (a closing text, "$"
// last) uses, from `font`: what a show loads so that its closing screen reads right
// whatever code page DOS has loaded. Empty when the text uses none (ASCII reads right
// in every code page). Fails, naming the character, when the font lacks one.
Diagnostics vga_glyph_runs(const std::vector<uint8_t>& cp866, const ConsoleFont& font, std::vector<uint8_t>& runs);

}  // namespace brimshow
