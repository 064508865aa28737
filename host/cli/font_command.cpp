#include "host/cli/font_command.h"

#include <cstdio>
#include <string>
#include <vector>

#include "host/builder/make.h"
#include "host/cli/options.h"
#include "host/common/files.h"
#include "host/formats/font_compiler.h"
#include "host/formats/font_sheet.h"
#include "host/formats/png_io.h"

namespace brimshow {

namespace {

const char USAGE[] =
    "usage: brimshow font --compile [--house] IN.txt OUT.bin\n"
    "       brimshow font --sheet OUT.png [IN.txt]\n"
    "  --compile  check the font drawn in IN.txt and write its 8,136-byte glyph table;\n"
    "             with --house, our own show's style too (margins, centring, twins)\n"
    "  --sheet    draw a proof sheet of the font (default: the font of our own show)\n";

constexpr const char* NAME = "font";

bool load_font(const std::string& path, std::vector<uint8_t>& font, std::string& error,
               FontRules rules = FontRules::program) {
    std::string text;
    return read_file(path, text, error, MAX_TEXT_BYTES) && compile_font(text, path, font, error, rules);
}

}  // namespace

int command_font(int argc, char** argv) {
    static const option OPTIONS[] = {{"compile", no_argument, nullptr, 'c'},
                                     {"sheet", no_argument, nullptr, 's'},
                                     {"house", no_argument, nullptr, 'H'},
                                     {"help", no_argument, nullptr, 'h'},
                                     {nullptr, 0, nullptr, 0}};
    int mode = 0;
    bool house = false;
    start_options();
    for (int code; (code = getopt_long(argc, argv, ":h", OPTIONS, nullptr)) != -1;) {
        switch (code) {
            case 'c':
            case 's':
                if (mode != 0) return usage_error(NAME, USAGE, "--compile and --sheet go one at a time");
                mode = code;
                break;
            case 'H': house = true; break;
            case 'h': std::fputs(USAGE, stdout); return 0;
            default: return usage_error(NAME, USAGE, option_problem(argv, code));
        }
    }
    const std::vector<std::string> files(argv + optind, argv + argc);
    std::vector<uint8_t> font;
    std::string error;
    if (mode == 'c' && files.size() == 2) {
        if (same_file(files[0], files[1])) return failure(NAME, files[1] + ": is the input; we never write over an input");
        if (!load_font(files[0], font, error, house ? FontRules::house : FontRules::program) ||
            !write_file_atomically(files[1], font, error)) {
            return failure(NAME, error);
        }
        return 0;
    }
    if (mode == 's' && (files.size() == 1 || files.size() == 2)) {
        if (files.size() == 2) {
            if (same_file(files[0], files[1])) {
                return failure(NAME, files[0] + ": is the font; the sheet goes first, then the font to draw");
            }
            if (!load_font(files[1], font, error, house ? FontRules::house : FontRules::program)) {
                return failure(NAME, error);
            }
        } else {
            font = builder::house_font();
        }
        // A sheet replaces only a picture: a font source given by mistake where the
        // sheet goes is left alone.
        std::string existing;
        if (read_file_start(files[0], 8, existing) && !existing.empty() && !is_png(existing)) {
            return failure(NAME, files[0] + ": exists and is not a PNG picture; the sheet would replace it");
        }
        IndexedImage sheet;
        render_font_sheet(font, sheet);
        if (!write_indexed_png(files[0], sheet, error)) return failure(NAME, error);
        return 0;
    }
    return usage_error(NAME, USAGE, "");
}

}  // namespace brimshow
