// brimshow play: a show as a person would watch it. With a display and DOSBox, in
// DOSBox in a window; without, headless in our emulator, leaving a picture of the
// show while it scrolls and one of the closing screen.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/builder/builder.h"
#include "host/capture/screens.h"
#include "host/capture/show_probe.h"
#include "host/capture/text_png.h"
#include "host/cli/commands.h"
#include "host/cli/machine_option.h"
#include "host/cli/options.h"
#include "host/common/com_file.h"
#include "host/common/dos_names.h"
#include "host/common/dos_tail.h"
#include "host/common/files.h"
#include "host/common/machines.h"
#include "host/common/temporaries.h"
#include "host/emulator/emulator.h"
#include "host/formats/png_io.h"
#include "host/web/dos_session.h"
#include "host/web/dosbox_window.h"
#include "show/contract.h"

namespace brimshow {

namespace {

const char USAGE_HEAD[] =
    "usage: brimshow play [options] SHOW.COM [ARGS...]\n"
    "\n"
    "Plays a show. With a display and DOSBox installed it runs in DOSBox in a window,\n"
    "at the speed of the machine chosen (hold Esc to end it early); its closing screen\n"
    "stays up until you press a key. Otherwise, or with --headless, it runs in our\n"
    "emulator, at -t8 unless ARGS say otherwise, and saves a picture of the show while\n"
    "it scrolls and one of the closing screen into DIR (default: beside SHOW.COM), as\n"
    "NAME-show.png and NAME-closing.png. ARGS go to the program, e.g. -t4.\n"
    "\n"
    "options:\n"
    "  --machine NAME     the machine DOSBox stands for:\n";
const char USAGE_TAIL[] =
    "  --mips N           or a speed of N million instructions a second, 0.1 at the\n"
    "                     least (DOSBox's slowest)\n"
    "  --headless         in our emulator, whatever the display\n"
    "  --pictures DIR     where the headless run leaves its pictures\n"
    "  --drive DIR        the window's drive C: is DIR (a new or empty folder), kept\n"
    "                     afterwards, instead of a temporary folder\n"
    "  --then FILE.COM    the window runs FILE.COM once the closing screen has been\n"
    "                     left, before DOSBox closes (our tests save the screen so)\n"
    "  -h, --help         this help\n";

std::string usage() { return USAGE_HEAD + machines_help() + USAGE_TAIL; }

constexpr const char* NAME = "play";

bool on_path(const char* program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string folders = path;
    for (size_t start = 0; start <= folders.size();) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

int play_headless(const std::string& com_path, std::string tail, const std::string& pictures) {
    std::vector<uint8_t> com;
    std::string error;
    if (!read_com_file(com_path, com, error)) return failure(NAME, error);
    if (tail.empty()) tail = " -t8";  // nobody watches: the quickest speed will do
    const std::string base = std::filesystem::path(com_path).stem().string();
    const std::string show_png = pictures + "/" + base + "-show.png";
    const std::string closing_png = pictures + "/" + base + "-closing.png";
    for (const std::string& picture : {show_png, closing_png}) {
        if (same_file(picture, com_path))
            return failure(NAME, picture + ": is the show itself; we never write over it");
    }
    std::printf("No display: playing %s%s headless in our emulator.\n", com_path.c_str(), tail.c_str());
    std::fflush(stdout);

    // Ctrl-C ends the emulator's run, and nothing is written.
    StopSignalsDeferred deferred;
    pc::Machine machine;
    probe::count_frames(machine, com);
    emulator::Emulator emu(machine);
    emulator::Options options;
    options.count_instructions = false;  // nobody needs the counts
    options.tail = tail;
    if (const uint64_t needed = probe::show_budget(com, tail)) {
        options.instruction_budget = needed;  // however long the show, and no longer
        options.time_budget_seconds = 0;
    }
    if (!emu.load(com, options, error)) return failure(NAME, error);
    // The first frame of the busiest position is frame p * frames_per_glyph + 1; the run
    // stops at the first store of the frame after it, when that one is whole.
    const uint32_t frame = builder::busiest_position(com) * (GLYPH_WIDTH / builder::speed_of_run(com, tail)) + 2;
    emu.stop_after_counted_stores(frame);
    emulator::Result result = emu.run();
    // Both pictures are written once the show has ended, so that a show that does not
    // end, or is stopped, leaves none.
    IndexedImage scrolling;
    const bool shot = result.ending == emulator::Ending::paused;
    if (shot) {
        scrolling = graphics_screenshot(machine);
        emu.stop_after_counted_stores(0);
        result = emu.run();
    }
    if (result.ending != emulator::Ending::program_end) return failure(NAME, "the show did not end: " + result.message);
    IndexedImage closing;
    if (!render_text_screen(machine, DEFAULT_CONSOLE_FONT, closing, error)) return failure(NAME, error);
    if (shot) {
        if (Diagnostics problems = write_indexed_png(show_png, scrolling); !problems.ok()) {
            return failure(NAME, problems);
        }
    }
    if (Diagnostics problems = write_indexed_png(closing_png, closing); !problems.ok()) {
        if (shot) std::remove(show_png.c_str());
        return failure(NAME, problems);
    }
    std::printf("The show ended (%s) after %u frames and %llu keyboard polls.\n", result.message.c_str(),
                probe::frames(machine), static_cast<unsigned long long>(machine.polls()));
    if (shot) std::printf("The show as it was scrolling: %s\n", show_png.c_str());
    std::printf("The closing screen:           %s\n", closing_png.c_str());
    return 0;
}

}  // namespace

int command_play(int argc, char** argv) {
    enum { MACHINE = 1, MIPS, HEADLESS, PICTURES, DRIVE, THEN };
    static const option OPTIONS[] = {{"machine", required_argument, nullptr, MACHINE},
                                     {"mips", required_argument, nullptr, MIPS},
                                     {"headless", no_argument, nullptr, HEADLESS},
                                     {"pictures", required_argument, nullptr, PICTURES},
                                     {"drive", required_argument, nullptr, DRIVE},
                                     {"then", required_argument, nullptr, THEN},
                                     {"help", no_argument, nullptr, 'h'},
                                     {nullptr, 0, nullptr, 0}};
    bool headless = false;
    std::string pictures, error, speed_given;
    WindowRequest window;
    start_options();
    // "+": the options end at the program, whose own arguments follow it.
    for (int code; (code = getopt_long(argc, argv, "+:h", OPTIONS, nullptr)) != -1;) {
        switch (code) {
            case MACHINE:
            case MIPS:
                if (!machine_speed(code == MACHINE ? "--machine" : "--mips", optarg, window.mips, error) ||
                    !check_dosbox_speed(code == MACHINE ? "--machine" : "--mips", optarg, window.mips, speed_given,
                                        error)) {
                    return usage_error(NAME, usage().c_str(), error);
                }
                break;
            case HEADLESS: headless = true; break;
            case PICTURES: pictures = optarg; break;
            case DRIVE: window.drive = optarg; break;
            case THEN: window.then = optarg; break;
            case 'h': std::fputs(usage().c_str(), stdout); return 0;
            default: return usage_error(NAME, usage().c_str(), option_problem(argv, code));
        }
    }
    if (optind >= argc) return usage_error(NAME, usage().c_str(), "no show given");
    const std::string com = argv[optind];
    const std::string tail = dos_tail(std::vector<std::string>(argv + optind + 1, argv + argc));
    if (!check_dos_tail(tail, error)) return usage_error(NAME, usage().c_str(), error);
    if (!window.then.empty() && !has_com_extension(window.then)) {
        return usage_error(NAME, usage().c_str(), window.then + ": --then needs a DOS .COM program");
    }
    {
        // A show patched to a speed it cannot draw is refused, in DOSBox as here.
        std::vector<uint8_t> image;
        if (!read_com_file(com, image, error)) return failure(NAME, error);
        if (!check_stored_speed(image, error)) return failure(NAME, com + ": " + error);
    }
    const char* display = std::getenv("DISPLAY");
    const bool in_window = !headless && display != nullptr && *display != 0 && on_path("dosbox");
    const std::string file_name = std::filesystem::path(com).filename().string();
    if (const DosDevice* device = dos_device_of(file_name)) {
        const std::string then = in_window ? "DOSBox is given the show as " + dos_file_name(file_name) + "."
                                           : "our emulator plays it all the same; rename it before it goes to DOS.";
        std::printf("Note: DOS takes %s for %s, whatever follows the dot, and never runs a program of that name; %s\n",
                    device->name, device->what, then.c_str());
    }
    if (in_window) {
        window.com = com;
        window.tail = tail;
        const auto starting = [&window] {
            std::printf(
                "Playing %s in DOSBox as on %s (cycles=fixed %ld); hold Esc to end the show early,\n"
                "then press a key to leave its closing screen.\n",
                window.com.c_str(), machine_description(window.mips).c_str(), dosbox_cycles(window.mips));
            std::fflush(stdout);
        };
        return play_in_dosbox_window(window, starting, error) ? 0 : failure(NAME, error);
    }
    if (pictures.empty()) pictures = std::filesystem::path(com).parent_path().string();
    if (pictures.empty()) pictures = ".";
    std::error_code ec;
    std::filesystem::create_directories(pictures, ec);
    return play_headless(com, tail, pictures);
}

}  // namespace brimshow
