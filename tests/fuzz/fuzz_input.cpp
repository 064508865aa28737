#include "fuzz_input.h"

#include <stb_image.h>

bool fuzz::picture_size(const std::string& bytes, uint64_t& pixels) {
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()), &width,
                               &height, &channels)) {
        return false;
    }
    pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    return true;
}
