// The studio's builder draws what a text's font lacks from the table of emoji and signs
// it carries (carried_fallback.S), which the build rendered from Symbola and DejaVu
// Sans by make's own code: for those characters its glyphs are make's, pixel for pixel.
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "host/builder/fallback_fonts.h"

extern "C" {
extern const uint8_t fallback_glyphs_table[];
extern const uint8_t fallback_glyphs_end[];
}

namespace builder {

namespace {

const brimshow::FallbackGlyphs& carried() {
    static const brimshow::FallbackGlyphs glyphs = [] {
        // Rendered by this build (fallback_tool: the table's length, then the table
        // deflated), and checked as it is read: whole.
        brimshow::FallbackGlyphs read;
        const size_t packed = static_cast<size_t>(fallback_glyphs_end - fallback_glyphs_table);
        if (packed < 4) return read;
        uLongf size = 0;
        for (int i = 0; i < 4; ++i) size |= static_cast<uLongf>(fallback_glyphs_table[i]) << (8 * i);
        std::vector<uint8_t> table(size);
        if (uncompress(table.data(), &size, fallback_glyphs_table + 4, packed - 4) != Z_OK) return read;
        (void)brimshow::read_fallback_table(table.data(), size, read);
        return read;
    }();
    return glyphs;
}

}  // namespace

void find_fallback_glyphs(const std::vector<FallbackFontFile>&, const std::u32string& characters,
                          brimshow::FallbackGlyphs& glyphs, std::vector<std::string>& missing) {
    glyphs = brimshow::FallbackGlyphs();
    glyphs.fonts = carried().fonts;
    missing.clear();
    bool beyond = false;
    for (char32_t c : characters) {
        const auto found = carried().glyphs.find(c);
        if (found != carried().glyphs.end()) {
            glyphs.glyphs.insert(*found);
        } else {
            beyond |= brimshow::is_fallback_character(c);
        }
    }
    // make draws from the whole fonts; the page carries their common blocks.
    if (beyond) {
        missing.push_back(
            "the studio carries their emoji and signs of Unicode's common blocks, and brimshow make "
            "draws the rest of what they have");
    }
}

}  // namespace builder
