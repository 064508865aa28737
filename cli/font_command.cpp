#include "cli/font_command.h"

#include <cstdio>
#include <string>
#include <vector>

#include "builder/make.h"
#include "formats/files.h"
#include "formats/font_compiler.h"
#include "formats/font_sheet.h"
#include "formats/png_io.h"

namespace brimshow {

namespace {

const char USAGE[] =
    "usage: brimshow font --compile [--house] IN.txt OUT.bin\n"
    "       brimshow font --sheet OUT.png [IN.txt]\n"
    "  --compile  check the font drawn in IN.txt and write its 8,136-byte glyph table;\n"
    "             with --house, our own show's style too (margins, centring, twins)\n"
    "  --sheet    draw a proof sheet of the font (default: the font of our own show)\n";

int usage_error() {
    std::fputs(USAGE, stderr);
    return 2;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "brimshow font: %s\n", message.c_str());
    return 1;
}

bool load_font(const std::string& path, std::vector<uint8_t>& font, std::string& error,
               FontRules rules = FontRules::program) {
    std::string text;
    return read_file(path, text, error) && compile_font(text, path, font, error, rules);
}

}  // namespace

int command_font(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    std::vector<uint8_t> font;
    std::string error;
    if (mode == "--help" || mode == "-h") {
        std::fputs(USAGE, stdout);
        return 0;
    }
    const bool house = argc == 5 && std::string(argv[2]) == "--house";
    if (mode == "--compile" && (argc == 4 || house)) {
        const char* input = argv[house ? 3 : 2];
        const char* output = argv[house ? 4 : 3];
        if (!load_font(input, font, error, house ? FontRules::house : FontRules::program) ||
            !write_file_atomically(output, font, error)) {
            return fail(error);
        }
        return 0;
    }
    if (mode == "--sheet" && (argc == 3 || argc == 4)) {
        IndexedImage sheet;
        if (argc == 4) {
            if (!load_font(argv[3], font, error)) return fail(error);
        } else {
            font = builder::house_font();
        }
        render_font_sheet(font, sheet);
        if (!write_indexed_png(argv[2], sheet, error)) return fail(error);
        return 0;
    }
    return usage_error();
}

}  // namespace brimshow
