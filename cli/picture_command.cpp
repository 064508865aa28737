#include "cli/picture_command.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/files.h"
#include "formats/pcx_encoder.h"
#include "formats/png_io.h"

namespace brimshow {

namespace {

const char USAGE[] =
    "usage: brimshow picture --encode IN.png OUT.pcx\n"
    "  --encode  check the 640 x 480 indexed picture IN.png (rows 280 to 303 colour 0)\n"
    "            and write it as a run-length PCX file with its 256-colour palette\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "brimshow picture: %s\n", message.c_str());
    return 1;
}

}  // namespace

int command_picture(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc == 2 && (mode == "--help" || mode == "-h")) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (mode != "--encode" || argc != 4) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    const std::string input = argv[2];
    const std::string output = argv[3];
    IndexedImage image;
    std::vector<uint8_t> pcx;
    std::string error;
    if (!read_indexed_png(input, image, error) || !encode_pcx(image, input, pcx, error) ||
        !write_file_atomically(output, pcx, error)) {
        return fail(error);
    }
    const size_t stream = pcx.size() - PCX_HEADER_SIZE - 1 - PCX_PALETTE_SIZE;
    std::printf("%s: pixel stream %zu bytes, file %zu bytes\n", output.c_str(), stream, pcx.size());
    return 0;
}

}  // namespace brimshow
