// Writes the manual pages of brimshow and of each of its commands into a folder, from
// the tables their --help comes from (options.h), so that the two can never differ:
//   manual_pages FOLDER
// gives FOLDER/brimshow.1 and FOLDER/brimshow-COMMAND.1 for each command.
#include <cstdio>
#include <string>
#include <vector>

#include "host/cli/commands.h"
#include "host/common/files.h"

int main(int argc, char** argv) {
    using namespace brimshow;
    if (argc != 2) {
        std::fputs("usage: manual_pages FOLDER\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    std::string see_also;
    for (const Subcommand& s : subcommands())
        see_also += (see_also.empty() ? "" : ", ") + ("brimshow-" + s.text().name) + "(1)";
    std::vector<std::pair<std::string, std::string>> pages = {
        {"brimshow", manual_page(brimshow_text(), brimshow_version(), see_also)}};
    for (const Subcommand& s : subcommands()) {
        const CommandText text = s.text();
        pages.push_back({"brimshow-" + text.name, manual_page(text, brimshow_version(), "brimshow(1)")});
    }
    for (const auto& [name, page] : pages) {
        std::string error;
        if (!write_file_atomically(folder + "/" + name + ".1", std::vector<uint8_t>(page.begin(), page.end()), error)) {
            std::fprintf(stderr, "manual_pages: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}
