#include "host/cli/font_command.h"

#include <cstdio>
#include <string>
#include <vector>

#include "host/builder/make.h"
#include "host/cli/options.h"
#include "host/common/files.h"
#include "host/formats/font_compiler.h"
#include "host/formats/font_files.h"
#include "host/formats/font_sheet.h"
#include "host/formats/outline_font.h"
#include "host/formats/picture_fit.h"
#include "host/formats/png_io.h"
#include "host/formats/text_lines.h"

namespace brimshow {

namespace {

const char USAGE[] =
    "usage: brimshow font --compile [--house] IN.txt OUT.bin\n"
    "       brimshow font --sheet OUT.png [FONT] [--chars TEXT]\n"
    "       brimshow font --from FONT.ttf|.otf|.woff|.woff2 --chars TEXT -o OUT.txt\n"
    "  --compile  check the font drawn in IN.txt (113 glyphs for the codes 30h to A0h)\n"
    "             and write its 8,136-byte glyph table; with --house, our own show's\n"
    "             style too (margins, centring, twins)\n"
    "  --sheet    draw a proof sheet of a font: ASCII art, a sheet, or a TrueType or\n"
    "             OpenType font rendered for --chars (default: printable ASCII and\n"
    "             Cyrillic); without FONT the house font of brimshow make. Draw on the\n"
    "             sheet in any paint program and give it to make --font as it is\n"
    "  --from     render the characters of --chars from a TrueType or OpenType font\n"
    "             as 24 x 24 glyphs and write them as ASCII art, to edit by hand\n"
    "  --chars    the characters to render\n"
    "  -o         the art file to write\n"
    "The house font has capitals only: a small letter is shown as its capital.\n";

constexpr const char* NAME = "font";

// The characters of `text`, each once, without white space; false at a byte that is
// not UTF-8, with its place in `bad`.
bool characters_in(const std::string& text, std::u32string& characters, size_t& bad) {
    characters.clear();
    size_t pos = 0;
    for (char32_t c = 0; pos < text.size();) {
        if (!next_code_point(text, pos, c)) {
            bad = pos;
            return false;
        }
        if (c > U' ' && characters.find(c) == std::u32string::npos) characters += c;
    }
    return true;
}

std::u32string default_characters() {
    std::u32string characters;
    for (char32_t c = U'!'; c <= U'~'; ++c) characters += c;
    for (char32_t c = U'А'; c <= U'я'; ++c) characters += c;
    characters += U"Ёё«»„“”‘’–—…№€";
    return characters;
}

bool load_font(const std::string& path, const std::u32string& characters, GlyphSet& font, std::string& error,
               FontRules rules) {
    std::string bytes;
    std::vector<Diagnostic> notes;
    if (!read_file(path, bytes, error, MAX_FONT_BYTES, "a font")) return false;
    const Diagnostics problems = rules == FontRules::house ? compile_font_art(bytes, path, font, rules)
                                                           : load_font_file(bytes, path, characters, font, notes);
    error = diagnostics_text(problems);
    print_notes(notes);
    return problems.ok();
}

}  // namespace

int command_font(int argc, char** argv) {
    static const option OPTIONS[] = {
        {"compile", no_argument, nullptr, 'c'},      {"sheet", no_argument, nullptr, 's'},
        {"from", required_argument, nullptr, 'F'},   {"chars", required_argument, nullptr, 'C'},
        {"output", required_argument, nullptr, 'o'}, {"house", no_argument, nullptr, 'H'},
        {"help", no_argument, nullptr, 'h'},         {nullptr, 0, nullptr, 0}};
    int mode = 0;
    bool house = false, chars_given = false;
    std::string from, chars, output;
    start_options();
    for (int code; (code = getopt_long(argc, argv, ":o:h", OPTIONS, nullptr)) != -1;) {
        switch (code) {
            case 'c':
            case 's':
            case 'F':
                if (mode != 0) return usage_error(NAME, USAGE, "--compile, --sheet and --from go one at a time");
                mode = code;
                if (code == 'F') from = optarg;
                break;
            case 'C': chars = optarg, chars_given = true; break;
            case 'o': output = optarg; break;
            case 'H': house = true; break;
            case 'h': std::fputs(USAGE, stdout); return 0;
            default: return usage_error(NAME, USAGE, option_problem(argv, code));
        }
    }
    const std::vector<std::string> files(argv + optind, argv + argc);
    const FontRules rules = house ? FontRules::house : FontRules::program;
    std::u32string characters = default_characters();
    std::string error;
    size_t bad = 0;
    if (chars_given && !characters_in(chars, characters, bad)) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned char>(chars[bad]));
        return usage_error(NAME, USAGE, "--chars is not UTF-8: byte " + std::to_string(bad + 1) + " is " + byte + "h");
    }
    if (chars_given && characters.empty()) return usage_error(NAME, USAGE, "--chars gives no character to render");
    if (mode == 'c' && files.size() == 2) {
        std::vector<uint8_t> table;
        std::string text;
        if (same_file(files[0], files[1]))
            return failure(NAME, files[1] + ": is the input; we never write over an input");
        if (!read_file(files[0], text, error, MAX_TEXT_BYTES)) return failure(NAME, error);
        if (Diagnostics problems = compile_font(text, files[0], table, rules); !problems.ok()) {
            return failure(NAME, problems);
        }
        if (!write_file_atomically(files[1], table, error)) return failure(NAME, error);
        return 0;
    }
    if (mode == 'F' && files.empty()) {
        if (!chars_given || output.empty()) return usage_error(NAME, USAGE, "--from needs --chars and -o");
        if (same_file(from, output)) return failure(NAME, output + ": is the input; we never write over an input");
        if (!can_write(output, error)) return failure(NAME, error);
        std::string bytes;
        GlyphSet font;
        std::vector<Diagnostic> notes;
        if (!read_file(from, bytes, error, MAX_FONT_BYTES, "a font")) return failure(NAME, error);
        if (!is_outline_font_file(bytes)) return failure(NAME, from + ": not a TrueType or OpenType font");
        if (Diagnostics problems = render_outline_font(bytes, from, characters, font, notes); !problems.ok()) {
            return failure(NAME, problems);
        }
        print_notes(notes);
        std::string missing;
        for (char32_t c : characters)
            if (font.find(c) == nullptr) missing += utf8_of(c);
        if (!missing.empty()) std::printf("  note: the font has no glyph for %s\n", missing.c_str());
        const std::string art =
            character_art(font, "Rendered from " + from + " by brimshow font --from; edit as you like.");
        if (!write_file_atomically(output, std::vector<uint8_t>(art.begin(), art.end()), error)) {
            return failure(NAME, error);
        }
        return 0;
    }
    if (mode == 's' && (files.size() == 1 || files.size() == 2)) {
        if (!can_write(files[0], error)) return failure(NAME, error);
        GlyphSet font;
        if (files.size() == 2) {
            if (same_file(files[0], files[1])) {
                return failure(NAME, files[0] + ": is the font; the sheet goes first, then the font to draw");
            }
            if (!load_font(files[1], characters, font, error, rules)) return failure(NAME, error);
        } else {
            font = builder::house_characters();
        }
        // A sheet replaces only a picture: a font source given by mistake where the
        // sheet goes is left alone.
        std::string existing;
        if (read_file_start(files[0], 8, existing) && !existing.empty() && !is_png(existing)) {
            return failure(NAME, files[0] + ": exists and is not a PNG picture; the sheet would replace it");
        }
        IndexedImage sheet;
        render_font_sheet(font, sheet);
        // A sheet is for reading back as a font too; a taller one would not be.
        if (sheet.height > MAX_PICTURE_SIDE) {
            return failure(NAME, files[0] + ": a sheet of " + std::to_string(font.glyphs.size()) + " glyphs is " +
                                     std::to_string(sheet.height) + " pixels tall, and make --font reads one of " +
                                     std::to_string(MAX_PICTURE_SIDE) + " at most; draw fewer characters (--chars)");
        }
        if (Diagnostics problems = write_indexed_png(files[0], sheet); !problems.ok()) return failure(NAME, problems);
        return 0;
    }
    // What is wrong, for each way of calling.
    const std::string given = std::to_string(files.size()) + (files.size() == 1 ? " file is" : " files are");
    switch (mode) {
        case 'c': return usage_error(NAME, USAGE, "--compile takes IN.txt and OUT.bin, and " + given + " given");
        case 's':
            return usage_error(NAME, USAGE, "--sheet takes OUT.png and at most one FONT, and " + given + " given");
        case 'F': return usage_error(NAME, USAGE, "--from writes to -o and takes no other file: '" + files[0] + "'");
        default: return usage_error(NAME, USAGE, "give --compile, --sheet or --from");
    }
}

}  // namespace brimshow
