#include "host/cli/text_command.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/cli/options.h"
#include "host/common/files.h"
#include "host/formats/closing_screen.h"
#include "host/formats/scroll_text.h"

namespace brimshow {

namespace {

const char USAGE[] =
    "usage: brimshow text --scroll IN.txt OUT.bin\n"
    "       brimshow text --closing TEMPLATE.txt PIECES.txt OUT.bin\n"
    "  --scroll   encodes a scroll text in our own format (UTF-8, \"#\" comments,\n"
    "             \"@blank N\") into scroller code ending in \"$\"\n"
    "  --closing  fills our closing-screen template with its pieces and encodes it\n"
    "             into code page 866 ending in \"$\"\n";

constexpr const char* NAME = "text";

}  // namespace

int command_text(int argc, char** argv) {
    static const option OPTIONS[] = {{"scroll", no_argument, nullptr, 's'},
                                     {"closing", no_argument, nullptr, 'c'},
                                     {"help", no_argument, nullptr, 'h'},
                                     {nullptr, 0, nullptr, 0}};
    int mode = 0;
    start_options();
    for (int code; (code = getopt_long(argc, argv, ":h", OPTIONS, nullptr)) != -1;) {
        switch (code) {
            case 's':
            case 'c':
                if (mode != 0) return usage_error(NAME, USAGE, "--scroll and --closing go one at a time");
                mode = code;
                break;
            case 'h': std::fputs(USAGE, stdout); return 0;
            default: return usage_error(NAME, USAGE, option_problem(argv, code));
        }
    }
    const std::vector<std::string> files(argv + optind, argv + argc);
    if (mode == 0 || files.size() != (mode == 's' ? 2u : 3u)) return usage_error(NAME, USAGE, "");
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
