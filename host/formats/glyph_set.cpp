#include "host/formats/glyph_set.h"

#include <algorithm>

#include "host/formats/text_lines.h"

namespace brimshow {

bool glyph_pixel(const Glyph& glyph, int row, int column) {
    return (glyph[row * GLYPH_ROW_BYTES + column / 8] >> (7 - column % 8)) & 1;
}

void set_glyph_pixel(Glyph& glyph, int row, int column) {
    glyph[row * GLYPH_ROW_BYTES + column / 8] |= static_cast<uint8_t>(0x80 >> (column % 8));
}

bool has_ink(const Glyph& glyph) {
    return std::any_of(glyph.begin(), glyph.end(), [](uint8_t b) { return b != 0; });
}

const Glyph* GlyphSet::find(char32_t character) const {
    const auto found = glyphs.find(character);
    return found == glyphs.end() ? nullptr : &found->second;
}

size_t GlyphSet::width(char32_t character) const {
    const auto found = widths.find(character);
    return found == widths.end() ? GLYPH_WIDTH : found->second;
}

char32_t character_of_code(uint8_t code) {
    switch (code) {
        case CODE_HYPHEN: return U'-';
        case CODE_EXCLAMATION_MARK: return U'!';
        case CODE_FULL_STOP: return U'.';
        case CODE_COMMA: return U',';
        case CODE_SPACE: return U' ';
        case CODE_CYRILLIC_YO: return U'Ё';
        default: break;
    }
    if (code >= FIRST_CODE && code < 0x7F) return code;
    // Code page 866 keeps А to Я at 80h to 9Fh in alphabet order.
    if (code >= CODE_CYRILLIC_A && code < CODE_CYRILLIC_YO) return U'А' + (code - CODE_CYRILLIC_A);
    return 0;
}

GlyphSet glyphs_of_table(const std::vector<uint8_t>& table, const std::string& name) {
    GlyphSet set;
    set.name = name;
    for (int code = FIRST_CODE; code <= LAST_CODE; ++code) {
        const size_t at = static_cast<size_t>(code - FIRST_CODE) * GLYPH_BYTES;
        if (at + GLYPH_BYTES > table.size()) break;
        Glyph glyph;
        std::copy_n(table.begin() + static_cast<std::ptrdiff_t>(at), GLYPH_BYTES, glyph.begin());
        const char32_t character = character_of_code(static_cast<uint8_t>(code));
        if (character != 0 && character != U' ' && has_ink(glyph)) set.glyphs[character] = glyph;
    }
    return set;
}

std::string characters_of(const GlyphSet& set) {
    std::string text;
    for (const auto& [character, glyph] : set.glyphs) text += utf8_of(character);
    return text;
}

}  // namespace brimshow
