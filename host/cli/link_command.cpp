// brimshow link: lays down a .COM from the fixed image and four compiled assets. The
// build makes BRIMSHOW.COM this way from what `picture`, `font` and `text` compile.
#include <cstdio>
#include <string>
#include <vector>

#include "host/builder/builder.h"
#include "host/cli/commands.h"
#include "host/cli/options.h"
#include "host/common/files.h"

namespace brimshow {

namespace {

const char USAGE[] =
    "usage: brimshow link --picture P.pcx --font F.bin --text T.bin --closing C.bin\n"
    "                     [--notice TEXT] [--speed X] -o SHOW.COM\n"
    "\n"
    "Lays down a show from parts already compiled: a PCX picture (brimshow picture),\n"
    "a glyph table (brimshow font --compile), a scroll text and a closing text\n"
    "(brimshow text). Each part is checked against what the program relies on, and\n"
    "all of them must fit in the one 64 KB segment. For a show from your own picture\n"
    "and text, brimshow make does everything in one step.\n"
    "  --notice TEXT  the notice line in the image's header, 44 printable ASCII\n"
    "                 characters at most\n"
    "  --speed X      pixels a frame without -tX: 1, 2, 3, 4, 6 or 8 (default 1)\n";

}  // namespace

int command_link(int argc, char** argv) {
    static const option OPTIONS[] = {{"picture", required_argument, nullptr, 'p'},
                                     {"font", required_argument, nullptr, 'f'},
                                     {"text", required_argument, nullptr, 't'},
                                     {"closing", required_argument, nullptr, 'c'},
                                     {"notice", required_argument, nullptr, 'n'},
                                     {"speed", required_argument, nullptr, 's'},
                                     {"output", required_argument, nullptr, 'o'},
                                     {"help", no_argument, nullptr, 'h'},
                                     {nullptr, 0, nullptr, 0}};
    std::string picture, font, text, closing, output;
    builder::ShowParts parts;
    parts.notice = builder::DEFAULT_NOTICE;
    start_options();
    for (int code; (code = getopt_long(argc, argv, ":o:h", OPTIONS, nullptr)) != -1;) {
        long speed = 0;
        switch (code) {
            case 'p': picture = optarg; break;
            case 'f': font = optarg; break;
            case 't': text = optarg; break;
            case 'c': closing = optarg; break;
            case 'n': parts.notice = optarg; break;
            case 'o': output = optarg; break;
            case 's':
                if (!parse_number(optarg, 1, 8, speed) || !builder::is_offered_speed(static_cast<int>(speed))) {
                    return usage_error("link", USAGE, std::string("--speed takes 1, 2, 3, 4, 6 or 8, not ") + optarg);
                }
                parts.scroll_step = static_cast<uint8_t>(speed);
                break;
            case 'h': std::fputs(USAGE, stdout); return 0;
            default: return usage_error("link", USAGE, option_problem(argv, code));
        }
    }
    if (optind != argc) return usage_error("link", USAGE, std::string("unexpected argument ") + argv[optind]);
    if (picture.empty() || font.empty() || text.empty() || closing.empty() || output.empty()) {
        return usage_error("link", USAGE, "--picture, --font, --text, --closing and -o are all needed");
    }
    std::string error;
    const std::pair<const std::string*, std::vector<uint8_t>*> inputs[] = {
        {&picture, &parts.picture}, {&font, &parts.font}, {&text, &parts.text}, {&closing, &parts.closing}};
    for (const auto& [path, bytes] : inputs) {
        if (same_file(*path, output))
            return failure("link", output + ": is the input " + *path + "; we never write over an input");
        std::string contents;
        // No part of a show can be larger than its 64 KB segment.
        if (!read_file(*path, contents, error, 0x10000)) return failure("link", error);
        bytes->assign(contents.begin(), contents.end());
    }
    // A part that is wrong is told by the file it came from, since what the builder
    // says of a part names no file; what is left (that the parts together fit)
    // concerns the show.
    const auto refuse = [](Diagnostics problems, const std::string& name) {
        for (Diagnostic& problem : problems.list) problem.file = name;
        return failure("link", problems);
    };
    using builder::Part;
    const std::pair<Part, const std::string*> sources[] = {
        {Part::font, &font}, {Part::picture, &picture}, {Part::text, &text}, {Part::closing, &closing}};
    for (const auto& [part, path] : sources) {
        if (Diagnostics problems = builder::check_part(parts, part); !problems.ok()) return refuse(problems, *path);
    }
    if (Diagnostics problems = builder::check_part(parts, Part::notice); !problems.ok()) {
        return refuse(problems, "--notice");
    }
    std::vector<uint8_t> com;
    builder::ShowLayout layout;
    if (Diagnostics problems = builder::build_show(parts, com, layout); !problems.ok()) return refuse(problems, output);
    if (!write_file_atomically(output, com, error)) return failure("link", error);
    std::printf("%s: %zu bytes; %ld bytes of the segment left\n", output.c_str(), com.size(), layout.headroom);
    return 0;
}

}  // namespace brimshow
