// The benchmark's figure for brimshow make: the time it takes, on one core, for a
// show from a 4000 x 3000 photo-like JPEG made on the spot.
#include <sched.h>
#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "builder/make.h"
#include "cli/bench.h"

namespace brimshow {

namespace {

void append_bytes(void* context, void* data, int size) {
    auto* out = static_cast<std::string*>(context);
    out->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// Smooth gradients under discs of colour and a fine grain, as a photo would have.
std::string photo_like_jpeg(int width, int height) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
            const int grain = static_cast<int>(next() >> 28) - 8;
            p[0] = static_cast<uint8_t>(std::clamp(120 + 100 * std::sin(6 * u + 2 * v) + grain, 0.0, 255.0));
            p[1] = static_cast<uint8_t>(std::clamp(100 + 90 * std::cos(5 * v - 3 * u) + grain, 0.0, 255.0));
            p[2] = static_cast<uint8_t>(std::clamp(140 + 80 * std::sin(9 * u * v) + grain, 0.0, 255.0));
        }
    }
    std::string jpeg;
    stbi_write_jpg_to_func(append_bytes, &jpeg, width, height, 3, rgb.data(), 90);
    return jpeg;
}

}  // namespace

std::string time_make_of_a_photo() {
    builder::MakeRequest request;
    request.picture = {"photo.jpg", photo_like_jpeg(4000, 3000)};
    request.text = {"text.txt", "A SHOW FROM A PHOTO OF 4000 X 3000 PIXELS, MADE IN ONE STEP."};
    // One core, as a user's machine may give us.
    cpu_set_t all, one;
    sched_getaffinity(0, sizeof all, &all);
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
    builder::MakeResult result;
    std::string error;
    const auto started = std::chrono::steady_clock::now();
    const bool made = builder::make_show(request, result, error);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    sched_setaffinity(0, sizeof all, &all);
    if (!made) return "not measured (" + error + ")";
    char text[160];
    std::snprintf(text, sizeof text, "%.2f s on one core (%zu-byte JPEG in, %zu-byte show out, %d colours)", seconds,
                  request.picture.bytes.size(), result.com.size(), result.colours);
    return text;
}

}  // namespace brimshow
