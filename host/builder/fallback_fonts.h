// Where make finds the fonts that draw the emoji and signs a text's font lacks:
// Debian's Symbola (fonts-symbola), then DejaVu Sans (fonts-dejavu-core), as they are
// installed. The studio's builder takes the same glyphs from the table it carries
// (carried_fallback.cpp in its build instead of fallback_fonts.cpp).
#pragma once

#include <string>
#include <vector>

#include "host/formats/fallback_font.h"

namespace builder {

struct FallbackFontFile {
    std::string path;
    std::string package;  // Debian's, that installs it
};

// Where Debian's packages install the two fonts, looked in in this order.
constexpr const char* SYMBOLA_FILE = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";
constexpr const char* DEJAVU_SANS_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::vector<FallbackFontFile>& installed_fallback_fonts() {
    static const std::vector<FallbackFontFile> fonts = {{SYMBOLA_FILE, "fonts-symbola"},
                                                        {DEJAVU_SANS_FILE, "fonts-dejavu-core"}};
    return fonts;
}

// The glyphs of those of `characters` that `fonts` have, the first font that has one
// drawing it; each font that could not be had is said in `missing`, with the package
// that installs it.
void find_fallback_glyphs(const std::vector<FallbackFontFile>& fonts, const std::u32string& characters,
                          brimshow::FallbackGlyphs& glyphs, std::vector<std::string>& missing);

}  // namespace builder
