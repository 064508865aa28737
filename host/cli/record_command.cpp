// brimshow record: the show as a GIF, MP4 or WebM: the options read, the recording
// made by the recorder (capture/recording.h), and the report.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/builder/pieces.h"
#include "host/capture/machine_sound.h"
#include "host/capture/recording.h"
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
#include "show/contract.h"

namespace {

struct RecordOptions {
    std::string output;
    brimshow::MachineChoice machine;
    brimshow::RecordingSettings settings;
};

// A number of seconds (or a rate) from digits, above 0 or, where `zero` allows it, 0,
// and at most `most`, beyond which a recording would take days or fill the disk.
bool read_number(const char* option, const char* value, bool zero, double most, double& out, std::string& error) {
    if (zero && std::string(value) == "0") {
        out = 0;
        return true;
    }
    if (brimshow::parse_seconds(value, most, out)) return true;
    char limit[32];
    std::snprintf(limit, sizeof limit, "%g", most);
    error = std::string(option) + " needs a number " + (zero ? "of 0 or more" : "above 0") + " and at most " + limit +
            ", written as digits (such as 2 or 0.5), not '" + value + "'";
    return false;
}

const brimshow::Command<RecordOptions>& record_command() {
    using namespace brimshow;
    using O = RecordOptions;
    static const Command<RecordOptions> command{
        "record",
        "record a show as an animated GIF, an MP4 or a WebM video",
        {"SHOW.COM -o FILE.gif|FILE.mp4|FILE.webm [options] [-- ARGUMENT...]"},
        "Records the show as a machine that runs N million instructions a second would show it: the program runs "
        "in our emulator, and its screen is sampled F times a second of that emulated time, from the mode switch "
        "on. When --seconds runs out, Esc is held down as a viewer would; the closing screen ends the recording. "
        "The arguments after \"--\" go to the program (e.g. -- -t4).\n\n"
        "A GIF keeps the show's palette exactly and stores only what changes from frame to frame; MP4 (H.264, its "
        "index first, so that it plays while it downloads) and WebM (VP8) go through FFmpeg's libraries. A show with "
        "music is heard in them, its AdLib or PC speaker rendered in step with the frames (AAC in MP4, Opus in "
        "WebM); a GIF stays silent.",
        {{{nullptr, 'o', "FILE", "the recording; its extension picks the format", nullptr}, set_text<&O::output>},
         {{"machine", 0, "NAME", "the machine to show it as:" + machines_help(), nullptr},
          set_machine_name<&O::machine>},
         {{"mips", 0, "N",
           "or a speed of N million instructions a second (0.1 at the least for a show paced by its clock)", nullptr},
          set_machine_mips<&O::machine>},
         {{"fps", 0, "F", "samples a second (30; 50 at most for a GIF)", nullptr},
          [](O& o, const char* v, std::string& error) {
              return read_number("--fps", v, false, 240, o.settings.fps, error);
          }},
         {{"from", 0, "S", "start S seconds after the mode switch (0)", nullptr},
          [](O& o, const char* v, std::string& error) {
              return read_number("--from", v, true, 86400, o.settings.from, error);
          }},
         {{"seconds", 0, "S", "record S seconds of the show, then Esc (all of it)", nullptr},
          [](O& o, const char* v, std::string& error) {
              return read_number("--seconds", v, false, 86400, o.settings.seconds, error);
          }},
         {{"closing", 0, "S", "hold the closing screen S seconds at the end (3)", nullptr},
          [](O& o, const char* v, std::string& error) {
              return read_number("--closing", v, true, 600, o.settings.closing_seconds, error);
          }}},
        "The file appears only when it is complete: a failed or stopped (Ctrl-C) recording leaves nothing behind. "
        "Exit code 0 done, 1 failed, 2 wrong usage.",
        Operands::AFTER_DASHES};
    return command;
}

int wrong_usage(const std::string& message) {
    return brimshow::usage_error("record", brimshow::help_text(record_command().text()), message);
}

int fail(const std::string& message) { return brimshow::failure("record", message); }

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

}  // namespace

