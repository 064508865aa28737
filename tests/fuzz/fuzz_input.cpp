#include "fuzz_input.h"

#include <stb_image.h>
#include <webp/decode.h>

#include <cstdlib>

bool fuzz::picture_size(const std::string& bytes, uint64_t& pixels) {
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()), &width,
                               &height, &channels) &&
        !WebPGetInfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &width, &height)) {
        // Neither reader knew the header: pixels keeps the caller's value, so use it only after
        // true.
        return false;
    }
    // stb_image gives a BMP stored top down a negative height.
    pixels = static_cast<uint64_t>(std::abs(width)) * static_cast<uint64_t>(std::abs(height));
    return true;
}

bool fuzz::of_a_kind_we_take(const std::string& bytes) {
    const auto starts = [&](size_t at, std::string_view mark) {
        return bytes.size() >= at + mark.size() && bytes.compare(at, mark.size(), mark) == 0;
    };
    return starts(0, "\x89PNG\r\n\x1a\n") || starts(0, "\xFF\xD8") || starts(0, "BM") || starts(0, "GIF8") ||
           (starts(0, "RIFF") && starts(8, "WEBP")) || starts(4, "ftyp");
}
