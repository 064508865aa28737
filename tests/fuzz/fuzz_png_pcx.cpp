// Indexed PNG in, PCX out and back: libpng through our reader, the encoder's rules,
// and the run-length stream read the show's way, also straight from the input, and
// the builder's checks of a picture given to `brimshow link`.
#include "fuzz_input.h"
#include "host/builder/builder.h"
#include "host/builder/make.h"
#include "host/formats/pcx_encoder.h"
#include "host/formats/png_io.h"
#include "show/contract.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<uint8_t> file(data, data + size);

    // A PNG's header gives its size at bytes 16 to 23. Pictures past our limits must
    // be refused from it; of those within, only small ones keep each run fast.
    auto word = [&](size_t at) {
        return static_cast<uint32_t>(data[at]) << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
    };
    const uint64_t promised = size >= 24 ? static_cast<uint64_t>(word(16)) * word(20) : 0;
    const bool beyond = size >= 24 && (word(16) > 20000 || word(20) > 20000 || promised > 50'000'000);
    const bool large = !beyond && promised > 4'000'000;
    brimshow::IndexedImage image;
    if (!large && brimshow::read_indexed_png_bytes(bytes, "p.png", image).ok()) {
        fuzz::require(!beyond, "a picture past the limits is refused");
        fuzz::require(image.pixels.size() == static_cast<size_t>(image.width) * image.height,
                      "a read picture has its size's pixels");
        std::vector<uint8_t> pcx;
        if (brimshow::encode_pcx(image, "p.png", pcx).ok()) {
            std::vector<uint8_t> pixels;
            size_t end = 0;
            fuzz::require(brimshow::decode_pcx_stream(pcx, PCX_HEADER_BYTES, SCREEN_PIXELS, pixels, end).ok() &&
                              pixels == image.pixels,
                          "an encoded picture decodes to its pixels");
            fuzz::require(pcx[end] == brimshow::PCX_PALETTE_MARKER && end + 1 + PALETTE_BYTES == pcx.size(),
                          "the marker and the palette follow the stream");
        }
    }

    // The input itself as a PCX file.
    std::vector<uint8_t> pixels;
    size_t end = 0;
    if (brimshow::decode_pcx_stream(file, PCX_HEADER_BYTES, SCREEN_PIXELS, pixels, end).ok()) {
        fuzz::require(pixels.size() >= SCREEN_PIXELS && pixels.size() < SCREEN_PIXELS + 63 && end <= file.size(),
                      "a decoded stream holds the screen and at most one run more");
    }
    builder::ShowParts parts;
    parts.picture = file;
    parts.font = builder::house_font();
    parts.text = {'A', '$'};
    parts.closing = {'$'};
    std::vector<uint8_t> com;
    builder::ShowLayout layout;
    if (builder::build_show(parts, com, layout).ok()) {
        fuzz::require(com.size() <= 0x10000 - 0x100 && layout.headroom >= 0, "a built show fits its segment");
    }
    return 0;
}
