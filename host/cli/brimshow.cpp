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
    if (argc < 2) {
        std::fputs("brimshow: no command given\n", stderr);
        return usage(stderr);
    }
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) return usage(stdout);
    if (!std::strcmp(argv[1], "--version")) return version();
    // "help COMMAND" is "COMMAND --help"; "help" alone, "--help".
    const bool help = !std::strcmp(argv[1], "help");
    if (help && argc == 2) return usage(stdout);
    if (help && argc > 3) {
        std::fputs("brimshow help: one command at a time\n", stderr);
        return usage(stderr);
    }
    const char* name = help ? argv[2] : argv[1];
    for (const Subcommand& s : subcommands()) {
        if (s.text().name != name) continue;
        if (!help) return s.run(argc - 1, argv + 1);
        char dashes[] = "--help";
        char* asked[] = {argv[2], dashes, nullptr};
        return s.run(2, asked);
    }
    if (name[0] == '-') {
        std::fprintf(stderr, "brimshow: unknown option '%s' (--version tells the version, --help the commands)\n",
                     printable(name).c_str());
    } else {
        std::fprintf(stderr, "brimshow: unknown command '%s'\n", printable(name).c_str());
    }
    return usage(stderr);
}
