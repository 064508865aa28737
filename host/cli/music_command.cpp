// brimshow music: a music file compiled into the show's compact tune, with what make
// will say of it, and its sound as the show's player makes it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "host/cli/commands.h"
#include "host/common/files.h"
#include "host/formats/text_lines.h"
#include "host/music/fit.h"
#include "host/music/genmidi.h"
#include "host/music/music_file.h"
#include "host/music/opl_driver.h"
#include "host/music/sound.h"

namespace brimshow {

namespace {

music::MusicRequest lump_named_by(const char* option) {
    music::MusicRequest request;
    request.lump_option = option;
    return request;
}

struct MusicOptions {
    music::MusicRequest request = lump_named_by("--lump");
    std::string wav, output;
    long room = 0, plays = 1, tick = 0;
    bool speaker = false;
};

// A whole number from `min` to `max` into `out`, or "OPTION takes WHAT, not 'VALUE'".
bool read_whole(const char* option, const char* what, const char* value, long min, long max, long& out,
                std::string& error) {
    if (parse_number(value, min, max, out)) return true;
    error = std::string(option) + " takes " + what + ", not '" + value + "'";
    return false;
}

const Command<MusicOptions>& music_command() {
    using O = MusicOptions;
    static const Command<MusicOptions> command{
        "music",
        "compile music (MIDI, AdLib formats) into the show's tune, and hear it",
        {"[options] FILE"},
        "Compiles music into the show's compact tune and says what it takes. FILE is standard MIDI (type 0 or 1, "
        "General MIDI, percussion on channel 10) or any format AdPlug plays (HSC, RAD, D00, A2M, IMF, DRO, CMF, "
        "ROL, ...).",
        {{{"music-bank", 0, "FILE",
           "the instruments for MIDI: a WAD with a GENMIDI lump, or the lump itself (default: Freedoom's bank, "
           "which brimshow carries: nothing need be installed for it)",
           nullptr},
          [](O& o, const char* v, std::string&) {
              o.request.bank_path = v;
              return true;
          }},
         {{"lump", 0, "NAME", "FILE is a WAD and the music is its MIDI lump NAME (D_RUNNIN)", nullptr},
          [](O& o, const char* v, std::string&) {
              o.request.lump = v;
              return true;
          }},
         {{"tick", 0, "HZ", "MIDI's timer rate, 19 to 1000 (default 140)", nullptr},
          [](O& o, const char* v, std::string& error) {
              return read_whole("--tick", "19 to 1000 (Hz)", v, 19, 1000, o.tick, error);
          }},
         {{"room", 0, "BYTES",
           "fit the tune to BYTES, cutting it at a bar line (or pattern end); without it, to the 60,000 a show carries",
           nullptr},
          [](O& o, const char* v, std::string& error) {
              return read_whole("--room", "1 to 65535 bytes", v, 1, 65535, o.room, error);
          }},
         {{"wav", 0, "FILE", "write the tune's sound as the show plays it, as a WAV", nullptr}, set_text<&O::wav>},
         {{"speaker", 0, nullptr, "... as the show plays it on the PC speaker, with no AdLib", nullptr},
          set_flag<&O::speaker>},
         {{"plays", 0, "N", "... played N times over, 1 to 100, an hour of sound at most (default 1)", nullptr},
          [](O& o, const char* v, std::string& error) {
              return read_whole("--plays", "1 to 100", v, 1, 100, o.plays, error);
          }},
         {{nullptr, 'o', "FILE", "write the compact tune's bytes", nullptr}, set_text<&O::output>}},
        ""};
    return command;
}

constexpr const char* NAME = "music";
constexpr double MOST_SOUND_SECONDS = 3600;  // 330 MB of samples at 48 kHz, as long as a tune may be

// "2:15.3", "48.0 s".
std::string duration(double seconds) {
    char text[32];
    const long tenths = std::lround(seconds * 10);  // rounded once, so 179.96 s is 3:00.0, not 2:60.0
    if (tenths < 600) {
        std::snprintf(text, sizeof text, "%ld.%ld s", tenths / 10, tenths % 10);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld.%ld", tenths / 600, tenths % 600 / 10, tenths % 10);
    }
    return text;
}

}  // namespace

CommandText music_text() { return music_command().text(); }

int command_music(int argc, char** argv) {
    MusicOptions o;
    Words words;
    if (const int done = read_options(music_command(), argc, argv, o, words); done >= 0) return done;
    const std::string usage = help_text(music_text());
    music::MusicRequest& request = o.request;
    const std::string &wav = o.wav, &output = o.output;
    const long room = o.room, plays = o.plays, tick = o.tick;
    const bool speaker = o.speaker;
    if (words.operands.size() != 1) {
        return usage_error(NAME, usage, words.operands.empty() ? "no music file given" : "one music file at a time");
    }
    if (speaker && wav.empty()) return usage_error(NAME, usage, "--speaker says how --wav plays the tune; give --wav");
    request.path = words.operands[0];
    if (tick) request.divisor = music::divisor_of(static_cast<double>(tick));
    // The inputs: the music, and the bank that MIDI's instruments come from, given or
    // Freedoom's by default.
    std::vector<std::string> inputs = {request.path};
    if (!request.bank_path.empty()) {
        inputs.push_back(request.bank_path);
    } else {
        inputs.insert(inputs.end(), std::begin(music::FREEDOOM_WADS), std::end(music::FREEDOOM_WADS));
    }
    for (const std::string& out : {wav, output}) {
        for (const std::string& in : inputs) {
            if (!out.empty() && same_file(out, in)) {
                return failure(NAME, out + ": is " + (in == request.path ? "the input" : "the instrument bank") +
                                         "; we never write over an input");
            }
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
    const size_t held = room ? static_cast<size_t>(room) : SIZE_MAX;
    if (Diagnostics d = music::fit_tune(stream, held, fitted); !d.ok()) {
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
            with_commas(std::min(held, music::TUNE_MOST_BYTES)).c_str(), duration(fitted.kept_seconds).c_str(),
            duration(fitted.whole_seconds).c_str(), with_commas(fitted.whole_bytes).c_str());
    }
    print_notes(notes);

    // The sound is made whole in memory, twice (the samples and the file): the hour a
    // tune may last, played as often as --plays allows, would take gigabytes.
    if (!wav.empty() && fitted.kept_seconds * static_cast<double>(plays) > MOST_SOUND_SECONDS) {
        return failure(NAME, wav + ": " + std::to_string(plays) + " plays of " + duration(fitted.kept_seconds) +
                                 " are " + duration(fitted.kept_seconds * static_cast<double>(plays)) +
                                 " of sound, and a WAV of ours holds " + duration(MOST_SOUND_SECONDS) +
                                 " at most: give fewer --plays");
    }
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
