// brimshow web: one HTML page that plays a show offline, through web/web_page.h.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "host/builder/builder.h"
#include "host/builder/pieces.h"
#include "host/cli/commands.h"
#include "host/cli/machine_option.h"
#include "host/cli/options.h"
#include "host/common/com_file.h"
#include "host/common/dos_names.h"
#include "host/common/dos_tail.h"
#include "host/common/files.h"
#include "host/common/machines.h"
#include "host/web/web_page.h"
#include "show/contract.h"

namespace {

struct WebOptions {
    std::string output;
    brimshow::MachineChoice machine{brimshow::DEFAULT_MACHINE.mips, "", true};
};

const brimshow::Command<WebOptions>& web_command() {
    using namespace brimshow;
    static const Command<WebOptions> command{
        "web",
        "write one HTML page that plays a show offline in a browser",
        {"SHOW.COM [-o FILE.html] [--machine NAME | --mips N] [-- ARGUMENT...]"},
        "Writes one self-contained HTML page that plays the show in a browser with no network: the page, the "
        "program and the DOSBox WebAssembly build of the npm package emulators (which brimshow carries inside "
        "itself) in one file, about 2 MB, that plays when opened from disk or put on any static host. The page "
        "starts the show at once as a machine of the era would show it, scales it to the window (in whole pixels "
        "where it has room; smaller, every column of the closing screen's letters kept), passes the keyboard (hold "
        "Esc, or press \"end the show\", to end it: a click or a tap does not), fills the screen on request, and "
        "offers the machines, the speeds -t1 to -t8 and \"play again\"; for a show with music, a \"sound on\" "
        "button (a browser starts sound only after a press). The arguments after \"--\" go to the program (printable "
        "ASCII, " +
            std::to_string(DOS_TAIL_MAX_BYTES) +
            " bytes at most with the page's -tX, as DOS takes them); a -tX among them is the first speed, else the "
            "one stored in the show.",
        {{{nullptr, 'o', "FILE.html", "the page (SHOW.html in the current folder)", nullptr},
          set_text<&WebOptions::output>},
         {{"machine", 0, "NAME", "the machine the page starts as:" + machines_help(), nullptr},
          set_machine_name<&WebOptions::machine>},
         {{"mips", 0, "N", "or a speed of N million instructions a second, 0.1 at the least (DOSBox's slowest)",
           nullptr},
          set_machine_mips<&WebOptions::machine>}},
        "Exit code 0 done, 1 failed, 2 wrong usage.",
        Operands::AFTER_DASHES};
    return command;
}

int wrong_usage(const std::string& message) {
    return brimshow::usage_error("web", brimshow::help_text(web_command().text()), message);
}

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

brimshow::CommandText brimshow::web_text() { return web_command().text(); }

int brimshow::command_web(int argc, char** argv) {
    WebOptions options;
    Words words;
    if (const int done = read_options(web_command(), argc, argv, options, words); done >= 0) return done;
    if (words.operands.size() > 1) {
        return wrong_usage("one show at a time: '" + words.operands[0] + "' and '" + words.operands[1] + "'");
    }
    const std::string input = words.operands.empty() ? "" : words.operands[0];
    std::string output = options.output, error;
    const std::vector<std::string>& program_arguments = words.program;
    // The page offers the speed itself: a -tX among the arguments picks the first one
    // and leaves the tail, and the rest goes to the program as given, as data; DOS
    // still takes no more than a PSP holds, -tX included.
    const std::string tail = dos_tail(program_arguments);
    WebShow show;
    for (const std::string& a : program_arguments) {
        const bool speed =
            a.size() == 3 && (a[0] == '-') && (a[1] == 't' || a[1] == 'T') && builder::is_offered_speed(a[2] - '0');
        if (!speed) show.tail += " " + a;
    }
    if (!check_page_tail(show.tail, error)) return wrong_usage(error);
    if (input.empty()) return wrong_usage("no show given");
    if (!check_com_name(input, error)) return wrong_usage(error);
    const std::string name = base_name(input);
    if (output.empty()) output = name.substr(0, name.size() - 4) + ".html";
    if (!has_html_extension(output)) return wrong_usage(output + ": a page is written as .html or .htm");
    if (!web_built()) {
        return failure("web",
                       "this brimshow was built without the page's DOS engine (the npm packages were not installed "
                       "when the build was configured); run scripts/install-dependencies, then configure and build "
                       "again");
    }

    if (same_file(input, output)) {
        std::fprintf(stderr, "brimshow web: %s: is the show itself; we never write over an input\n", output.c_str());
        return 1;
    }
    if (!read_show_file(input, show.program, error)) {
        std::fprintf(stderr, "brimshow web: %s\n", error.c_str());
        return 1;
    }
    show.title = name;
    show.dos_name = dos_file_name(name);
    show.speed = builder::speed_of_run(show.program, tail);
    show.mips = options.machine.mips;
    builder::ShowMusic music;
    show.sound = builder::read_show_music(show.program, music);
    const std::string page = make_web_page(show);
    if (!write_file_atomically(output, std::vector<uint8_t>(page.begin(), page.end()), error)) {
        std::fprintf(stderr, "brimshow web: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %zu bytes, plays %s offline%s\n", output.c_str(), page.size(), name.c_str(),
                show.sound ? ", its music once the page's sound button is pressed" : "");
    if (const DosDevice* device = dos_device_of(name)) {
        std::printf("  note: DOS takes %s for %s, whatever follows the dot, so the page hands it the show as %s\n",
                    device->name, device->what, show.dos_name.c_str());
    }
    return 0;
}
