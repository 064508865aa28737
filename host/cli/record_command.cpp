// brimshow record: the show as a GIF, MP4 or WebM, through capture/recording.h.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

#include "host/capture/recording.h"
#include "host/capture/text_png.h"
#include "host/cli/commands.h"
#include "host/cli/options.h"
#include "show/contract.h"
#include "host/common/com_file.h"
#include "host/common/dos_tail.h"
#include "host/common/files.h"
#include "host/common/temporaries.h"

namespace {

const char USAGE[] =
    "usage: brimshow record SHOW.COM -o FILE.gif|FILE.mp4|FILE.webm [options] [-- ARGUMENT...]\n"
    "\n"
    "Records the show as a machine that runs N million instructions a second would\n"
    "show it: the program runs in our emulator, and its screen is sampled F times a\n"
    "second of that emulated time, from the mode switch on. When --seconds runs out,\n"
    "Esc is held down as a viewer would; the closing screen ends the recording.\n"
    "The arguments after \"--\" go to the program (e.g. -- -t4).\n"
    "\n"
    "A GIF keeps the show's palette exactly and stores only what changes from frame\n"
    "to frame; MP4 (H.264) and WebM (VP8) go through FFmpeg's libraries.\n"
    "\n"
    "options:\n"
    "  -o FILE          the recording; its extension picks the format\n"
    "  --mips N         million instructions a second (25, about a 486DX2-66)\n"
    "  --fps F          samples a second (30; 50 at most for a GIF)\n"
    "  --from S         start S seconds after the mode switch (0)\n"
    "  --seconds S      record S seconds of the show, then Esc (all of it)\n"
    "  --closing S      hold the closing screen S seconds at the end (3)\n"
    "  -h, --help       this help\n"
    "\n"
    "The file appears only when it is complete: a failed or stopped (Ctrl-C)\n"
    "recording leaves nothing behind. Exit code 0 done, 1 failed, 2 wrong usage.\n";

int wrong_usage(const std::string& message) { return brimshow::usage_error("record", USAGE, message); }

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
        std::fprintf(stderr, "\r[%s%s] %3d%%  %.1f s recorded", std::string(filled, '#').c_str(),
                     std::string(BAR - filled, '.').c_str(), static_cast<int>(part * 100), p.recorded);
    } else {
        std::fprintf(stderr, "\rrecording: %.1f s of the show", p.recorded);
    }
    std::fflush(stderr);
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
    const NumberOption numbers[] = {
        {"--mips", &settings.mips, false, 100000},   {"--fps", &settings.fps, false, 240},
        {"--from", &settings.from, true, 86400},     {"--seconds", &settings.seconds, false, 86400},
        {"--closing", &settings.closing_seconds, true, 600},
    };
    // What follows "--" is the program's own command line; the options come before it.
    const int options_end = static_cast<int>(std::find(argv + 1, argv + argc, std::string("--")) - argv);
    if (options_end < argc) program_arguments.assign(argv + options_end + 1, argv + argc);
    static const option OPTIONS[] = {{"mips", required_argument, nullptr, 0}, {"fps", required_argument, nullptr, 1},
                                     {"from", required_argument, nullptr, 2}, {"seconds", required_argument, nullptr, 3},
                                     {"closing", required_argument, nullptr, 4}, {"help", no_argument, nullptr, 'h'},
                                     {nullptr, 0, nullptr, 0}};
    brimshow::start_options();
    for (int code; (code = getopt_long(options_end, argv, ":o:h", OPTIONS, nullptr)) != -1;) {
        if (code == 'h') {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (code == 'o') {
            output = optarg;
            continue;
        }
        if (code < 0 || code >= static_cast<int>(std::size(numbers))) {
            return wrong_usage(brimshow::option_problem(argv, code));
        }
        const NumberOption* number = &numbers[code];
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
    for (int i = optind; i < options_end; ++i) {
        if (!input.empty()) return wrong_usage("one show at a time: '" + input + "' and '" + argv[i] + "'");
        input = argv[i];
    }
    if (input.empty()) return wrong_usage("no show given");
    if (output.empty()) return wrong_usage("no recording given (-o FILE.gif, FILE.mp4 or FILE.webm)");
    if (!has_com_extension(input)) return wrong_usage(input + ": not a DOS .COM program (the name must end in .COM)");
    const RecordingFormat format = recording_format_of(output);
    if (format == RecordingFormat::unknown) {
        return wrong_usage(output + ": unknown format; a recording ends in .gif, .mp4 or .webm");
    }
    if (format == RecordingFormat::gif && settings.fps > 50) {
        return wrong_usage("--fps is at most 50 for a GIF, whose delays are in hundredths of a second");
    }
    settings.tail = dos_tail(program_arguments);
    std::string error;
    if (!check_dos_tail(settings.tail, error)) return wrong_usage(error);

    if (same_file(input, output)) return fail(output + ": is the show itself; we never write over an input");
    std::vector<uint8_t> program;
    if (!read_show_file(input, program, error)) return fail(error);

    // Ctrl-C and a polite kill stop the emulator, or the recording between two
    // frames, so that the writer can remove its partial file before we go.
    StopSignalsDeferred deferred;
    std::unique_ptr<FrameWriter> writer =
        format == RecordingFormat::gif
            ? open_gif_writer(output, settings.fps, error)
            : open_video_writer(output, format, settings.fps, SCREEN_WIDTH, SCREEN_HEIGHT, error);
    if (!writer) return fail(error);


    const bool terminal = isatty(STDERR_FILENO);
    auto progress = [&](const RecordingProgress& p) {
        if (terminal) draw_progress(p);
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
        std::printf("  note: --closing %g is less than a frame at --fps %g; the closing screen is held for one "
                    "frame, %g s\n", settings.closing_seconds, settings.fps, closing_held);
    }
    return 0;
}