brimshow::CommandText brimshow::record_text() { return record_command().text(); }

int brimshow::command_record(int argc, char** argv) {
    RecordOptions o;
    Words words;
    if (const int done = read_options(record_command(), argc, argv, o, words); done >= 0) return done;
    if (words.operands.size() > 1) return wrong_usage(words.operands[1] + ": the program's own arguments go after --");
    const std::string input = words.operands.empty() ? "" : words.operands[0];
    const std::string& output = o.output;
    RecordingSettings& settings = o.settings;
    settings.console_font = DEFAULT_CONSOLE_FONT;
    settings.mips = o.machine.mips;
    const std::vector<std::string>& program_arguments = words.program;
    std::string error;
    if (input.empty()) return wrong_usage("no show given");
    if (output.empty()) return wrong_usage("no recording given (-o FILE.gif, FILE.mp4 or FILE.webm)");
    if (!check_com_name(input, error)) return wrong_usage(error);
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
    // A show on its clock takes 70 interrupts a second or more; far below a tenth of a
    // MIPS they leave it nothing between them, it never polls the keyboard again, and
    // the recording would run for ever.
    if (CoreTable table{}; read_core_table(program, table) && (table.pieces & (1u << PIECE_CLOCK)) != 0 &&
                           settings.mips < SLOWEST_CLOCKED_SHOW_MIPS) {
        return wrong_usage(input + " keeps its pace by the timer, which needs " +
                           machine_description(SLOWEST_CLOCKED_SHOW_MIPS) + " at the least");
    }

    // Ctrl-C and a polite kill stop the recording between two frames, so that the
    // writer can remove its partial file before we go.
    StopSignalsDeferred deferred;

    // The output first, so that a place we cannot write in is told at once; a writer
    // that is not finished removes its file.
    // A show with music is heard in a video (a GIF has no sound): the writes its
    // program makes to the AdLib and the speaker, through an OPL emulator.
    builder::ShowMusic music;
    const bool sound = format != RecordingFormat::gif && builder::read_show_music(program, music);
    if (sound) {
        settings.machine_sound = [](const pc::Machine& machine) -> std::unique_ptr<music::SoundTrack> {
            return std::make_unique<MachineSound>(machine);
        };
    }
    std::unique_ptr<FrameWriter> writer = format == RecordingFormat::gif
                                              ? open_gif_writer(output, settings.fps, error)
                                              : open_video_writer(output, format, settings.fps, SCREEN_WIDTH,
                                                                  SCREEN_HEIGHT, error, sound ? music::SOUND_RATE : 0);
    if (!writer) return fail(error);

    // The show's length, for --from and for the progress line's total.
    double length = 0, total = 0;
    bool ended = false;
    if (settings.from > 0 || settings.seconds == 0) {
        const double horizon = settings.seconds > 0 ? settings.from + settings.seconds : 0;
        // The show is run through once for it: a long one takes a while (a show of
        // hours, minutes), and is not left silent meanwhile.
        std::fprintf(stderr, "Measuring %s's length as shown on %s...\n", input.c_str(),
                     machine_description(settings.mips).c_str());
        if (!shown_length(program, settings.tail, settings.mips, horizon, length, ended, error)) {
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
    std::printf("%s: %u frames at %g a second: %u of the show%s, %u of the closing screen%s\n", output.c_str(),
                summary.show_frames + summary.closing_frames, settings.fps, summary.show_frames,
                summary.ended_by_esc ? " (then Esc)" : "", summary.closing_frames, sound ? "; with its music" : "");
    const double closing_held = summary.closing_frames / settings.fps;
    if (closing_held > settings.closing_seconds * 1.5 + 1e-9) {
        std::printf(
            "  note: --closing %g is less than a frame at --fps %g; the closing screen is held for one "
            "frame, %g s\n",
            settings.closing_seconds, settings.fps, closing_held);
    }
    return 0;
}
