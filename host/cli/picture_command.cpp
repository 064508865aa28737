// brimshow picture --encode IN.png OUT.pcx: the show's picture as the PCX file the
// program embeds, checked against every rule the show relies on (formats/pcx_encoder.h).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/cli/commands.h"
#include "host/common/files.h"
#include "host/formats/pcx_encoder.h"
#include "host/formats/png_io.h"

namespace brimshow {

namespace {

struct PictureOptions {
    bool encode = false;
};

const Command<PictureOptions>& picture_command() {
    static const Command<PictureOptions> command{
        "picture",
        "encode a 640 x 480 indexed PNG as the show's PCX picture",
        {"--encode IN.png OUT.pcx"},
        "Encodes our own show's picture, as the build does: a picture already of 640 x 480 pixels in at most 256 "
        "colours, each rule the show's decoder relies on checked. For a photo of your own, make does all of this.",
        {{{"encode", 0, nullptr,
           "check the 640 x 480 indexed picture IN.png (rows 280 to 303 colour 0) and write it as a run-length "
           "PCX file with its 256-colour palette",
           nullptr},
          set_flag<&PictureOptions::encode>}},
        ""};
    return command;
}

constexpr const char* NAME = "picture";

}  // namespace

CommandText picture_text() { return picture_command().text(); }

int command_picture(int argc, char** argv) {
    PictureOptions options;
    Words words;
    if (const int done = read_options(picture_command(), argc, argv, options, words); done >= 0) return done;
    if (!options.encode) return usage_error(NAME, help_text(picture_text()), "give --encode IN.png OUT.pcx");
    if (words.operands.size() != 2) {
        return usage_error(NAME, help_text(picture_text()),
                           "--encode takes IN.png and OUT.pcx, and " + std::to_string(words.operands.size()) +
                               (words.operands.size() == 1 ? " file is given" : " files are given"));
    }
    const std::string& input = words.operands[0];
    const std::string& output = words.operands[1];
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
