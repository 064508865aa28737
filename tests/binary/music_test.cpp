// A show with music on the real binary: made here from a small MIDI file of our own,
// run in the emulator. What the OPL2 is written, and when, against the reference
// player's replay of the tune the show carries (within one tick of the clock); the
// PC speaker's notes without an AdLib; the closing screen that waits while the tune
// plays on; and every way out leaving the timer, its vector, the chip and the speaker
// as they were, the BIOS's clock counting at 18.2 Hz all along.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "host/builder/make.h"
#include "host/builder/pieces.h"
#include "host/capture/show_probe.h"
#include "host/formats/png_io.h"
#include "host/music/genmidi.h"
#include "host/music/midi_file.h"
#include "host/music/opl_driver.h"
#include "host/music/tune.h"
#include "show_runner.h"
#include "tests/unit/music_fixtures.h"

namespace binary {
namespace {

using brimshow::music::testing::midi_file;
using brimshow::music::testing::Track;
namespace music = brimshow::music;

constexpr uint8_t ESC = 0x01;
constexpr uint8_t KEY_A = 0x1E;
constexpr uint8_t TIMER_VECTOR = 0x08;
constexpr int DIVISION = 96;  // ticks a quarter note, at 120 a minute: 192 a second

// A tune of `beats` quarter notes at 120 a minute: a melody of quavers on an organ,
// a bass on each beat, a snare on every other, so that every kind of event plays.
std::string tune_file(int beats) {
    Track melody, bass, drums;
    melody.at(0, {0xC0, 19});
    bass.at(0, {0xC1, 33});
    const int scale[] = {60, 62, 64, 65, 67, 69, 71, 72};
    for (int q = 0; q < beats * 2; ++q) {
        melody.at(0, {0x90, scale[q % 8], 100}).at(DIVISION / 2 - 4, {0x80, scale[q % 8], 0});
        melody.at(4, {0xB0, 7, 90 + q % 3});
    }
    for (int b = 0; b < beats; ++b) {
        bass.at(0, {0x91, 36 + b % 4 * 5, 110}).at(DIVISION - 8, {0x81, 36 + b % 4 * 5, 0});
        bass.at(8, {0xE1, 0, static_cast<int>(64 + b % 2 * 8)});
        drums.at(b == 0 ? 0 : DIVISION, {0x99, b % 2 ? 38 : 36, 120}).at(0, {0x89, b % 2 ? 38 : 36, 0});
    }
    return midi_file(1, DIVISION, {melody.end(), bass.end(), drums.end()});
}

music::OplStream tune_stream(int beats) {
    music::Score score;
    music::Bank bank;
    music::OplStream stream;
    EXPECT_TRUE(music::read_midi(tune_file(beats), "tune.mid", score).ok());
    EXPECT_TRUE(music::read_default_bank(bank).ok());
    EXPECT_TRUE(music::drive_opl(score, bank, music::divisor_of(music::DEFAULT_TICK_HZ), "tune.mid", stream).ok());
    return stream;
}

// A picture the show takes as it is: two colours, the band's rows colour 0.
std::string picture_file() {
    brimshow::IndexedImage image;
    image.width = SCREEN_WIDTH;
    image.height = SCREEN_HEIGHT;
    image.pixels.assign(SCREEN_PIXELS, 0);
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            if ((y < BAND_TOP_ROW || y > BAND_BOTTOM_ROW) && (x / 40 + y / 40) % 2)
                image.pixels[y * SCREEN_WIDTH + x] = 1;
        }
    }
    image.palette.assign(PALETTE_BYTES, 0);
    image.palette[3] = 200, image.palette[4] = 80, image.palette[5] = 40;
    image.palette[TEXT_COLOUR * 3 + 1] = 255;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(brimshow::encode_indexed_png("picture.png", image, bytes).ok());
    return std::string(bytes.begin(), bytes.end());
}

struct MusicShow {
    std::vector<uint8_t> com;
    builder::MakeResult made;
    music::ReplayedTune replayed;  // the tune it carries, played over and over
    double tick_seconds = 0;
};

