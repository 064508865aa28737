// brimshow font: compiles the scroller's ASCII-art font, draws a sheet of any font, or
// renders an outline font as art (formats/font_compiler.h, font_sheet.h, outline_font.h).
#include <cstdio>
#include <string>
#include <vector>

#include "host/builder/make.h"
#include "host/cli/commands.h"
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

constexpr const char* NAME = "font";

// The characters of `text`, each once, without white space; false at a byte that is
// not UTF-8, with its place in `bad`.
bool characters_in(const std::string& text, std::u32string& characters, size_t& bad) {
    // Clearing first lets the caller pass in its default set and have it replaced. After a false
    // return the set holds just the characters before the bad byte.
    characters.clear();
    size_t pos = 0;
    // The loop header has no step of its own: next_code_point moves pos past the character it
    // read.
    for (char32_t c = 0; pos < text.size();) {
        if (!next_code_point(text, pos, c)) {
            bad = pos;
            return false;
        }
        // The comparison drops the space and the control codes below it, tabs and line breaks
        // included. The order of first appearance is kept, so "AB BA" gives "AB".
        if (c > U' ' && characters.find(c) == std::u32string::npos) characters += c;
    }
    return true;
}

// The set used when --chars is absent: 94 printable ASCII characters, the 64 Cyrillic letters from
// А to я, and 14 more. Ё and ё are among those 14 because their code points lie outside the range
// from А to я.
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

struct FontOptions {
    char mode = 0;  // 'c' compile, 's' sheet, 'F' from
    bool house = false, chars_given = false;
    std::string from, chars, output;
};

bool one_mode(FontOptions& o, char mode, std::string& error) {
    if (o.mode != 0) {
        error = "--compile, --sheet and --from go one at a time";
        return false;
    }
    o.mode = mode;
    return true;
}

const Command<FontOptions>& font_command() {
    static const Command<FontOptions> command{
        "font",
        "compile the ASCII-art font, draw a sheet of any font, or render one as art",
        {"--compile [--house] IN.txt OUT.bin", "--sheet OUT.png [FONT] [--chars TEXT]",
         "--from FONT.ttf|.otf|.woff|.woff2 --chars TEXT -o OUT.txt"},
        "The tools for a show's fonts. A font is ASCII art (a 24 x 24 grid of \"#\" and \".\" for each "
        "character, \"width N\" for one of its own width), a sheet (a PNG drawn from a sheet this command "
        "writes), or a TrueType, OpenType or WOFF file, which make renders itself. --sheet shows any of them as "
        "a show draws it; --from turns a rendered font into art, to draw on; --compile builds the house font's "
        "glyph table, as the build does.",
        {{{"compile", 0, nullptr,
           "check the font drawn in IN.txt (113 glyphs for the codes 30h to A0h) and write its 8,136-byte glyph "
           "table; with --house, our own show's style too (margins, centring, letters drawn alike where they should "
           "be)",
           nullptr},
          [](FontOptions& o, const char*, std::string& error) { return one_mode(o, 'c', error); }},
         {{"house", 0, nullptr, "with --compile: check our own show's style as well", nullptr},
          set_flag<&FontOptions::house>},
         {{"sheet", 0, nullptr,
           "draw a proof sheet of a font: ASCII art, a sheet, or a TrueType or OpenType font rendered for --chars "
           "(default: printable ASCII and Cyrillic); without FONT the house font of brimshow make. Draw on the "
           "sheet in any paint program and give it to make --font as it is",
           nullptr},
          [](FontOptions& o, const char*, std::string& error) { return one_mode(o, 's', error); }},
         {{"from", 0, "FONT",
           "render the characters of --chars from a TrueType or OpenType font as 24 x 24 glyphs and write them as "
           "ASCII art, to edit by hand",
           nullptr},
          [](FontOptions& o, const char* value, std::string& error) {
              o.from = value;
              return one_mode(o, 'F', error);
          }},
         {{"chars", 0, "TEXT", "the characters to render", nullptr},
          [](FontOptions& o, const char* value, std::string&) {
              o.chars = value;
              o.chars_given = true;
              return true;
          }},
         {{"output", 'o', "OUT.txt", "the art file to write", nullptr}, set_text<&FontOptions::output>}},
        "The house font has capitals only: a small letter is shown as its capital."};
    return command;
}

}  // namespace

CommandText font_text() { return font_command().text(); }

int command_font(int argc, char** argv) {
    FontOptions options;
    Words words;
    if (const int done = read_options(font_command(), argc, argv, options, words); done >= 0) return done;
    const std::string usage = help_text(font_text());
    const int mode = options.mode;
    const bool house = options.house, chars_given = options.chars_given;
    const std::string &from = options.from, &chars = options.chars, &output = options.output;
    const std::vector<std::string>& files = words.operands;
    const FontRules rules = house ? FontRules::house : FontRules::program;
    std::u32string characters = default_characters();
    std::string error;
    size_t bad = 0;
    if (chars_given && !characters_in(chars, characters, bad)) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned char>(chars[bad]));
        return usage_error(NAME, usage, "--chars is not UTF-8: byte " + std::to_string(bad + 1) + " is " + byte + "h");
    }
    if (chars_given && characters.empty()) return usage_error(NAME, usage, "--chars gives no character to render");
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
        if (!chars_given || output.empty()) return usage_error(NAME, usage, "--from needs --chars and -o");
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
        case 'c': return usage_error(NAME, usage, "--compile takes IN.txt and OUT.bin, and " + given + " given");
        case 's':
            return usage_error(NAME, usage, "--sheet takes OUT.png and at most one FONT, and " + given + " given");
        case 'F': return usage_error(NAME, usage, "--from writes to -o and takes no other file: '" + files[0] + "'");
        default: return usage_error(NAME, usage, "give --compile, --sheet or --from");
    }
}

}  // namespace brimshow
