// The benchmark's music figures: bytes a minute of some of Freedoom's tracks as the
// show's compact tune, against the same music as a raw dump of the register writes
// our driver makes (4 bytes a write, as IMF stores them) and as the MIDI file itself.
#include <cstdio>
#include <string>
#include <vector>

#include "host/cli/bench.h"
#include "host/common/files.h"
#include "host/music/fit.h"
#include "host/music/genmidi.h"
#include "host/music/midi_file.h"
#include "host/music/opl_driver.h"

namespace brimshow {

std::string music_figures() {
    using namespace music;
    struct Track {
        const char* wad;
        const char* lump;
    } const TRACKS[] = {{FREEDOOM_WADS[0], "D_RUNNIN"},
                        {FREEDOOM_WADS[0], "D_READ_M"},
                        {FREEDOOM_WADS[0], "D_DM2TTL"},
                        {FREEDOOM_WADS[0], "D_ROMERO"},
                        {FREEDOOM_WADS[1], "D_E1M1"}};
    Bank bank;
    std::string error;
    if (Diagnostics d = read_default_bank(bank); !d.ok()) return "  (" + diagnostics_text(d) + ")\n";
    std::string out;
    std::string loaded_name, wad;
    std::vector<WadLump> lumps;
    char line[256];
    for (const Track& t : TRACKS) {
        if (loaded_name != t.wad) {
            if (!read_file(t.wad, wad, error)) {
                out += "  (" + error + ")\n";
                continue;
            }
            if (Diagnostics d = read_wad_directory(wad, t.wad, lumps); !d.ok()) {
                out += "  (" + diagnostics_text(d) + ")\n";
                continue;
            }
            loaded_name = t.wad;
        }
        std::string midi;
        Score score;
        OplStream stream;
        CompiledTune tune;
        Diagnostics d;
        if (!find_wad_lump(wad, lumps, t.lump, midi)) {
            out += std::string("  ") + t.lump + ": no such lump\n";
            continue;
        }
        if (d = read_midi(midi, t.lump, score); d.ok())
            d = drive_opl(score, bank, divisor_of(DEFAULT_TICK_HZ), t.lump, stream);
        if (d.ok()) d = compile_tune(stream, stream.length, tune);
        if (!d.ok()) {
            out += "  " + diagnostics_text(d) + "\n";
            continue;
        }
        const double compact = tune_bytes_a_minute(tune, stream), raw = raw_bytes_a_minute(stream);
        const double as_midi = midi.size() / (stream.seconds() / 60);
        std::snprintf(line, sizeof line, "  %-9s %5.1f min  %7.0f  %7.0f (%4.1f x)  %7.0f (%4.1f x)  %3d + %3d\n",
                      t.lump, stream.seconds() / 60, compact, raw, raw / compact, as_midi, as_midi / compact,
                      tune.instruments, tune.pitches);
        out += line;
    }
    return "  track     length    tune     raw writes        MIDI file       instruments + pitches\n"
           "                      (bytes a minute)\n" +
           out;
}

}  // namespace brimshow