// A show of a short text (about 4 s of scroll) with a tune of `beats` beats.
MusicShow music_show(int beats, builder::MusicLoop loop, int plays = 1) {
    MusicShow show;
    builder::MakeRequest request;
    request.picture = {"picture.png", picture_file()};
    request.text = {"text.txt", "A SHOW WITH MUSIC."};
    request.music_name = "tune.mid";
    request.music = tune_stream(beats);
    request.music_loop = loop;
    const brimshow::Diagnostics made = builder::make_show(request, show.made);
    EXPECT_TRUE(made.ok()) << brimshow::diagnostics_text(made);
    show.com = show.made.com;
    builder::ShowMusic carried;
    EXPECT_TRUE(builder::read_show_music(show.com, carried));
    EXPECT_TRUE(music::replay_tune(carried.tune, plays, show.replayed).ok());
    show.tick_seconds = carried.divisor / static_cast<double>(TIMER_INPUT_HZ);
    return show;
}

bool timer_register(uint8_t reg) { return reg >= 0x02 && reg <= 0x04; }

// The writes the player made, from its first reset on: the detection's to the timers
// left out.
std::vector<pc::OplWrite> player_writes(const pc::Machine& machine) {
    std::vector<pc::OplWrite> writes;
    for (const pc::OplWrite& w : machine.opl_writes()) {
        if (!timer_register(w.reg)) writes.push_back(w);
    }
    return writes;
}

// Holds the machine's writes to the replay's: the same registers and values in the
// same order, each within one tick after the replay's tick, counted from the first
// (and the pauses of the writes before it in that tick: a reset's 130 take a
// twentieth of a tick).
::testing::AssertionResult writes_follow_replay(const pc::Machine& machine, const MusicShow& show, size_t count) {
    const std::vector<pc::OplWrite> writes = player_writes(machine);
    if (writes.size() < count || show.replayed.writes.size() < count) {
        return ::testing::AssertionFailure() << count << " writes wanted, the machine made " << writes.size()
                                             << " and the replay " << show.replayed.writes.size();
    }
    const double start = machine.clock().seconds(writes.front().at);
    for (size_t i = 0; i < count; ++i) {
        const pc::OplWrite& w = writes[i];
        const music::OplWrite& r = show.replayed.writes[i];
        const double tick = (machine.clock().seconds(w.at) - start) / show.tick_seconds;
        if (w.reg != r.reg || w.value != r.value || tick < r.tick - 1e-6 || tick > r.tick + 1.05) {
            return ::testing::AssertionFailure()
                   << "write " << i << ": register " << int(w.reg) << " <- " << int(w.value) << " at tick " << tick
                   << ", the replay's register " << int(r.reg) << " <- " << int(r.value) << " at tick " << r.tick;
        }
    }
    return ::testing::AssertionSuccess();
}

// The chip sounds nothing: every voice keyed off, no drum of rhythm mode struck.
bool chip_silent(const pc::Machine& machine) {
    const auto& regs = machine.opl().registers();
    for (int v = 0; v < music::OPL_VOICES; ++v) {
        if (regs[music::REG_KEY_BLOCK + v] & music::KEY_ON) return false;
    }
    return (regs[music::REG_RHYTHM] & 0x3F) == 0;
}

bool speaker_silent(const pc::Machine& machine) {
    const auto& changes = machine.speaker_changes();
    return changes.empty() || !(changes.back().gate && changes.back().data);
}

std::vector<uint8_t> bios_timer_vector(const std::vector<uint8_t>& com) {
    pc::Machine fresh;
    emulator::Emulator untouched(fresh);
    std::string error;
    EXPECT_TRUE(untouched.load(com, emulator::Options(), error)) << error;
    return untouched.read_memory(4 * TIMER_VECTOR, 4);
}

// Everything a show with music changed is put back, and DOS's clock kept its rate.
void expect_put_back(const ShowRun& run, const std::vector<uint8_t>& bios_vector) {
    EXPECT_EQ(run.machine->pit_counter(0).written_divisor(), 65536u) << "the BIOS's rate";
    EXPECT_EQ(run.emulator->read_memory(4 * TIMER_VECTOR, 4), bios_vector) << "the BIOS's handler";
    EXPECT_TRUE(chip_silent(*run.machine)) << "the chip sounds on";
    EXPECT_TRUE(speaker_silent(*run.machine)) << "the speaker sounds on";
    const double seconds = run.machine->clock().seconds(run.result.instructions);
    EXPECT_NEAR(static_cast<double>(run.machine->bios_timer_ticks()), seconds * 1193182 / 65536, 1.5);
}

double seconds_at_end(const ShowRun& run) { return run.machine->clock().seconds(run.result.instructions); }

