// Any picture a user gives `brimshow make`: read (through stb_image, libwebp or
// libheif) with the size checks first, whole and cut short, and fitted to the screen.
#include "fuzz_input.h"
#include "host/formats/picture_fit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // Pictures past our limits must be refused; of those within, only small ones
    // keep each run fast, and large ones go through the same code.
    uint64_t pixels = 0;
    if (fuzz::picture_size(bytes, pixels) && pixels > 2'000'000 && pixels <= 50'000'000) return 0;
    brimshow::RgbaImage image;
    // The same file cut short, as a broken download leaves it: refused with a reason
    // or read whole, never read past its end.
    {
        brimshow::RgbaImage cut;
        const brimshow::Diagnostics problems = brimshow::decode_picture_file(bytes.substr(0, size / 2), "p", cut);
        if (!problems.ok()) {
            fuzz::require_refusal(problems);
        } else {
            fuzz::require(cut.pixels.size() == static_cast<size_t>(cut.width) * cut.height * 4,
                          "a decoded picture has its size's pixels");
        }
    }
    if (const brimshow::Diagnostics problems = brimshow::decode_picture_file(bytes, "p", image); !problems.ok()) {
        fuzz::require_refusal(problems);
        return 0;
    }
    fuzz::require(pixels <= 50'000'000 && image.width <= 20000 && image.height <= 20000,
                  "a picture past the limits is refused");
    fuzz::require(image.width > 0 && image.height > 0 &&
                      image.pixels.size() == static_cast<size_t>(image.width) * image.height * 4,
                  "a decoded picture has its size's pixels");
    if (pixels > 100'000) return 0;
    const brimshow::Rgb band{static_cast<uint8_t>(size), 0, 0};
    for (brimshow::Fit fit : {brimshow::Fit::contain, brimshow::Fit::cover, brimshow::Fit::stretch}) {
        const brimshow::RgbaImage screen = brimshow::fit_to_screen(image, fit, band);
        fuzz::require(screen.pixels.size() == 640u * 480u * 4u, "the screen is 640 x 480");
        brimshow::band_cover(screen, band);
    }
    return 0;
}
