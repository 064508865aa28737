// brimshow play: a show as a person would watch it. With a display and DOSBox, in
// DOSBox in a window; without, headless in our emulator, leaving a picture of the
// show while it scrolls and one of the closing screen.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/builder/builder.h"
#include "host/capture/screens.h"
#include "host/capture/text_png.h"
#include "host/cli/commands.h"
#include "host/cli/options.h"
#include "show/contract.h"
#include "host/emulator/emulator.h"
#include "host/capture/show_probe.h"
#include "host/common/com_file.h"
#include "host/common/dos_tail.h"
#include "host/common/files.h"
#include "host/common/temporaries.h"
#include "host/formats/png_io.h"

extern char** environ;

namespace brimshow {

namespace {

const char USAGE[] =
    "usage: brimshow play [--headless] [--pictures DIR] SHOW.COM [ARGS...]\n"
    "\n"
    "Plays a show. With a display and DOSBox installed it runs in DOSBox in a window\n"
    "(hold Esc to end it early). Otherwise, or with --headless, it runs in our\n"
    "emulator, at -t8 unless ARGS say otherwise, and saves a picture of the show while\n"
    "it scrolls and one of the closing screen into DIR (default: beside SHOW.COM), as\n"
    "NAME-show.png and NAME-closing.png. ARGS go to the program, e.g. -t4.\n";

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

int play_in_dosbox(const std::string& com, const std::string& tail) {
    namespace fs = std::filesystem;
    std::vector<uint8_t> program;
    std::string error;
    if (!read_com_file(com, program, error)) return failure(NAME, error);
    // A folder of our own for DOSBox's drive C:, in the registry of temporaries, so
    // that it goes however the play ends.
    std::string folder_name = temporary_folder_base() + "/brimshow-play-XXXXXX";
    if (!make_registered_folder(folder_name)) {
        return failure(NAME, "cannot make a folder for DOSBox in " + fs::path(folder_name).parent_path().string());
    }
    const fs::path folder = folder_name;
    const std::string copy = (folder / "SHOW.COM").string();
    std::error_code ec;
    auto clean_up = [&] {
        fs::remove_all(folder, ec);
        forget_temporary(copy);
        forget_temporary(folder_name);
    };
    register_temporary(copy);
    if (!write_file_atomically(copy, program, error)) {
        clean_up();
        return failure(NAME, com + ": cannot copy it for DOSBox: " + error);
    }
    std::printf("Playing %s in DOSBox; hold Esc to end the show early.\n", com.c_str());
    std::fflush(stdout);
    const std::string mount = "mount c \"" + folder.string() + "\"";
    const std::string start = "SHOW.COM" + tail;
    std::vector<std::string> args = {"dosbox", "-c", mount, "-c", "c:", "-c", start, "-c",
                                     "echo Press a key to leave DOSBox.", "-c", "pause", "-c", "exit"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = 0;
    // Ctrl-C and the other stop signals end DOSBox and then us, once its folder is
    // gone; DOSBox may write into the folder, so it is removed whole.
    StopSignalsDeferred deferred;
    const bool started = posix_spawnp(&pid, "dosbox", nullptr, nullptr, argv.data(), environ) == 0;
    // A stop ends DOSBox too; its folder goes once it has.
    if (started) status = wait_for_child(pid);
    clean_up();
    if (!started) return failure(NAME, "cannot start dosbox");
    if (stop_requested()) return failure(NAME, "stopped");
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : failure(NAME, "DOSBox ended with an error");
}

// The speed the run will have: the first "-tX" among the arguments with an offered X,
// or the default stored in the show.
int scroll_step_of(const std::vector<uint8_t>& com, const std::string& tail) {
    for (size_t at = tail.find("-t"); at != std::string::npos; at = tail.find("-t", at + 1)) {
        const int step = at + 2 < tail.size() ? tail[at + 2] - '0' : 0;
        if (builder::is_offered_speed(step)) return step;
    }
    const int stored = com.size() > SPEED_SETTING_OFFSET - IMAGE_ORIGIN ? com[SPEED_SETTING_OFFSET - IMAGE_ORIGIN] : 1;
    return builder::is_offered_speed(stored) ? stored : 1;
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
        if (same_file(picture, com_path)) return failure(NAME, picture + ": is the show itself; we never write over it");
    }
    std::printf("No display: playing %s%s headless in our emulator.\n", com_path.c_str(), tail.c_str());
    std::fflush(stdout);

    // Ctrl-C ends the emulator's run, and nothing is written.
    StopSignalsDeferred deferred;
    pc::Machine machine;
    probe::count_frames(machine);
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
    const uint32_t frame = builder::busiest_position(com) * (GLYPH_WIDTH / scroll_step_of(com, tail)) + 2;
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
    if (shot && !write_indexed_png(show_png, scrolling, error)) return failure(NAME, error);
    if (!write_indexed_png(closing_png, closing, error)) {
        if (shot) std::remove(show_png.c_str());
        return failure(NAME, error);
    }
    std::printf("The show ended (%s) after %u frames and %llu keyboard polls.\n", result.message.c_str(),
                probe::frames(machine), static_cast<unsigned long long>(machine.polls()));
    if (shot) std::printf("The show as it was scrolling: %s\n", show_png.c_str());
    std::printf("The closing screen:           %s\n", closing_png.c_str());
    return 0;
}

}  // namespace

int command_play(int argc, char** argv) {
    static const option OPTIONS[] = {{"headless", no_argument, nullptr, 'H'},
                                     {"pictures", required_argument, nullptr, 'P'},
                                     {"help", no_argument, nullptr, 'h'},
                                     {nullptr, 0, nullptr, 0}};
    bool headless = false;
    std::string pictures;
    start_options();
    // "+": the options end at the program, whose own arguments follow it.
    for (int code; (code = getopt_long(argc, argv, "+:h", OPTIONS, nullptr)) != -1;) {
        switch (code) {
            case 'H': headless = true; break;
            case 'P': pictures = optarg; break;
            case 'h': std::fputs(USAGE, stdout); return 0;
            default: return usage_error(NAME, USAGE, option_problem(argv, code));
        }
    }
    if (optind >= argc) return usage_error(NAME, USAGE, "no show given");
    const std::string com = argv[optind];
    const std::string tail = dos_tail(std::vector<std::string>(argv + optind + 1, argv + argc));
    std::string error;
    if (!check_dos_tail(tail, error)) return usage_error(NAME, USAGE, error);
    {
        // A show patched to a speed it cannot draw is refused, in DOSBox as here.
        std::vector<uint8_t> image;
        if (!read_com_file(com, image, error)) return failure(NAME, error);
        if (!check_stored_speed(image, error)) return failure(NAME, com + ": " + error);
    }
    const char* display = std::getenv("DISPLAY");
    if (!headless && display != nullptr && *display != 0 && on_path("dosbox")) return play_in_dosbox(com, tail);
    if (pictures.empty()) pictures = std::filesystem::path(com).parent_path().string();
    if (pictures.empty()) pictures = ".";
    std::error_code ec;
    std::filesystem::create_directories(pictures, ec);
    return play_headless(com, tail, pictures);
}

}  // namespace brimshow
