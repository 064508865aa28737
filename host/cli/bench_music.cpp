// The benchmark's music figures: bytes a minute of some of Freedoom's tracks as the
// show's compact tune, against the same music as a raw dump of the register writes
// our driver makes (4 bytes a write, as IMF stores them) and as the MIDI file itself;
// and the player: its bytes, and what its timer interrupt costs a 386SX-16, measured
// on shows made with those tracks.
#include <cstdio>
#include <string>
#include <vector>

#include "host/builder/make.h"
#include "host/builder/pieces.h"
#include "host/capture/show_probe.h"
#include "host/cli/bench.h"
#include "host/common/files.h"
#include "host/common/machines.h"
#include "host/emulator/emulator.h"
#include "host/formats/png_io.h"
#include "host/music/fit.h"
#include "host/music/genmidi.h"
#include "host/music/midi_file.h"
#include "host/music/opl_driver.h"

namespace brimshow {

namespace {

// The slowest machine a show is for, and how long its interrupts are measured.
constexpr double MEASURED_SECONDS = 30;

// A picture that goes in as it is: a checkerboard of two colours, the band black.
std::string plain_picture() {
    IndexedImage image;
    image.width = SCREEN_WIDTH;
    image.height = SCREEN_HEIGHT;
    image.pixels.assign(SCREEN_PIXELS, 0);
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            const bool band = y >= BAND_TOP_ROW && y <= BAND_BOTTOM_ROW;
            if (!band && (x / 40 + y / 40) % 2) image.pixels[static_cast<size_t>(y) * SCREEN_WIDTH + x] = 1;
        }
    }
    image.palette.assign(PALETTE_BYTES, 0);
    image.palette[3] = 200;
    image.palette[TEXT_COLOUR * 3 + 1] = 255;
    std::vector<uint8_t> bytes;
    (void)encode_indexed_png("picture.png", image, bytes);
    return std::string(bytes.begin(), bytes.end());
}

struct HandlerCost {
    double per_second = 0;  // instructions a second in the program's interrupt handlers
    double ticks = 0;       // handlers a second
    bool ok = false;
};

// The show run on a 386SX-16 for MEASURED_SECONDS of its time, its tune looping, the
// text scrolling and then its closing screen standing.
HandlerCost handler_cost(const std::vector<uint8_t>& com, bool adlib) {
    HandlerCost cost;
    pc::Settings settings;
    settings.adlib = adlib;
    pc::Machine machine(settings);
    emulator::Emulator emu(machine);
    emulator::Options options;
    const double mips = find_machine("386sx-16")->mips;
    options.mips = mips;
    options.time_budget_seconds = 0;
    options.instruction_budget = 0;
    std::string error;
    if (!emu.load(com, options, error)) return cost;
    const emulator::Result result = emu.run(static_cast<uint64_t>(MEASURED_SECONDS * mips * 1e6));
    if (result.ending != emulator::Ending::paused) return cost;
    const double seconds = machine.clock().seconds(emu.instructions());
    cost.per_second = static_cast<double>(emu.handler_instructions()) / seconds;
    cost.ticks = static_cast<double>(emu.handlers_timed()) / seconds;
    cost.ok = true;
    return cost;
}

}  // namespace

std::string player_figures(const std::vector<std::pair<std::string, music::OplStream>>& tunes) {
    std::string out;
    char line[320];
    const builder::PieceImage* player = builder::carried_piece(PIECE_MUSIC);
    const builder::PieceImage* clock = builder::carried_piece(PIECE_CLOCK);
    if (player == nullptr || clock == nullptr) return "  (this program carries no player)\n";
    std::snprintf(line, sizeof line,
                  "  the player: %zu bytes of code and data, with the clock's %zu; its tune behind it\n", player->size,
                  clock->size);
    out += line;
    const double mips = find_machine("386sx-16")->mips;
    out += "  the timer interrupt on a 386SX-16 (" + std::to_string(mips).substr(0, 3) +
           " MIPS), the clock and the player, the tune looping:\n";
    builder::MakeRequest request;
    request.picture = {"picture.png", plain_picture()};
    request.text = {"text.txt", "THE INTERRUPT'S COST, MEASURED AS THE TEXT SCROLLS AND THE CLOSING SCREEN STANDS."};
    request.music_loop = builder::MusicLoop::loop;
    for (const auto& [name, stream] : tunes) {
        request.music_name = name;
        request.music = stream;
        builder::MakeResult made;
        if (Diagnostics d = builder::make_show(request, made); !d.ok()) {
            out += "  " + name + ": " + diagnostics_text(d) + "\n";
            continue;
        }
        const HandlerCost with = handler_cost(made.com, true), without = handler_cost(made.com, false);
        if (!with.ok || !without.ok) {
            out += "  " + name + ": the show did not run\n";
            continue;
        }
        std::snprintf(line, sizeof line,
                      "  %-9s %5.0f Hz  AdLib %6.0f instructions a second (%.2f%%), PC speaker %6.0f (%.2f%%)\n",
                      name.c_str(), with.ticks, with.per_second, 100 * with.per_second / (mips * 1e6),
                      without.per_second, 100 * without.per_second / (mips * 1e6));
        out += line;
    }
    return out;
}

std::string music_figures(std::vector<std::pair<std::string, music::OplStream>>* streams) {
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
        if (streams != nullptr) streams->push_back({t.lump, stream});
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