// When the player started: its first reset of the chip.
double tune_start(const ShowRun& run) { return run.machine->clock().seconds(player_writes(*run.machine).front().at); }

// The instant the show set text mode for its closing screen.
double closing_seconds(const ShowRun& run) {
    for (const pc::ServiceCall& call : run.machine->calls()) {
        if (call.interrupt == 0x10 && call.ax == 0x0003) return run.machine->clock().seconds(call.instructions);
    }
    return -1;
}

TEST(Music, TheChipIsWrittenTheTunesEventsAtTheirTicks) {
    // Shorter than the text: it ends while the text scrolls; longer: the closing screen
    // stands until its end.
    for (const int beats : {3, 14}) {
        SCOPED_TRACE(std::to_string(beats) + " beats");
        const MusicShow show = music_show(beats, builder::MusicLoop::once);
        ShowSetup setup;
        setup.image = show.com;
        const ShowRun run = run_show(setup);
        ASSERT_EQ(run.result.ending, emulator::Ending::program_end) << run.result.message;
        EXPECT_TRUE(writes_follow_replay(*run.machine, show, show.replayed.writes.size()));
        // Nothing after the tune's own end but nothing: the show ended with it, or had
        // ended before.
        EXPECT_EQ(player_writes(*run.machine).size(), show.replayed.writes.size());
        const double tune = show.replayed.ticks * show.tick_seconds;
        if (beats > 10) {
            EXPECT_LT(closing_seconds(run), tune) << "the text ends first";
            EXPECT_NEAR(seconds_at_end(run), tune_start(run) + tune, 0.05);
        }
        EXPECT_TRUE(run.machine->speaker_changes().empty()) << "the AdLib plays alone";
    }
}

TEST(Music, WithoutAnAdlibTheSpeakerPlaysTheMelody) {
    const MusicShow show = music_show(3, builder::MusicLoop::once);
    ShowSetup setup;
    setup.image = show.com;
    setup.settings.adlib = false;
    const ShowRun run = run_show(setup);
    ASSERT_EQ(run.result.ending, emulator::Ending::program_end) << run.result.message;
    EXPECT_TRUE(player_writes(*run.machine).empty());
    // The speaker's states, the last of each tick's, against the replay's divisors.
    const auto& changes = run.machine->speaker_changes();
    ASSERT_FALSE(changes.empty());
    std::vector<std::pair<double, uint32_t>> heard;  // seconds, divisor or 0
    for (const pc::SpeakerChange& c : changes) {
        const double t = run.machine->clock().seconds(c.at);
        const uint32_t divisor = c.gate && c.data ? c.divisor : 0;
        if (!heard.empty() && t - heard.back().first < show.tick_seconds / 4) heard.pop_back();
        heard.push_back({t, divisor});
    }
    const auto& wanted = show.replayed.speaker;
    ASSERT_EQ(heard.size(), wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i) {
        SCOPED_TRACE("note " + std::to_string(i));
        EXPECT_EQ(heard[i].second, wanted[i].divisor);
        const double tick = (heard[i].first - heard[0].first) / show.tick_seconds;
        EXPECT_NEAR(tick, wanted[i].tick - wanted[0].tick, 1.01);
    }
    EXPECT_TRUE(speaker_silent(*run.machine));
}

