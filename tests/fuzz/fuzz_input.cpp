/*
 * Turns a picture's header into a pixel count, asking stb_image first and libwebp only when that
 * fails.
 */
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
