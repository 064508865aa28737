// brimshow record: the show as a GIF, MP4 or WebM, through capture/recording.h.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "host/capture/recording.h"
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
#include "show/contract.h"

namespace {

const char USAGE_HEAD[] =
    "usage: brimshow record SHOW.COM -o FILE.gif|FILE.mp4|FILE.webm [options] [-- ARGUMENT...]\n"
    "\n"
    "Records the show as a machine that runs N million instructions a second would\n"
    "show it: the program runs in our emulator, and its screen is sampled F times a\n"
    "second of that emulated time, from the mode switch on. When --seconds runs out,\n"
    "Esc is held down as a viewer would; the closing screen ends the recording.\n"
    "The arguments after \"--\" go to the program (e.g. -- -t4).\n"
    "\n"
    "A GIF keeps the show's palette exactly and stores only what changes from frame\n"
    "to frame; MP4 (H.264, its index first, so that it plays while it downloads) and\n"
    "WebM (VP8) go through FFmpeg's libraries.\n"
    "\n"
    "options:\n"
    "  -o FILE          the recording; its extension picks the format\n"
    "  --machine NAME   the machine to show it as:\n";
const char USAGE_TAIL[] =
    "  --mips N         or a speed of N million instructions a second\n"
    "  --fps F          samples a second (30; 50 at most for a GIF)\n"
    "  --from S         start S seconds after the mode switch (0)\n"
    "  --seconds S      record S seconds of the show, then Esc (all of it)\n"
    "  --closing S      hold the closing screen S seconds at the end (3)\n"
    "  -h, --help       this help\n"
    "\n"
    "The file appears only when it is complete: a failed or stopped (Ctrl-C)\n"
    "recording leaves nothing behind. Exit code 0 done, 1 failed, 2 wrong usage.\n";

std::string usage() { return USAGE_HEAD + brimshow::machines_help(19) + USAGE_TAIL; }

int wrong_usage(const std::string& message) { return brimshow::usage_error("record", usage().c_str(), message); }

int fail(const std::string& message) {
    std::fprintf(stderr, "brimshow record: %s\n", message.c_str());
    return 1;
}

// One line on the terminal, redrawn in place: a bar when the length is known, the
// seconds recorded so far when it is not (a whole show ends when its text does).
void draw_progress(const brimshow::RecordingProgress& p) {
    constexpr int BAR = 40;
    if (p.total > 0) {
        const double part = std::min(1.0, p.recorded / p.total);
        const int filled = static_cast<int>(part * BAR);
        // The frames between Esc and the program's end come on top of the estimate.
        std::fprintf(stderr, "\r[%s%s] %3d%%  %.1f of %.1f s recorded", std::string(filled, '#').c_str(),
                     std::string(BAR - filled, '.').c_str(), static_cast<int>(part * 100), p.recorded, p.total);
    } else {
        std::fprintf(stderr, "\rrecording: %.1f s of the show", p.recorded);
    }
    std::fflush(stderr);
}

// How long the show lasts as the machine shows it, from the mode switch to the
// program's end, found by a run in our emulator first, which costs a fraction of the
// recording. The run stops `horizon` seconds after the mode switch (0: never) with
// `ended` false, since a recording of that much needs no more. False with the reason
// when the program stops badly; `seconds` is 0 for a program that makes no mode switch.
bool show_length(const std::vector<uint8_t>& program, const std::string& tail, double mips, double horizon,
                 double& seconds, bool& ended, std::string& error) {
    constexpr uint64_t STEP = 50'000'000;  // a fraction of a second, so that Ctrl-C is heard
    constexpr uint8_t VIDEO_INTERRUPT = 0x10;
    constexpr uint16_t VBE_SET_MODE = 0x4F02;
    pc::Machine machine;
    emulator::Emulator emu(machine);
    emulator::Options options;
    options.tail = tail;
    options.mips = mips;
    options.time_budget_seconds = 0;  // the instruction budget, the show's own, still holds
    if (const uint64_t needed = probe::show_budget(program, tail)) options.instruction_budget = needed;
    if (!emu.load(program, options, error)) return false;
    const double per_second = mips * 1e6;
    bool switched = false;
    uint64_t switch_at = 0;
    size_t calls_seen = 0;  // each call is looked at once
    emulator::Result result;
    for (;;) {
        if (brimshow::stop_requested()) {
            error = "stopped";
            return false;
        }
        for (; !switched && calls_seen < machine.calls().size(); ++calls_seen) {
            const pc::ServiceCall& call = machine.calls()[calls_seen];
            if (call.interrupt == VIDEO_INTERRUPT && call.ax == VBE_SET_MODE) {
                switched = true;
                switch_at = call.instructions;
            }
        }
        if (!switched && machine.in_show_mode()) {
            switched = true;  // after the calls the machine keeps: in the last step
            switch_at = emu.instructions();
        }
        if (!switched && emu.instructions() >= brimshow::MOST_BEFORE_MODE_SWITCH) {
            error = "not a show: the program did not switch to a graphics mode in its first " +
                    std::to_string(brimshow::MOST_BEFORE_MODE_SWITCH / 1'000'000) + " million instructions";
            return false;
        }
        const uint64_t done = emu.instructions();
        if (switched && horizon > 0 && static_cast<double>(done - switch_at) >= horizon * per_second) {
            seconds = static_cast<double>(done - switch_at) / per_second;
            ended = false;
            return true;
        }
        result = emu.run(done + STEP);
        if (result.ending != emulator::Ending::paused) break;
    }
    if (result.ending != emulator::Ending::program_end) {
        error = "the program stopped in the emulator: " + result.message;
        return false;
    }
    ended = true;
    seconds = switched ? static_cast<double>(emu.instructions() - switch_at) / per_second : 0;
    return true;
}

}  // namespace

