#include "host/cli/picture_command.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/cli/options.h"
#include "host/common/files.h"
#include "host/formats/pcx_encoder.h"
#include "host/formats/png_io.h"

namespace brimshow {

namespace {

const char USAGE[] =
    "usage: brimshow picture --encode IN.png OUT.pcx\n"
    "  --encode  check the 640 x 480 indexed picture IN.png (rows 280 to 303 colour 0)\n"
    "            and write it as a run-length PCX file with its 256-colour palette\n";

constexpr const char* NAME = "picture";

}  // namespace

int command_picture(int argc, char** argv) {
    static const option OPTIONS[] = {
        {"encode", no_argument, nullptr, 'e'}, {"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    bool encode = false;
    start_options();
    for (int code; (code = getopt_long(argc, argv, ":h", OPTIONS, nullptr)) != -1;) {
        switch (code) {
            case 'e': encode = true; break;
            case 'h': std::fputs(USAGE, stdout); return 0;
            default: return usage_error(NAME, USAGE, option_problem(argv, code));
        }
    }
    if (!encode || argc - optind != 2) return usage_error(NAME, USAGE, "");
    const std::string input = argv[optind];
    const std::string output = argv[optind + 1];
    if (same_file(input, output)) return failure(NAME, output + ": is the input; we never write over an input");
    IndexedImage image;
    std::vector<uint8_t> pcx;
    Diagnostics problems = read_indexed_png(input, image);
    if (problems.ok()) problems = encode_pcx(image, input, pcx);
    if (!problems.ok()) return failure(NAME, problems);
    std::string error;
    if (!write_file_atomically(output, pcx, error)) return failure(NAME, error);
    const size_t stream = pcx.size() - PCX_HEADER_SIZE - 1 - PCX_PALETTE_SIZE;
    std::printf("%s: pixel stream %zu bytes, file %zu bytes\n", output.c_str(), stream, pcx.size());
    return 0;
}

}  // namespace brimshow
