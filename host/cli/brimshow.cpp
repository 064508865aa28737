// brimshow: the show's tools on Linux, one command with subcommands (commands.h).
#include <cstdio>
#include <cstring>

#include "host/cli/commands.h"
#include "host/common/temporaries.h"
#include "host/formats/text_lines.h"

namespace {

using namespace brimshow;

int usage(FILE* out) {
    std::fputs(help_text(brimshow_text()).c_str(), out);
    return out == stdout ? 0 : 2;
}

// As GNU's tools say it: the version on the first line, then the licence.
int version() {
    std::printf(
        "brimshow %s\n"
        "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
        "This is free software: you are free to change and redistribute it.\n"
        "There is NO WARRANTY, to the extent permitted by law.\n",
        brimshow_version());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Whatever a command is writing when Ctrl-C comes, its temporaries go.
    handle_stop_signals();
    if (argc < 2) return usage(stderr);
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) return usage(stdout);
    if (!std::strcmp(argv[1], "--version")) return version();
    for (const Subcommand& s : subcommands()) {
        if (s.text().name == argv[1]) return s.run(argc - 1, argv + 1);
    }
    std::fprintf(stderr, "brimshow: unknown command '%s'\n", printable(argv[1]).c_str());
    return usage(stderr);
}
