// brimshow web: one HTML page that plays a show offline, through web/web_page.h.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "host/builder/builder.h"
#include "host/cli/commands.h"
#include "host/cli/machine_option.h"
#include "host/cli/options.h"
#include "host/common/com_file.h"
#include "host/common/dos_names.h"
#include "host/common/dos_tail.h"
#include "host/common/files.h"
#include "host/common/machines.h"
#include "host/web/web_page.h"

namespace {

const char USAGE_HEAD[] =
    "usage: brimshow web SHOW.COM [-o FILE.html] [--machine NAME | --mips N] [-- ARGUMENT...]\n"
    "\n"
    "Writes one self-contained HTML page that plays the show in a browser with no\n"
    "network: the page, the program and the DOSBox WebAssembly build of the npm\n"
    "package emulators (which brimshow carries inside itself) in one file, about\n"
    "2 MB, that plays when opened from disk or put on any static host. The page\n"
    "starts the show at once as a machine of the era would show it, scales it to the\n"
    "window, passes the keyboard (hold Esc, or tap the screen, to end the show), and\n"
    "offers the machines, the speeds -t1 to -t8 and \"play again\".\n"
    "The arguments after \"--\" go to the program (printable ASCII, 126 bytes at\n"
    "most, as DOS takes them); a -tX among them is the first speed, else the one\n"
    "stored in the show.\n"
    "\n"
    "options:\n"
    "  -o FILE.html       the page (SHOW.html in the current folder)\n"
    "  --machine NAME     the machine the page starts as:\n";
const char USAGE_TAIL[] =
    "  --mips N           or a speed of N million instructions a second, 0.1 at the\n"
    "                     least (DOSBox's slowest)\n"
    "  -h, --help         this help\n"
    "\n"
    "Exit code 0 done, 1 failed, 2 wrong usage.\n";

std::string usage() { return USAGE_HEAD + brimshow::machines_help() + USAGE_TAIL; }

int wrong_usage(const std::string& message) { return brimshow::usage_error("web", usage().c_str(), message); }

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
    static const option OPTIONS[] = {{"machine", required_argument, nullptr, 'm'},
                                     {"mips", required_argument, nullptr, 'n'},
                                     {"help", no_argument, nullptr, 'h'},
                                     {nullptr, 0, nullptr, 0}};
    double mips = DEFAULT_MACHINE.mips;
    std::string error, speed_given;
    brimshow::start_options();
    for (int code; (code = getopt_long(options_end, argv, ":o:h", OPTIONS, nullptr)) != -1;) {
        if (code == 'h') {
            std::fputs(usage().c_str(), stdout);
            return 0;
        }
        if (code == 'm' || code == 'n') {
            const std::string option = code == 'm' ? "--machine" : "--mips";
            if (!machine_speed(option, optarg, mips, error) ||
                !check_dosbox_speed(option, optarg, mips, speed_given, error)) {
                return wrong_usage(error);
            }
            continue;
        }
        if (code != 'o') return wrong_usage(brimshow::option_problem(argv, code));
        output = optarg;
    }
    for (int i = optind; i < options_end; ++i) {
        if (!input.empty()) return wrong_usage("one show at a time: '" + input + "' and '" + argv[i] + "'");
        input = argv[i];
    }
    // The page passes the tail to its engine as data; DOS still takes no more than this.
    const std::string tail = dos_tail(program_arguments);
    if (!check_dos_tail(tail, error)) return wrong_usage(error);
    if (input.empty()) return wrong_usage("no show given");
    if (!has_com_extension(input))
        return wrong_usage(input + ": not a DOS .COM program (the name must end in .COM, after a name)");
    const std::string name = base_name(input);
    if (output.empty()) output = name.substr(0, name.size() - 4) + ".html";
    if (!has_html_extension(output)) return wrong_usage(output + ": a page is written as .html or .htm");

    if (same_file(input, output)) {
        std::fprintf(stderr, "brimshow web: %s: is the show itself; we never write over an input\n", output.c_str());
        return 1;
    }
    WebShow show;
    if (!read_show_file(input, show.program, error)) {
        std::fprintf(stderr, "brimshow web: %s\n", error.c_str());
        return 1;
    }
    show.title = name;
    show.dos_name = dos_file_name(name);
    // The page offers the speed itself: a -tX among the arguments picks the first one
    // and leaves the tail, and the rest goes to the program as given.
    show.speed = builder::speed_of_run(show.program, tail);
    for (const std::string& a : program_arguments) {
        const bool speed =
            a.size() == 3 && (a[0] == '-') && (a[1] == 't' || a[1] == 'T') && builder::is_offered_speed(a[2] - '0');
        if (!speed) show.tail += " " + a;
    }
    show.mips = mips;
    const std::string page = make_web_page(show);
    if (!write_file_atomically(output, std::vector<uint8_t>(page.begin(), page.end()), error)) {
        std::fprintf(stderr, "brimshow web: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %zu bytes, plays %s offline\n", output.c_str(), page.size(), name.c_str());
    if (const DosDevice* device = dos_device_of(name)) {
        std::printf("  note: DOS takes %s for %s, whatever follows the dot, so the page hands it the show as %s\n",
                    device->name, device->what, show.dos_name.c_str());
    }
    return 0;
}
