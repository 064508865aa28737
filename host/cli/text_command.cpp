// brimshow text: the scroll text or the closing screen from its UTF-8 source as the
// bytes the show embeds (formats/scroll_text.h, formats/closing_screen.h); or a
// person's scroll text checked as make reads it, its codes listed.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/builder/make.h"
#include "host/cli/commands.h"
#include "host/common/files.h"
#include "host/formats/closing_screen.h"
#include "host/formats/scroll_text.h"

namespace brimshow {

namespace {

struct TextOptions {
    char mode = 0;  // 's' scroll, 'c' closing, 'k' check
};

bool one_mode(TextOptions& o, char mode, std::string& error) {
    if (o.mode != 0) {
        error = "--scroll, --closing and --check go one at a time";
        return false;
    }
    o.mode = mode;
    return true;
}

const Command<TextOptions>& text_command() {
    static const Command<TextOptions> command{
        "text",
        "encode the scroll text or the closing screen",
        {"--scroll IN.txt OUT.bin", "--closing TEMPLATE.txt PIECES.txt OUT.bin", "--check TEXT.txt"},
        "The tools for a show's texts. --check reads a text for a show as make reads it and says where its "
        "problems are, or lists the codes in braces it holds; --scroll and --closing encode our own show's "
        "scroll text and closing screen, as the build does.",
        {{{"scroll", 0, nullptr,
           "encodes a scroll text in our own format (UTF-8, \"#\" comments, \"@blank N\") into scroller code "
           "ending in \"$\"",
           nullptr},
          [](TextOptions& o, const char*, std::string& error) { return one_mode(o, 's', error); }},
         {{"closing", 0, nullptr,
           "fills our closing-screen template with its pieces and encodes it into code page 866 ending in \"$\"",
           nullptr},
          [](TextOptions& o, const char*, std::string& error) { return one_mode(o, 'c', error); }},
         {{"check", 0, nullptr,
           "reads a show's text as make --text reads it, with the house font, and says what is wrong and where (a "
           "character the font lacks, a code in braces we do not know or written wrong), or lists its codes",
           nullptr},
          [](TextOptions& o, const char*, std::string& error) { return one_mode(o, 'k', error); }}},
        ""};
    return command;
}

constexpr const char* NAME = "text";

// The text's problems, as make would give them; or its characters and codes, each at
// its line and column.
int check_text(const std::string& file) {
    std::string source, error;
    if (!read_file(file, source, error, MAX_TEXT_BYTES)) return failure(NAME, error);
    ShowText shown;
    if (Diagnostics problems = encode_plain_scroll_text(source, file, builder::house_characters(), {}, shown);
        !problems.ok()) {
        return failure(NAME, problems);
    }
    if (Diagnostics problems = builder::check_text_codes(file, shown.codes, shown.shown); !problems.ok()) {
        return failure(NAME, problems);
    }
    if (!shown.notes.empty()) std::fputs((diagnostics_text(shown.notes) + "\n").c_str(), stdout);
    std::printf("%s: scrolls as make reads it, with %zu %s\n", file.c_str(), shown.codes.size(),
                shown.codes.size() == 1 ? "code" : "codes");
    for (const TextCode& code : shown.codes) {
        std::printf("  %d:%d  %s\n", code.line, code.column, code_text(code).c_str());
    }
    return 0;
}

}  // namespace

CommandText text_text() { return text_command().text(); }

int command_text(int argc, char** argv) {
    TextOptions options;
    Words words;
    if (const int done = read_options(text_command(), argc, argv, options, words); done >= 0) return done;
    const int mode = options.mode;
    const std::vector<std::string>& files = words.operands;
    const size_t operands = mode == 'k' ? 1 : mode == 's' ? 2 : 3;
    if (mode == 0) return usage_error(NAME, help_text(text_text()), "give --scroll, --closing or --check");
    if (files.size() != operands) {
        const char* takes = mode == 'k'   ? "--check takes TEXT.txt"
                            : mode == 's' ? "--scroll takes IN.txt and OUT.bin"
                                          : "--closing takes TEMPLATE.txt, "
                                            "PIECES.txt and OUT.bin";
        return usage_error(NAME, help_text(text_text()),
                           std::string(takes) + ", and " + std::to_string(files.size()) +
                               (files.size() == 1 ? " file is given" : " files are given"));
    }
    if (mode == 'k') return check_text(files[0]);
    const std::string& output = files.back();
    for (size_t i = 0; i + 1 < files.size(); ++i) {
        if (same_file(files[i], output)) return failure(NAME, output + ": is the input; we never write over an input");
    }
    std::vector<uint8_t> bytes;
    std::string error, first, second;
    if (!read_file(files[0], first, error, MAX_TEXT_BYTES)) return failure(NAME, error);
    if (mode == 's') {
        if (Diagnostics problems = encode_scroll_text(first, files[0], bytes); !problems.ok()) {
            return failure(NAME, problems);
        }
    } else {
        if (!read_file(files[1], second, error, MAX_TEXT_BYTES)) return failure(NAME, error);
        if (Diagnostics problems = encode_closing_text(first, files[0], second, files[1], bytes); !problems.ok()) {
            return failure(NAME, problems);
        }
    }
    if (!write_file_atomically(output, bytes, error)) return failure(NAME, error);
    return 0;
}

}  // namespace brimshow
