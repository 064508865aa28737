// What the readers of outline fonts share of FreeType: the library and a face, each
// let go of when it goes, and the one size for the band's 24 rows. Included by the
// .cpp files of formats/ that use FreeType, and by nothing else.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

#include "host/formats/diagnostic.h"

namespace brimshow {

struct FreeTypeLibrary {
    FT_Library handle = nullptr;
    FreeTypeLibrary() {
        if (FT_Init_FreeType(&handle) != 0) handle = nullptr;
    }
    ~FreeTypeLibrary() {
        if (handle != nullptr) FT_Done_FreeType(handle);
    }
};

struct Face {
    FT_Face handle = nullptr;
    ~Face() {
        if (handle != nullptr) FT_Done_Face(handle);
    }
};

// The size of a font in the band: the pixels per em at which its ascent and descent
// fit the 24 rows, and its baseline, as the rows the line takes above and below it.
struct LineFit {
    int pixels = 0;
    int above = 0;
    int below = 0;
    int baseline = 0;  // rows above the baseline, the unused rows shared out above and below
};

// Opens the first face of the font in `bytes` at the size of `fit`. Fails when FreeType
// cannot read the font or it cannot be scaled.
Diagnostics open_face(FT_Library library, const std::string& bytes, const std::string& file_name, Face& face,
                      LineFit& fit);

}  // namespace brimshow