int brimshow::command_record(int argc, char** argv) {
    std::string input, output;
    RecordingSettings settings;
    settings.console_font = DEFAULT_CONSOLE_FONT;
    std::vector<std::string> program_arguments;
    struct NumberOption {
        const char* name;
        double* value;
        bool zero_allowed;
        double most;  // beyond this a recording would take days or fill the disk
    };
    settings.mips = DEFAULT_MACHINE.mips;
    const NumberOption numbers[] = {
        {"--mips", &settings.mips, false, 100000},
        {"--fps", &settings.fps, false, 240},
        {"--from", &settings.from, true, 86400},
        {"--seconds", &settings.seconds, false, 86400},
        {"--closing", &settings.closing_seconds, true, 600},
    };
    // Codes of their own, clear of 1 (a word that is not an option) and of the letters.
    constexpr int NUMBER = 1000, MACHINE = NUMBER + 5;
    // What follows "--" is the program's own command line; the options come before it.
    const int options_end = static_cast<int>(std::find(argv + 1, argv + argc, std::string("--")) - argv);
    if (options_end < argc) program_arguments.assign(argv + options_end + 1, argv + argc);
    static const option OPTIONS[] = {{"mips", required_argument, nullptr, NUMBER + 0},
                                     {"fps", required_argument, nullptr, NUMBER + 1},
                                     {"from", required_argument, nullptr, NUMBER + 2},
                                     {"seconds", required_argument, nullptr, NUMBER + 3},
                                     {"closing", required_argument, nullptr, NUMBER + 4},
                                     {"machine", required_argument, nullptr, MACHINE},
                                     {"help", no_argument, nullptr, 'h'},
                                     {nullptr, 0, nullptr, 0}};
    // The word in hand when getopt stops at something it does not know: inside a
    // cluster of short options ("-t4") it is still the word at optind.
    auto word_in_hand = [&]() -> std::string {
        if (optopt != 0 && optind < options_end && argv[optind][0] == '-' && std::strchr(argv[optind], optopt)) {
            return argv[optind];
        }
        return argv[optind - 1];
    };
    const std::string after_dashes =
        ": the program's own arguments go after -- (such as: brimshow record "
        "SHOW.COM -o FILE.gif -- -t4)";
    std::string error, speed_given;
    brimshow::start_options();
    // "-": words that are not options come back in order (code 1), so that we know
    // which one is the show and which one is astray.
    for (int code; (code = getopt_long(options_end, argv, "-:o:h", OPTIONS, nullptr)) != -1;) {
        if (code == 'h') {
            std::fputs(usage().c_str(), stdout);
            return 0;
        }
        if (code == 'o') {
            output = optarg;
            continue;
        }
        if (code == 1) {
            if (!input.empty()) return wrong_usage(std::string(optarg) + after_dashes);
            input = optarg;
            continue;
        }
        if (code == MACHINE || code == NUMBER + 0) {
            const std::string option = code == MACHINE ? "--machine" : "--mips";
            if (!speed_given.empty() && speed_given != option) {
                return wrong_usage("--machine and --mips both set the speed; give one of them");
            }
            speed_given = option;
        }
        if (code == MACHINE) {
            if (!machine_speed("--machine", optarg, settings.mips, error)) return wrong_usage(error);
            continue;
        }
        if (code == '?') {
            const std::string word = word_in_hand();
            if (word.rfind("--", 0) == 0) return wrong_usage("unknown option " + word);
            return wrong_usage(word + after_dashes);
        }
        if (code < NUMBER || code >= NUMBER + static_cast<int>(std::size(numbers))) {
            return wrong_usage(brimshow::option_problem(argv, code));
        }
        const NumberOption* number = &numbers[code - NUMBER];
        const std::string a = number->name;
        const char* text = optarg;
        const bool zero = number->zero_allowed && std::string(text) == "0";
        if (zero) {
            *number->value = 0;
        } else if (!brimshow::parse_seconds(text, number->most, *number->value)) {
            char most[32];
            std::snprintf(most, sizeof most, "%g", number->most);
            return wrong_usage(a + " needs a number " + (number->zero_allowed ? "of 0 or more" : "above 0") +
                               " and at most " + most + ", written as digits (such as 2 or 0.5), not '" + text + "'");
        }
    }
    if (input.empty()) return wrong_usage("no show given");
    if (output.empty()) return wrong_usage("no recording given (-o FILE.gif, FILE.mp4 or FILE.webm)");
    if (!has_com_extension(input))
        return wrong_usage(input + ": not a DOS .COM program (the name must end in .COM, after a name)");
    const RecordingFormat format = recording_format_of(output);
    if (format == RecordingFormat::unknown) {
        return wrong_usage(output + ": unknown format; a recording ends in .gif, .mp4 or .webm");
    }
    if (format == RecordingFormat::gif && settings.fps > 50) {
        return wrong_usage("--fps is at most 50 for a GIF, whose delays are in hundredths of a second");
    }
    settings.tail = dos_tail(program_arguments);
    if (!check_dos_tail(settings.tail, error)) return wrong_usage(error);

    // A recording shows what DOS would show, and DOS never runs a program named
    // after one of its devices.
    const std::string file_name = input.substr(input.find_last_of('/') + 1);
    if (dos_device_of(file_name) != nullptr) return fail(input + ": " + dos_program_name_problem(file_name));
    if (same_file(input, output)) return fail(output + ": is the show itself; we never write over an input");
    std::vector<uint8_t> program;
    if (!read_show_file(input, program, error)) return fail(error);

    // Ctrl-C and a polite kill stop the recording between two frames, so that the
    // writer can remove its partial file before we go.
    StopSignalsDeferred deferred;

    // The output first, so that a place we cannot write in is told at once; a writer
    // that is not finished removes its file.
    std::unique_ptr<FrameWriter> writer =
        format == RecordingFormat::gif
            ? open_gif_writer(output, settings.fps, error)
            : open_video_writer(output, format, settings.fps, SCREEN_WIDTH, SCREEN_HEIGHT, error);
    if (!writer) return fail(error);

    // The show's length, for --from and for the progress line's total.
    double length = 0, total = 0;
    bool ended = false;
    if (settings.from > 0 || settings.seconds == 0) {
        const double horizon = settings.seconds > 0 ? settings.from + settings.seconds : 0;
        if (!show_length(program, settings.tail, settings.mips, horizon, length, ended, error)) {
            if (stop_requested()) return fail("stopped; " + output + " was not written");
            return fail(input + ": " + error);
        }
        if (ended && settings.from > 0 && settings.from >= length) {
            char text[160];
            std::snprintf(text, sizeof text, "--from %g is past the end of the show, which lasts %.2f s on %s",
                          settings.from, length, machine_description(settings.mips).c_str());
            return fail(input + ": " + text);
        }
        const double shown = ended ? length - settings.from : settings.seconds;
        total = (settings.seconds > 0 ? std::min(settings.seconds, shown) : shown) + settings.closing_seconds;
    } else {
        total = settings.seconds + settings.closing_seconds;
    }

    const bool terminal = isatty(STDERR_FILENO);
    std::fprintf(stderr, "Recording %s as shown on %s: %.1f s in all.\n", input.c_str(),
                 machine_description(settings.mips).c_str(), total);
    auto progress = [&](const RecordingProgress& p) {
        RecordingProgress shown = p;
        shown.total = std::max(total, p.recorded);
        if (terminal) draw_progress(shown);
        return !stop_requested();
    };
    RecordingSummary summary;
    const bool done = record_show(program, settings, *writer, progress, summary, error);
    if (terminal) std::fputc('\n', stderr);
    writer.reset();  // a writer left unfinished removes its file here
    if (!done) {
        if (stop_requested()) return fail("stopped; " + output + " was not written");
        return fail(input + ": " + error);
    }
    std::printf("%s: %u frames at %g a second: %u of the show%s, %u of the closing screen\n", output.c_str(),
                summary.show_frames + summary.closing_frames, settings.fps, summary.show_frames,
                summary.ended_by_esc ? " (then Esc)" : "", summary.closing_frames);
    const double closing_held = summary.closing_frames / settings.fps;
    if (closing_held > settings.closing_seconds * 1.5 + 1e-9) {
        std::printf(
            "  note: --closing %g is less than a frame at --fps %g; the closing screen is held for one "
            "frame, %g s\n",
            settings.closing_seconds, settings.fps, closing_held);
    }
    return 0;
}
