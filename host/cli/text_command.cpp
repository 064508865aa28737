// brimshow text: the scroll text or the closing screen from its UTF-8 source as the
// bytes the show embeds (formats/scroll_text.h, formats/closing_screen.h).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/cli/commands.h"
#include "host/common/files.h"
#include "host/formats/closing_screen.h"
#include "host/formats/scroll_text.h"

namespace brimshow {

namespace {

struct TextOptions {
    char mode = 0;  // 's' scroll, 'c' closing
};

bool one_mode(TextOptions& o, char mode, std::string& error) {
    if (o.mode != 0) {
        error = "--scroll and --closing go one at a time";
        return false;
    }
    o.mode = mode;
    return true;
}

const Command<TextOptions>& text_command() {
    static const Command<TextOptions> command{
        "text",
        "encode the scroll text or the closing screen",
        {"--scroll IN.txt OUT.bin", "--closing TEMPLATE.txt PIECES.txt OUT.bin"},
        "",
        {{{"scroll", 0, nullptr,
           "encodes a scroll text in our own format (UTF-8, \"#\" comments, \"@blank N\") into scroller code "
           "ending in \"$\"",
           nullptr},
          [](TextOptions& o, const char*, std::string& error) { return one_mode(o, 's', error); }},
         {{"closing", 0, nullptr,
           "fills our closing-screen template with its pieces and encodes it into code page 866 ending in \"$\"",
           nullptr},
          [](TextOptions& o, const char*, std::string& error) { return one_mode(o, 'c', error); }}},
        ""};
    return command;
}

constexpr const char* NAME = "text";

}  // namespace

CommandText text_text() { return text_command().text(); }

int command_text(int argc, char** argv) {
    TextOptions options;
    Words words;
    if (const int done = read_options(text_command(), argc, argv, options, words); done >= 0) return done;
    const int mode = options.mode;
    const std::vector<std::string>& files = words.operands;
    if (mode == 0 || files.size() != (mode == 's' ? 2u : 3u)) return usage_error(NAME, help_text(text_text()), "");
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
