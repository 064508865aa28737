// Reading and writing 8-bit indexed PNG files through libpng.
//
// The picture, the font sheet and every screenshot are palette images: one byte per
// pixel holding a colour index, and a palette of up to 256 RGB entries with 8-bit
// components. We keep them in that form end to end, so that a screenshot can be
// compared with the source picture index for index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/formats/diagnostic.h"

namespace brimshow {

struct IndexedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;   // width * height colour indices, row by row
    std::vector<uint8_t> palette;  // 3 bytes (R, G, B) per entry, up to 256 entries

    uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    int palette_entries() const { return static_cast<int>(palette.size() / 3); }
};

// Reads an indexed PNG of bit depth 1, 2, 4 or 8 into one byte per pixel. Any other
// colour type is refused: a picture for the show must already be quantised, since
// choosing its colours is the artist's decision, not ours. On failure says why.
Diagnostics read_indexed_png(const std::string& path, IndexedImage& image);

// Whether `bytes` begin as a PNG file does.
bool is_png(const std::string& bytes);

// The same from a PNG file's bytes; `name` labels the diagnostics.
Diagnostics read_indexed_png_bytes(const std::string& bytes, const std::string& name, IndexedImage& image);

// Writes an 8-bit indexed PNG. The file is written to a temporary name beside the
// target and renamed into place, so a failed write never leaves half a file.
Diagnostics write_indexed_png(const std::string& path, const IndexedImage& image);

// The same PNG in memory, for a caller that writes it together with other files;
// `path` names it in the diagnostics.
Diagnostics encode_indexed_png(const std::string& path, const IndexedImage& image, std::vector<uint8_t>& bytes);

}  // namespace brimshow
