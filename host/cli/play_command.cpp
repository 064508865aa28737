// brimshow play: a show as a person would watch it. With a display and DOSBox, in
// DOSBox in a window; without, headless in our emulator, leaving a picture of the
// show while it scrolls and one of the closing screen.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/builder/pieces.h"
#include "host/capture/runs.h"
#include "host/capture/text_png.h"
#include "host/cli/commands.h"
#include "host/cli/machine_option.h"
#include "host/common/com_file.h"
#include "host/common/dos_names.h"
#include "host/common/dos_tail.h"
#include "host/common/files.h"
#include "host/common/machines.h"
#include "host/common/temporaries.h"
#include "host/formats/png_io.h"
#include "host/music/sound.h"
#include "host/web/dos_session.h"
#include "host/web/dosbox_window.h"
#include "show/contract.h"

namespace brimshow {

namespace {

struct PlayOptions {
    MachineChoice machine{DEFAULT_MACHINE.mips, "", true};
    bool headless = false;
    std::string pictures, drive, then, wav;
};

const Command<PlayOptions>& play_command() {
    static const Command<PlayOptions> command{
        "play",
        "play a show: DOSBox in a window, or headless in the emulator with pictures",
        {"[options] SHOW.COM [--] [ARGS...]"},
        "Plays a show. With a display and DOSBox installed it runs in DOSBox in a window, at the speed of the "
        "machine chosen (hold Esc to end it early), a show with music heard on its AdLib or PC speaker; its closing "
        "screen stays up until you press a key. Otherwise, "
        "or with --headless, it runs in our emulator, at -t8 unless ARGS say otherwise, and saves a picture of the "
        "show while it scrolls and one of the closing screen into DIR (default: beside SHOW.COM), as NAME-show.png "
        "and NAME-closing.png. ARGS go to the program, e.g. -t4. Play's own options go before SHOW.COM (one of them "
        "after it is refused); after a -- every word is the program's.",
        {{{"machine", 0, "NAME", "the machine DOSBox stands for:" + machines_help(), nullptr},
          set_machine_name<&PlayOptions::machine>},
         {{"mips", 0, "N", "or a speed of N million instructions a second, 0.1 at the least (DOSBox's slowest)",
           nullptr},
          set_machine_mips<&PlayOptions::machine>},
         {{"headless", 0, nullptr, "in our emulator, whatever the display", nullptr}, set_flag<&PlayOptions::headless>},
         {{"pictures", 0, "DIR", "where the headless run leaves its pictures", nullptr},
          set_text<&PlayOptions::pictures>},
         {{"wav", 0, "FILE",
           "the headless run's sound as a WAV (what the show plays on the AdLib or the PC speaker): at the show's "
           "own speed unless ARGS say otherwise, with its tune played through at the closing screen",
           nullptr},
          set_text<&PlayOptions::wav>},
         {{"drive", 0, "DIR",
           "the window's drive C: is DIR (a new or empty folder), kept afterwards, instead of a temporary folder",
           nullptr},
          set_text<&PlayOptions::drive>},
         {{"then", 0, "FILE.COM",
           "the window runs FILE.COM once the closing screen has been left, before DOSBox closes (to save the "
           "screen, say)",
           nullptr},
          set_text<&PlayOptions::then>}},
        "",
        Operands::FIRST_ENDS};
    return command;
}

std::string usage() { return help_text(play_command().text()); }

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

// `why` says why it runs headless ("No display: "), or is empty when that was asked for.
int play_headless(const std::string& com_path, std::string tail, const std::string& pictures, const std::string& wav,
                  const std::string& why) {
    std::vector<uint8_t> com;
    std::string error;
    if (!read_com_file(com_path, com, error)) return failure(NAME, error);
    // Nobody watches: the quickest speed will do, unless the show is to be heard.
    if (tail.empty() && wav.empty()) tail = " -t8";
    const std::string base = std::filesystem::path(com_path).stem().string();
    const std::string show_png = pictures + "/" + base + "-show.png";
    const std::string closing_png = pictures + "/" + base + "-closing.png";
    for (const std::string& picture : {show_png, closing_png, wav}) {
        if (!picture.empty() && same_file(picture, com_path))
            return failure(NAME, picture + ": is the show itself; we never write over it");
    }
    if (!wav.empty() && (same_output(wav, show_png) || same_output(wav, closing_png))) {
        return failure(NAME, wav + ": is one of the pictures the run leaves");
    }
    if (!wav.empty() && !can_write(wav, error)) return failure(NAME, error);
    std::printf("%s%s %s%s headless in our emulator.\n", why.c_str(), why.empty() ? "Playing" : "playing",
                com_path.c_str(), tail.c_str());
    std::fflush(stdout);

    // Both pictures are written once the show has ended, so that a show that does not
    // end, or is stopped (Ctrl-C), leaves none.
    ShowPictures shown;
    if (!show_pictures(com, tail, true, DEFAULT_CONSOLE_FONT, shown, error, !wav.empty())) {
        return failure(NAME, error);
    }
    const bool shot = shown.scrolled;
    std::vector<OutputFile> outputs;
    if (shot) outputs.push_back({show_png, {}, {}, {}, {}});
    outputs.push_back({closing_png, {}, {}, {}, {}});
    for (OutputFile& out : outputs) {
        const IndexedImage& picture = out.path == closing_png ? shown.closing : shown.scrolling;
        if (Diagnostics problems = encode_indexed_png(out.path, picture, out.bytes); !problems.ok()) {
            return failure(NAME, problems);
        }
    }
    if (!wav.empty()) {
        outputs.push_back({wav, music::wav_file(music::render_sound(shown.sound, shown.seconds)), {}, {}, {}});
    }
    if (!write_together(outputs, error)) return failure(NAME, error);
    std::printf("The show ended (%s) after %u frames and %llu keyboard polls.\n", shown.result.message.c_str(),
                shown.frames, static_cast<unsigned long long>(shown.polls));
    if (shot) std::printf("The show as it was scrolling: %s\n", show_png.c_str());
    std::printf("The closing screen:           %s\n", closing_png.c_str());
    if (!wav.empty()) {
        std::printf("Its sound, %.1f s%s:          %s\n", shown.seconds, shown.sound.empty() ? " of silence" : "",
                    wav.c_str());
    }
    return 0;
}

}  // namespace

CommandText play_text() { return play_command().text(); }

int command_play(int argc, char** argv) {
    PlayOptions options;
    Words words;
    if (const int done = read_options(play_command(), argc, argv, options, words); done >= 0) return done;
    if (words.operands.empty()) return usage_error(NAME, usage(), "no show given");
    std::string error;
    WindowRequest window;
    window.mips = options.machine.mips;
    window.drive = options.drive;
    window.then = options.then;
    const bool headless = options.headless;
    std::string pictures = options.pictures;
    const std::string& com = words.operands[0];
    if (!check_com_name(com, error)) return usage_error(NAME, usage(), error);
    const std::string tail = dos_tail(words.program);
    if (!check_dos_tail(tail, error)) return usage_error(NAME, usage(), error);
    if (!window.then.empty() && !has_com_extension(window.then)) {
        return usage_error(NAME, usage(), window.then + ": --then needs a DOS .COM program");
    }
    {
        // A show patched to a speed it cannot draw is refused, in DOSBox as here.
        std::vector<uint8_t> image;
        if (!read_com_file(com, image, error)) return failure(NAME, error);
        if (!check_stored_speed(image, error)) return failure(NAME, com + ": " + error);
        builder::ShowMusic music;
        window.sound = builder::read_show_music(image, music);
    }
    const char* display = std::getenv("DISPLAY");
    // A WAV is the headless run's.
    const bool asked_headless = headless || !options.wav.empty();
    const bool has_display = display != nullptr && *display != 0;
    const bool in_window = !asked_headless && has_display && on_path("dosbox");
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
                "Playing %s in DOSBox as on %s (cycles=fixed %ld)%s; hold Esc to end the show early,\n"
                "then press a key to leave its closing screen.\n",
                window.com.c_str(), machine_description(window.mips).c_str(), dosbox_cycles(window.mips),
                window.sound ? ", with its music on DOSBox's AdLib" : "");
            std::fflush(stdout);
        };
        return play_in_dosbox_window(window, starting, error) ? 0 : failure(NAME, error);
    }
    if (pictures.empty()) pictures = std::filesystem::path(com).parent_path().string();
    if (pictures.empty()) pictures = ".";
    std::error_code ec;
    std::filesystem::create_directories(pictures, ec);
    const std::string why = asked_headless ? "" : has_display ? "No DOSBox on the PATH: " : "No display: ";
    return play_headless(com, tail, pictures, options.wav, why);
}

}  // namespace brimshow
