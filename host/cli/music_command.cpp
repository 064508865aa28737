// brimshow music: a music file compiled into the show's compact tune, with what make
// will say of it, and its sound as the show's player makes it.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/cli/commands.h"
#include "host/cli/options.h"
#include "host/common/files.h"
#include "host/formats/text_lines.h"
#include "host/music/fit.h"
#include "host/music/music_file.h"
#include "host/music/opl_driver.h"
#include "host/music/sound.h"

namespace brimshow {

namespace {

const char USAGE[] =
    "usage: brimshow music [options] FILE\n"
    "Compiles music into the show's compact tune and says what it takes.\n"
    "FILE is standard MIDI (type 0 or 1, General MIDI, percussion on channel 10) or\n"
    "any format AdPlug plays (HSC, RAD, D00, A2M, IMF, DRO, CMF, ROL, ...).\n"
    "  --music-bank FILE  the instruments for MIDI: a WAD with a GENMIDI lump, or the\n"
    "                     lump itself (default: Freedoom's, from the freedoom package)\n"
    "  --lump NAME        FILE is a WAD and the music is its MIDI lump NAME (D_RUNNIN)\n"
    "  --tick HZ          MIDI's timer rate, 19 to 1000 (default 140)\n"
    "  --room BYTES       fit the tune to BYTES, cutting it at a bar line (or pattern end)\n"
    "  --wav FILE         write the tune's sound as the show plays it, as a WAV\n"
    "  --speaker          ... as the show plays it on the PC speaker, with no AdLib\n"
    "  --plays N          ... played N times over, 1 to 100 (default 1)\n"
    "  -o FILE            write the compact tune's bytes\n"
    "  -h, --help         this help\n";

constexpr const char* NAME = "music";

// "2:15.3", "48.0 s".
std::string duration(double seconds) {
    char text[32];
    if (seconds < 60) {
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    } else {
        const int minutes = static_cast<int>(seconds / 60);
        std::snprintf(text, sizeof text, "%d:%04.1f", minutes, seconds - 60 * minutes);
    }
    return text;
}

}  // namespace

int command_music(int argc, char** argv) {
    static const option OPTIONS[] = {{"music-bank", required_argument, nullptr, 'b'},
                                     {"lump", required_argument, nullptr, 'l'},
                                     {"tick", required_argument, nullptr, 't'},
                                     {"room", required_argument, nullptr, 'r'},
                                     {"wav", required_argument, nullptr, 'w'},
                                     {"speaker", no_argument, nullptr, 's'},
                                     {"plays", required_argument, nullptr, 'p'},
                                     {"help", no_argument, nullptr, 'h'},
                                     {nullptr, 0, nullptr, 0}};
    music::MusicRequest request;
    std::string wav, output;
    long room = 0, plays = 1, tick = 0;
    bool speaker = false;
    start_options();
    for (int code; (code = getopt_long(argc, argv, ":ho:", OPTIONS, nullptr)) != -1;) {
        switch (code) {
            case 'b': request.bank_path = optarg; break;
            case 'l': request.lump = optarg; break;
            case 't':
                if (!parse_number(optarg, 19, 1000, tick)) {
                    return usage_error(NAME, USAGE, "--tick takes 19 to 1000 (Hz), not '" + std::string(optarg) + "'");
                }
                break;
            case 'r':
                if (!parse_number(optarg, 1, 65535, room)) {
                    return usage_error(NAME, USAGE, "--room takes 1 to 65535 bytes, not '" + std::string(optarg) + "'");
                }
                break;
            case 'w': wav = optarg; break;
            case 's': speaker = true; break;
            case 'p':
                if (!parse_number(optarg, 1, 100, plays)) {
                    return usage_error(NAME, USAGE, "--plays takes 1 to 100, not '" + std::string(optarg) + "'");
                }
                break;
            case 'o': output = optarg; break;
            case 'h': std::fputs(USAGE, stdout); return 0;
            default: return usage_error(NAME, USAGE, option_problem(argv, code));
        }
    }
    if (argc - optind != 1) return usage_error(NAME, USAGE, argc - optind ? "one music file at a time" : "");
    if (speaker && wav.empty()) return usage_error(NAME, USAGE, "--speaker says how --wav plays the tune; give --wav");
    request.path = argv[optind];
    if (tick) request.divisor = music::divisor_of(static_cast<double>(tick));
    for (const std::string& out : {wav, output}) {
        if (!out.empty() && same_file(out, request.path)) {
            return failure(NAME, out + ": is the input; we never write over an input");
        }
    }
    if (!wav.empty() && !output.empty() && same_output(wav, output)) {
        return failure(NAME, output + ": named for both the tune and its sound");
    }
    std::string error;
    for (const std::string& out : {wav, output}) {
        if (!out.empty() && !can_write(out, error)) return failure(NAME, error);
    }

    music::OplStream stream;
    std::vector<Diagnostic> notes;
    if (Diagnostics d = music::read_music(request, stream, notes); !d.ok()) return failure(NAME, d);
    music::FittedTune fitted;
    if (Diagnostics d = music::fit_tune(stream, room ? static_cast<size_t>(room) : SIZE_MAX, fitted); !d.ok()) {
        for (Diagnostic& problem : d.list) problem.file = request.path;
        return failure(NAME, d);
    }
    const music::CompiledTune& tune = fitted.tune;
    const double rate = music::PIT_HZ / static_cast<double>(stream.divisor);
    std::printf("%s: %s\n", request.path.c_str(), stream.kind.c_str());
    std::printf("  length    %s, at %.1f ticks a second (the timer's divisor %u)\n",
                duration(fitted.whole_seconds).c_str(), rate, stream.divisor);
    const double compact = music::tune_bytes_a_minute(tune, stream), raw = music::raw_bytes_a_minute(stream);
    std::printf("  tune      %s bytes, %s a minute (as raw register writes %s a minute, %.0f times as much)\n",
                with_commas(tune.bytes.size()).c_str(), with_commas(static_cast<uint64_t>(compact)).c_str(),
                with_commas(static_cast<uint64_t>(raw)).c_str(), compact > 0 ? raw / compact : 0.0);
    std::printf("  sound     %d instrument%s (%d of them drums), %d voice%s of 9\n", tune.instruments,
                tune.instruments == 1 ? "" : "s", tune.drums, tune.voices, tune.voices == 1 ? "" : "s");
    std::printf("  picture   about %.1f dB less for the tune's bytes\n",
                music::PICTURE_DB_A_KB * static_cast<double>(tune.bytes.size()) / 1024);
    if (fitted.cut) {
        std::printf(
            "  cut       at %s to fit %s bytes: %s of %s kept (the whole tune takes %s)\n",
            fitted.cut_at_bar ? (stream.cut_points_are_bars ? "a bar line" : "a pattern's end") : "a whole second",
            with_commas(static_cast<uint64_t>(room)).c_str(), duration(fitted.kept_seconds).c_str(),
            duration(fitted.whole_seconds).c_str(), with_commas(fitted.whole_bytes).c_str());
    }
    print_notes(notes);

    if (!output.empty() && !write_file_atomically(output, tune.bytes, error)) return failure(NAME, error);
    if (!wav.empty()) {
        music::ReplayedTune replayed;
        if (Diagnostics d = music::replay_tune(tune.bytes, static_cast<int>(plays), replayed); !d.ok()) {
            return failure(NAME, "the compiled tune does not replay (a fault of ours): " + diagnostics_text(d));
        }
        const double seconds = replayed.ticks * static_cast<double>(replayed.divisor) / music::PIT_HZ;
        const std::vector<int16_t> samples = music::render_sound(music::sound_of(replayed, !speaker), seconds);
        if (!write_file_atomically(wav, music::wav_file(samples), error)) return failure(NAME, error);
        std::printf("%s: %s of sound%s\n", wav.c_str(), duration(seconds).c_str(), speaker ? " on the PC speaker" : "");
    }
    return 0;
}

}  // namespace brimshow
