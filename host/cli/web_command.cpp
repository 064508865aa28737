// brimshow web: one HTML page that plays a show offline, through web/web_page.h.
#include <cctype>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/cli/commands.h"
#include "host/cli/options.h"
#include "host/common/com_file.h"
#include "host/common/dos_tail.h"
#include "host/common/files.h"
#include "host/web/web_page.h"

namespace {

const char USAGE[] =
    "usage: brimshow web SHOW.COM [-o FILE.html] [-- ARGUMENT...]\n"
    "\n"
    "Writes one self-contained HTML page that plays the show in a browser with no\n"
    "network: the page, the program and the DOSBox WebAssembly build of the npm\n"
    "package emulators (which brimshow carries inside itself) in one file, about\n"
    "2 MB, that plays when opened from disk or put on any static host. The page\n"
    "starts the show at once, scales it in whole steps, passes the keyboard (hold\n"
    "Esc to end the show), and offers the speeds -t1 to -t8 and \"play again\".\n"
    "The arguments after \"--\" go to the program; a -tX among them is the first speed.\n"
    "\n"
    "options:\n"
    "  -o FILE.html     the page (SHOW.html in the current folder)\n"
    "  -h, --help       this help\n"
    "\n"
    "Exit code 0 done, 1 failed, 2 wrong usage.\n";

int wrong_usage(const std::string& message) { return brimshow::usage_error("web", USAGE, message); }

std::string base_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool has_html_extension(const std::string& path) {
    std::string lower;
    for (char c : base_name(path)) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return (lower.size() > 5 && lower.ends_with(".html")) || (lower.size() > 4 && lower.ends_with(".htm"));
}

}  // namespace

int brimshow::command_web(int argc, char** argv) {
    std::string input, output;
    std::vector<std::string> program_arguments;
    // What follows "--" is the program's own command line; the options come before it.
    const int options_end = static_cast<int>(std::find(argv + 1, argv + argc, std::string("--")) - argv);
    if (options_end < argc) program_arguments.assign(argv + options_end + 1, argv + argc);
    static const option OPTIONS[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    brimshow::start_options();
    for (int code; (code = getopt_long(options_end, argv, ":o:h", OPTIONS, nullptr)) != -1;) {
        if (code == 'h') {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (code != 'o') return wrong_usage(brimshow::option_problem(argv, code));
        output = optarg;
    }
    for (int i = optind; i < options_end; ++i) {
        if (!input.empty()) return wrong_usage("one show at a time: '" + input + "' and '" + argv[i] + "'");
        input = argv[i];
    }
    if (input.empty()) return wrong_usage("no show given");
    if (!has_com_extension(input)) return wrong_usage(input + ": not a DOS .COM program (the name must end in .COM)");
    const std::string name = base_name(input);
    if (output.empty()) output = name.substr(0, name.size() - 4) + ".html";
    if (!has_html_extension(output)) return wrong_usage(output + ": a page is written as .html or .htm");

    if (same_file(input, output)) {
        std::fprintf(stderr, "brimshow web: %s: is the show itself; we never write over an input\n", output.c_str());
        return 1;
    }
    std::string error;
    if (!check_dos_tail(dos_tail(program_arguments), error)) return wrong_usage(error);
    WebShow show;
    if (!read_show_file(input, show.program, error)) {
        std::fprintf(stderr, "brimshow web: %s\n", error.c_str());
        return 1;
    }
    show.title = name;
    show.dos_name = dos_file_name(name);
    show.args = program_arguments;
    const std::string page = make_web_page(show);
    if (!write_file_atomically(output, std::vector<uint8_t>(page.begin(), page.end()), error)) {
        std::fprintf(stderr, "brimshow web: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %zu bytes, plays %s offline\n", output.c_str(), page.size(), name.c_str());
    return 0;
}
