#include "cli/text_command.h"

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "formats/files.h"
#include "formats/text_encoder.h"

namespace brimshow {

namespace {

const char* const USAGE =
    "usage: brimshow text --scroll IN.txt OUT.bin\n"
    "       brimshow text --closing TEMPLATE.txt PIECES.txt OUT.bin\n"
    "  --scroll   encodes a scroll text (UTF-8) into scroller code ending in \"$\"\n"
    "  --closing  fills a closing-screen template with its pieces and encodes it into\n"
    "             code page 866 ending in \"$\"\n";

int fail(const std::string& message) {
    std::cerr << "brimshow text: " << message << "\n";
    return 1;
}

}  // namespace

int command_text(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    std::vector<uint8_t> bytes;
    std::string error;
    std::string output;
    if (mode == "--scroll" && argc == 4) {
        std::string text;
        if (!read_file(argv[2], text, error) || !encode_scroll_text(text, argv[2], bytes, error)) {
            return fail(error);
        }
        output = argv[3];
    } else if (mode == "--closing" && argc == 5) {
        std::string layout;
        std::string pieces;
        if (!read_file(argv[2], layout, error) || !read_file(argv[3], pieces, error) ||
            !encode_closing_text(layout, argv[2], pieces, argv[3], bytes, error)) {
            return fail(error);
        }
        output = argv[4];
    } else {
        std::cerr << USAGE;
        return 2;
    }
    if (!write_file_atomically(output, bytes, error)) return fail(error);
    return 0;
}

}  // namespace brimshow