TEST(Music, TheClosingScreenStandsUntilTheTunesEndOrAKeyAfterThoseTypedDuringTheShow) {
    const MusicShow once = music_show(14, builder::MusicLoop::once);
    const double tune = once.replayed.ticks * once.tick_seconds;
    ShowSetup setup;
    setup.image = once.com;
    // A key typed while the text scrolls is flushed, and does not end the closing screen.
    setup.keys = {{pc::KeyEvent::When::poll, 3, KEY_A}, {pc::KeyEvent::When::poll, 4, KEY_A | 0x80}};
    const ShowRun typed = run_show(setup);
    ASSERT_EQ(typed.result.ending, emulator::Ending::program_end) << typed.result.message;
    EXPECT_GT(seconds_at_end(typed), tune);
    // One pressed at the closing screen ends it, and the music, at the next tick.
    const double closing = closing_seconds(typed);
    const uint64_t at = static_cast<uint64_t>((closing + 1) * 54e6);
    setup.keys = {{pc::KeyEvent::When::instruction, at, KEY_A}};
    const ShowRun pressed = run_show(setup);
    ASSERT_EQ(pressed.result.ending, emulator::Ending::program_end) << pressed.result.message;
    EXPECT_NEAR(seconds_at_end(pressed), closing + 1, 2 * once.tick_seconds);
    EXPECT_TRUE(chip_silent(*pressed.machine));

    // Looping, it stands until a key, the tune again and again; until the text ends,
    // the tune stops with the text and the closing screen stands no longer.
    const MusicShow loop = music_show(3, builder::MusicLoop::loop, 4);
    setup.image = loop.com;
    const ShowRun looped = run_show(setup);
    ASSERT_EQ(looped.result.ending, emulator::Ending::program_end) << looped.result.message;
    EXPECT_NEAR(seconds_at_end(looped), closing + 1, 2 * loop.tick_seconds);
    EXPECT_GT(seconds_at_end(looped), 2.5 * loop.replayed.ticks / 4 * loop.tick_seconds);
    const double played = (seconds_at_end(looped) - tune_start(looped)) / loop.tick_seconds;
    size_t before = 0;
    while (before < loop.replayed.writes.size() && loop.replayed.writes[before].tick + 1 < played) ++before;
    EXPECT_TRUE(writes_follow_replay(*looped.machine, loop, before));

    const MusicShow text = music_show(3, builder::MusicLoop::text, 4);
    setup.image = text.com;
    setup.keys.clear();
    const ShowRun until_text = run_show(setup);
    ASSERT_EQ(until_text.result.ending, emulator::Ending::program_end) << until_text.result.message;
    EXPECT_NEAR(seconds_at_end(until_text), closing_seconds(until_text), 0.01);
    EXPECT_TRUE(chip_silent(*until_text.machine));
}

// Whatever moment Esc comes at, with the AdLib or without, the show ends with the
// chip and the speaker silent and the timer as the BIOS had it.
TEST(Music, EscAtAnyMomentSilencesTheMusicAndPutsTheTimerBack) {
    const MusicShow show = music_show(14, builder::MusicLoop::loop);
    const std::vector<uint8_t> bios_vector = bios_timer_vector(show.com);
    ShowSetup setup;
    setup.image = show.com;
    // Looping, it ends at a key at the closing screen, which comes when the tools press it.
    setup.keys = {{pc::KeyEvent::When::instruction, probe::closing_key_at(show.com, ""), KEY_A}};
    const ShowRun whole = run_show(setup);
    ASSERT_EQ(whole.result.ending, emulator::Ending::program_end) << whole.result.message;
    expect_put_back(whole, bios_vector);
    const uint64_t end = whole.result.instructions;
    const pc::KeyEvent closing_key = setup.keys.front();
    uint64_t seed = 0x5EED;
    for (const bool adlib : {true, false}) {
        for (int i = 0; i < 6; ++i) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            const uint64_t at = 1 + (seed >> 33) % end;
            SCOPED_TRACE(std::string(adlib ? "AdLib" : "speaker") + ", Esc down at instruction " + std::to_string(at));
            setup.settings.adlib = adlib;
            // Esc just before the closing screen is one of the keys typed during the show, which
            // the closing screen lets go: the key that ends it comes later.
            setup.keys = {{pc::KeyEvent::When::instruction, at, ESC}, closing_key};
            const ShowRun run = run_show(setup);
            ASSERT_EQ(run.result.ending, emulator::Ending::program_end) << run.result.message;
            expect_put_back(run, bios_vector);
        }
    }
}

// The show looks for the AdLib as the programs of its day did, by its timer 1, and
// waits for the timer on the 8253, so that a machine of any speed finds it.
TEST(Music, TheAdlibIsFoundOnEveryMachine) {
    const MusicShow show = music_show(3, builder::MusicLoop::once);
    for (const double mips : {1.0, 4.8, 54.0, 500.0}) {
        for (const bool adlib : {true, false}) {
            SCOPED_TRACE(std::to_string(mips) + " MIPS, " + (adlib ? "with" : "without") + " an AdLib");
            ShowSetup setup;
            setup.image = show.com;
            setup.mips = mips;
            setup.settings.adlib = adlib;
            setup.stop_after_frames = 3;
            const ShowRun run = run_show(setup);
            ASSERT_EQ(run.result.ending, emulator::Ending::paused) << run.result.message;
            // The chip reset and played, or the speaker: never both.
            EXPECT_EQ(player_writes(*run.machine).empty(), !adlib);
            EXPECT_EQ(run.machine->speaker_changes().empty(), adlib);
        }
    }
}

}  // namespace
}  // namespace binary
