// Any picture a user gives `brimshow make`: checked (its kind, the size its header
// claims against the limits and against its bytes, and whether it is whole), then read
// through stb_image, libwebp or libheif, whole and cut short, and fitted to the screen.
#include "fuzz_input.h"
#include "host/formats/picture_fit.h"

namespace {

// Reads `bytes` as make does: refused with a reason, or a picture of the size it says
// and of a kind we take.
bool read(const std::string& bytes, brimshow::RgbaImage& image) {
    const brimshow::Diagnostics problems = brimshow::decode_picture_file(bytes, "p", image);
    if (!problems.ok()) {
        fuzz::require_refusal(problems);
        return false;
    }
    fuzz::require(fuzz::of_a_kind_we_take(bytes), "no kind is read but PNG, JPEG, BMP, GIF, WebP, HEIC and AVIF");
    fuzz::require(image.width > 0 && image.height > 0 && image.width <= 20000 && image.height <= 20000 &&
                      static_cast<uint64_t>(image.width) * image.height <= 50'000'000,
                  "a picture past the limits is refused");
    fuzz::require(image.pixels.size() == static_cast<size_t>(image.width) * image.height * 4,
                  "a decoded picture has its size's pixels");
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The checks read headers and lengths (and a JPEG's data at an eighth of its size),
    // so every input goes through them, whatever size it claims.
    brimshow::PictureFile file;
    if (const brimshow::Diagnostics problems = brimshow::check_picture_file(bytes, "p", file); !problems.ok()) {
        fuzz::require_refusal(problems);
        return 0;
    }
    // Of the pictures within our limits that pass them, only small ones are decoded,
    // to keep each run fast; large ones go through the same code.
    uint64_t pixels = 0;
    if (fuzz::picture_size(bytes, pixels) && pixels > 2'000'000) return 0;
    // The same file cut short, as a broken download leaves it: refused with a reason
    // or read whole, never read past its end.
    {
        brimshow::RgbaImage cut;
        read(bytes.substr(0, size / 2), cut);
    }
    brimshow::RgbaImage image;
    if (!read(bytes, image) || pixels > 100'000) return 0;
    const brimshow::Rgb band{static_cast<uint8_t>(size), 0, 0};
    for (brimshow::Fit fit : {brimshow::Fit::contain, brimshow::Fit::cover, brimshow::Fit::stretch}) {
        const brimshow::RgbaImage screen = brimshow::fit_to_screen(image, fit, band);
        fuzz::require(screen.pixels.size() == 640u * 480u * 4u, "the screen is 640 x 480");
        brimshow::band_cover(screen, band);
    }
    return 0;
}
