#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "host/formats/picture_fit.h"
#include "host/music/adplug_reader.h"
#include "host/music/fit.h"
#include "host/music/genmidi.h"
#include "host/music/midi_file.h"
#include "host/music/opl_driver.h"
#include "host/music/sound.h"
#include "host/music/tune.h"
#include "tests/unit/folders.h"
#include "tests/unit/music_fixtures.h"

namespace brimshow::music {
namespace {

using testing::ok;

using testing::Chip;
using testing::midi_file;
using testing::Track;

const Bank& freedoom_bank() {
    static Bank bank;
    static bool read = false;
    if (!read) {
        std::string error;
        EXPECT_TRUE(ok(read_default_bank(bank), error)) << error;
        read = true;
    }
    return bank;
}

const uint16_t TICK = divisor_of(DEFAULT_TICK_HZ);

// ---- Standard MIDI files -----------------------------------------------------------

// Two tracks at 480 ticks a quarter: the tempo halves after two quarters and the
// signature is 3/4; the notes use running status, a SysEx between them, a note on of
// velocity 0 for an off, and a meta text event to skip.
TEST(MidiFile, ReadsTimesThroughTheTempoMapAndBarsThroughTheSignature) {
    Track conductor;
    conductor.at(0, {0xFF, 0x58, 0x04, 3, 2, 24, 8}).at(960, {0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90}).end(2880);
    Track notes;
    notes.at(0, {0x90, 60, 100})
        .at(480, {62, 90})  // running status
        .at(0, {0xF0, 0x03, 0x7E, 0x09, 0xF7})
        .at(0, {0xFF, 0x01, 0x02, 'h', 'i'})
        .at(480, {0x90, 60, 0})
        .at(480, {0x80, 62, 0})
        .end();
    Score score;
    std::string error;
    ASSERT_TRUE(ok(read_midi(midi_file(1, 480, {conductor, notes}), "song.mid", score), error)) << error;
    const std::vector<ScoreEvent> want = {
        {0, 0x90, 60, 100}, {500'000, 0x90, 62, 90}, {1'000'000, 0x80, 60, 0}, {1'250'000, 0x80, 62, 0}};
    ASSERT_EQ(score.events.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(score.events[i].time_us, want[i].time_us);
        EXPECT_EQ(score.events[i].status, want[i].status);
        EXPECT_EQ(score.events[i].data1, want[i].data1);
    }
    // 3/4: a bar is 1,440 ticks; 960 of them at 0.5 s a quarter, the rest at 0.25 s.
    EXPECT_EQ(score.bar_lines, (std::vector<int64_t>{1'250'000, 2'000'000}));
    EXPECT_EQ(score.length_us, 2'500'000);
    EXPECT_EQ(score.kind, "standard MIDI, type 1, 2 tracks");
}

TEST(MidiFile, RefusesBrokenFilesNamingTheByte) {
    const std::string header = "MThd" + testing::be(6, 4);
    auto one_track = [](const std::string& body) {
        return "MThd" + testing::be(6, 4) + testing::be(0, 2) + testing::be(1, 2) + testing::be(96, 2) + "MTrk" +
               testing::be(static_cast<uint32_t>(body.size()), 4) + body;
    };
    struct Case {
        std::string bytes, message;
    } cases[] = {
        {"RIFF\x04\0\0\0WAVE", "song.mid: byte 0: not a standard MIDI file"},
        {header + testing::be(2, 2) + testing::be(1, 2) + testing::be(96, 2), "byte 8: a MIDI file of type 2"},
        {header + testing::be(0, 2) + testing::be(0, 2) + testing::be(96, 2), "byte 10: a MIDI file with no tracks"},
        {header + testing::be(0, 2) + testing::be(1, 2) + testing::be(0, 2), "byte 12: a MIDI division of zero"},
        {"MThd" + testing::be(4, 4) + std::string(6, '\0'), "byte 4: a MIDI header of 4 bytes"},
        {header + testing::be(0, 2) + testing::be(1, 2) + testing::be(96, 2),
         "byte 14: a MIDI file whose header promises tracks but holds none"},
        // Running status with no status before it.
        {one_track(std::string("\x00\x3C\x40", 3)), "byte 23: a data byte 3Ch with no status before it"},
        // A data byte with its top bit set, in a note on.
        {one_track(std::string("\x00\x90\x3C\xC0", 4)), "byte 25: a data byte C0h has its top bit set"},
        // A delta time of five bytes.
        {one_track(std::string("\x81\x81\x81\x81\x01\x90\x3C\x40", 8)), "byte 22: a variable-length number of more"},
        // A note cut off by the end of its track.
        {one_track(std::string("\x00\x90\x3C", 3)), "byte 23: a message cut off by the end of its track"},
        // A meta event longer than its track.
        {one_track(std::string("\x00\xFF\x01\x10zz", 6)), "byte 23: a meta event longer than the rest"},
        {one_track(std::string("\x00\xFF\x51\x03\x00\x00\x00", 7)), "byte 23: a tempo of zero"},
        {one_track(std::string("\x00\xF2\x00\x00", 4)), "byte 23: a system message F2h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Score score;
        std::string error;
        EXPECT_FALSE(ok(read_midi(c.bytes, "song.mid", score), error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// What people's files get wrong and players take: a track length past the end of the
// file, no end-of-track event, and the RIFF wrapper.
TEST(MidiFile, TakesWhatPlayersTake) {
    Track t;
    t.at(0, {0x90, 60, 100}).at(96, {0x80, 60, 0});
    std::string file = midi_file(0, 96, {t});
    file[21] = 0x7F;  // the track's length, far beyond the file
    Score score;
    std::string error;
    ASSERT_TRUE(ok(read_midi(file, "song.mid", score), error)) << error;
    EXPECT_EQ(score.events.size(), 2u);
    EXPECT_EQ(score.length_us, 500'000);
    // Taken, with a note: a file cut short may sound nothing like its song.
    ASSERT_EQ(score.notes.size(), 1u);
    EXPECT_EQ(score.notes[0].code, DiagnosticCode::midi_cut_short);
    EXPECT_EQ(score.notes[0].words, "the file ends inside track 1 of 1: it may be cut short; what it holds is played");
    // A header that promises more tracks than the file holds.
    std::string fewer = midi_file(1, 96, {t});
    fewer[11] = 3;
    ASSERT_TRUE(ok(read_midi(fewer, "song.mid", score), error)) << error;
    ASSERT_EQ(score.notes.size(), 1u);
    EXPECT_EQ(score.notes[0].words,
              "the file ends after 1 of its 3 tracks: it may be cut short; what it holds is played");

    const std::string plain = midi_file(0, 96, {t});
    std::string riff = "RIFF" + std::string(4, '\0') + "RMIDdata";
    for (int i = 0; i < 4; ++i) riff.push_back(static_cast<char>(plain.size() >> 8 * i));
    riff += plain;
    ASSERT_TRUE(ok(read_midi(riff, "song.rmi", score), error)) << error;
    EXPECT_EQ(score.events.size(), 2u);
    EXPECT_TRUE(score.notes.empty()) << "a whole file is taken without a word";
}

// ---- The bank -----------------------------------------------------------------------

TEST(Genmidi, ReadsFreedoomsBankFromTheWadAndAsARawLump) {
    const Bank& bank = freedoom_bank();
    EXPECT_EQ(bank.instruments[0].name, "Acoustic Grand Piano");
    EXPECT_EQ(bank.instruments[BANK_MELODIC].name, "Acoustic Bass Drum");
    EXPECT_TRUE(bank.instruments[BANK_MELODIC].fixed_pitch);
    std::string wad, lump, error;
    std::vector<WadLump> lumps;
    ASSERT_TRUE(read_file(FREEDOOM_WADS[0], wad, error));
    ASSERT_TRUE(ok(read_wad_directory(wad, "freedoom2.wad", lumps), error));
    ASSERT_TRUE(find_wad_lump(wad, lumps, "GENMIDI", lump));
    Bank raw;
    ASSERT_TRUE(ok(read_bank(lump, "GENMIDI.op2", raw), error)) << error;
    for (int i = 0; i < BANK_INSTRUMENTS; ++i) {
        EXPECT_EQ(raw.instruments[i].name, bank.instruments[i].name);
        EXPECT_EQ(raw.instruments[i].carrier.attack_decay, bank.instruments[i].carrier.attack_decay);
    }
    struct Case {
        std::string bytes, message;
    } cases[] = {
        {lump.substr(0, 100), "bank.op2: byte 0: a GENMIDI bank of 100 bytes; it has 11908"},
        {"PWAD" + std::string("\x01\0\0\0\x0C\0\0\0", 8) + std::string("\x10\0\0\0\0\0\0\0GENMIDI\0", 16),
         "bank.op2: byte 16: its GENMIDI lump does not start"},
        {"PWAD" + std::string("\x05\0\0\0\x0C\0\0\0", 8), "bank.op2: byte 8: a WAD directory of 5 lumps at byte 12"},
        {"PWAD" + std::string("\0\0\0\0\x0C\0\0\0", 8), "bank.op2: a WAD file with no GENMIDI lump"},
        {"MThd", "bank.op2: byte 0: neither a WAD file nor a GENMIDI bank"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Bank b;
        EXPECT_FALSE(ok(read_bank(c.bytes, "bank.op2", b), error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// ---- The driver ---------------------------------------------------------------------

// The registers after every write up to and with tick `tick`.
Chip chip_at(const std::vector<OplWrite>& writes, uint32_t tick) {
    Chip chip;
    for (const OplWrite& w : writes) {
        if (w.tick > tick) break;
        chip.write(w.reg, w.value);
    }
    return chip;
}

OplStream drive(const std::vector<ScoreEvent>& events, int64_t length_us = 2'000'000) {
    Score score;
    score.events = events;
    score.length_us = length_us;
    OplStream stream;
    std::string error;
    EXPECT_TRUE(ok(drive_opl(score, freedoom_bank(), TICK, "song.mid", stream), error)) << error;
    return stream;
}

double sounding_hz(const Chip& chip, int v) {
    return frequency_of(chip.regs[REG_FNUMBER + v], chip.regs[REG_KEY_BLOCK + v] & ~KEY_ON);
}

// A note plays at its pitch (with the instrument's offset), at General MIDI's loudness
// for its velocity and the channel's volume, and bends by the range RPN 0 sets.
TEST(OplDriver, PlaysPitchLoudnessAndBend) {
    const BankInstrument& flute = freedoom_bank().instruments[73];
    OplStream s = drive({{0, 0xC0, 73, 0},
                         {0, 0xB0, 7, 127},
                         {0, 0x90, 69, 64},
                         {500'000, 0xB0, 101, 0},
                         {500'000, 0xB0, 100, 0},
                         {500'000, 0xB0, 6, 12},  // a bend range of an octave
                         {500'000, 0xE0, 0x7F, 0x7F}});
    const Chip at_start = chip_at(s.writes, 0);
    EXPECT_TRUE(at_start.regs[REG_KEY_BLOCK] & KEY_ON);
    EXPECT_NEAR(sounding_hz(at_start, 0), 440 * std::pow(2, flute.note_offset / 12.0), 0.6);
    // Velocity 64: 40 log10(64 / 127) = -11.9 dB, 16 steps of 0.75 dB.
    EXPECT_EQ(at_start.regs[set_register(0, SET_CARRIER_LEVEL)], flute.carrier.scale | (flute.carrier.level + 16));
    EXPECT_EQ(at_start.regs[set_register(0, 4)], flute.modulator.attack_decay);
    const Chip bent = chip_at(s.writes, 70);
    EXPECT_NEAR(sounding_hz(bent, 0) / sounding_hz(at_start, 0), 2 * std::pow(2, -12.0 / 8192 / 12), 0.003);
}

// Channel 10 plays GENMIDI's drum for the note, at the drum's own fixed note.
TEST(OplDriver, PlaysDrumsAtTheirFixedNotes) {
    const BankInstrument& snare = freedoom_bank().instruments[BANK_MELODIC + 38 - FIRST_PERCUSSION_NOTE];
    OplStream s = drive({{0, 0x99, 38, 127}, {0, 0x99, 20, 127}});  // 20: no drum of GENMIDI's
    const Chip chip = chip_at(s.writes, 0);
    EXPECT_EQ(chip.regs[set_register(0, 0)], snare.modulator.characteristic);
    const double want = 440 * std::pow(2, (snare.fixed_note + snare.note_offset - 69) / 12.0);
    EXPECT_NEAR(sounding_hz(chip, 0) / want, 1, 0.002);
    EXPECT_EQ(s.voices_used, 1);
    EXPECT_EQ(s.drums.size(), 1u);
}

// Ten notes at once on nine voices: the tenth takes the voice of the first.
TEST(OplDriver, StealsTheOldestVoiceAndDefersAnOffOnItsOwnTick) {
    std::vector<ScoreEvent> events;
    for (int i = 0; i < 10; ++i) events.push_back({i * 20'000, 0x90, static_cast<uint8_t>(50 + i), 100});
    events.push_back({500'000, 0x90, 80, 100});
    events.push_back({500'000, 0x80, 80, 0});  // on and off in one tick
    OplStream s = drive(events);
    const uint32_t tenth = static_cast<uint32_t>(std::lround(0.18 * DEFAULT_TICK_HZ));
    const Chip chip = chip_at(s.writes, tenth);
    for (int v = 0; v < OPL_VOICES; ++v) EXPECT_TRUE(chip.regs[REG_KEY_BLOCK + v] & KEY_ON) << v;
    EXPECT_NEAR(sounding_hz(chip, 0), 440 * std::pow(2, (59 - 69) / 12.0), 2);
    // The note of one tick still sounds in its tick, and ends in the next.
    const uint32_t short_note = static_cast<uint32_t>(std::lround(0.5 * PIT_HZ / TICK));
    int voice = -1;
    for (const OplWrite& w : s.writes) {
        if (w.tick == short_note && w.reg >= REG_KEY_BLOCK && w.reg < REG_KEY_BLOCK + 9 && (w.value & KEY_ON)) {
            voice = w.reg - REG_KEY_BLOCK;
        }
    }
    ASSERT_GE(voice, 0);
    EXPECT_TRUE(chip_at(s.writes, short_note).regs[REG_KEY_BLOCK + voice] & KEY_ON);
    EXPECT_FALSE(chip_at(s.writes, short_note + 1).regs[REG_KEY_BLOCK + voice] & KEY_ON);
}

TEST(OplDriver, HoldsNotesUnderTheSustainPedal) {
    OplStream s = drive({{0, 0x90, 60, 100}, {0, 0xB0, 64, 127}, {100'000, 0x80, 60, 0}, {300'000, 0xB0, 64, 0}});
    EXPECT_TRUE(chip_at(s.writes, 28).regs[REG_KEY_BLOCK] & KEY_ON);
    EXPECT_FALSE(chip_at(s.writes, 42).regs[REG_KEY_BLOCK] & KEY_ON);
}

// ---- The compact tune ---------------------------------------------------------------

// The writes of a stream before `end`, as a chip left by the player's reset sees them.
Chip source_chip_at(const OplStream& s, uint32_t tick) {
    Chip chip;
    for (auto [reg, value] : reset_writes()) chip.write(reg, value);
    for (const OplWrite& w : s.writes) {
        if (w.tick > tick) break;
        chip.write(w.reg, w.value);
    }
    return chip;
}

// Each voice's key-on bit as it goes in a tick: what the ear hears of the order of
// the writes within one (a note ended and started again).
std::map<std::pair<uint32_t, int>, std::vector<bool>> key_edges(const std::vector<OplWrite>& writes, uint32_t end) {
    std::map<std::pair<uint32_t, int>, std::vector<bool>> edges;
    bool on[OPL_VOICES] = {};
    for (const OplWrite& w : writes) {
        if (w.tick >= end || w.reg < REG_KEY_BLOCK || w.reg >= REG_KEY_BLOCK + OPL_VOICES) continue;
        const int v = w.reg - REG_KEY_BLOCK;
        const bool now = w.value & KEY_ON;
        if (now != on[v]) edges[{w.tick, v}].push_back(now);
        on[v] = now;
    }
    return edges;
}

// The tune's player leaves the chip as the stream does at the end of every tick, and
// starts and ends the same notes in the same order within each tick, whatever the
// stream: our driver on a Freedoom track, AdPlug's players, and random writes to every
// register (with runs of one voice's instrument and key, as real streams have).
size_t expect_same_sound(const OplStream& stream, uint32_t end) {
    CompiledTune tune;
    std::string error;
    EXPECT_TRUE(ok(compile_tune(stream, end, tune), error)) << error;
    ReplayedTune replayed;
    EXPECT_TRUE(ok(replay_tune(tune.bytes, 1, replayed), error)) << error;
    EXPECT_EQ(replayed.ticks, end);
    EXPECT_EQ(tune.ticks, end);
    Chip source, player;
    for (auto [reg, value] : reset_writes()) source.write(reg, value);
    size_t s = 0, p = 0;
    // The player's reset at tick 0 comes before the stream's first writes.
    for (uint32_t tick = 0; tick < end; ++tick) {
        for (; s < stream.writes.size() && stream.writes[s].tick == tick; ++s) {
            source.write(stream.writes[s].reg, stream.writes[s].value);
        }
        for (; p < replayed.writes.size() && replayed.writes[p].tick == tick; ++p) {
            player.write(replayed.writes[p].reg, replayed.writes[p].value);
        }
        if (source.regs != player.regs) {
            for (int r = 0; r < 256; ++r) {
                EXPECT_EQ(source.regs[r], player.regs[r])
                    << "register " << std::hex << r << " at tick " << std::dec << tick;
            }
            return tune.repeats;
        }
    }
    std::vector<OplWrite> played(replayed.writes.begin() + static_cast<long>(reset_writes().size()),
                                 replayed.writes.end());
    EXPECT_EQ(key_edges(stream.writes, end), key_edges(played, end));
    // At the end every key is off.
    for (; p < replayed.writes.size(); ++p) player.write(replayed.writes[p].reg, replayed.writes[p].value);
    for (int v = 0; v < OPL_VOICES; ++v) EXPECT_FALSE(player.regs[REG_KEY_BLOCK + v] & KEY_ON);
    return tune.repeats;
}

OplStream random_stream(uint32_t seed) {
    std::mt19937 random(seed);
    OplStream s;
    s.divisor = TICK;
    uint32_t tick = 0;
    for (int i = 0; i < 4000; ++i) {
        tick += random() % 4 == 0 ? random() % 30 : 0;
        const int v = static_cast<int>(random() % OPL_VOICES);
        switch (random() % 6) {
            case 0:  // an instrument, sometimes one of a few seen before
                for (int k = 0; k < 11; ++k) {
                    const uint8_t value =
                        random() % 3 ? static_cast<uint8_t>(k * 17 + random() % 3) : static_cast<uint8_t>(random());
                    s.writes.push_back({tick, set_register(v, k), value});
                }
                break;
            case 1:
                s.writes.push_back({tick, static_cast<uint8_t>(REG_FNUMBER + v), static_cast<uint8_t>(random())});
                [[fallthrough]];
            case 2:
                s.writes.push_back({tick, static_cast<uint8_t>(REG_KEY_BLOCK + v), static_cast<uint8_t>(random())});
                break;
            case 3:
                s.writes.push_back({tick, set_register(v, SET_CARRIER_LEVEL), static_cast<uint8_t>(random())});
                break;
            default: s.writes.push_back({tick, static_cast<uint8_t>(random()), static_cast<uint8_t>(random())}); break;
        }
    }
    s.length = tick + 10;
    return s;
}

TEST(Tune, ReplaysIntoTheSameChipAtEveryTick) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("random stream " + std::to_string(seed));
        const OplStream s = random_stream(seed);
        expect_same_sound(s, s.length);
        expect_same_sound(s, s.length / 3);  // cut, with notes sounding
    }
    for (const char* lump : {"D_RUNNIN", "D_DM2TTL"}) {
        SCOPED_TRACE(lump);
        Score score;
        OplStream s;
        std::string error;
        ASSERT_TRUE(ok(read_midi(testing::freedoom_track(lump), lump, score), error)) << error;
        ASSERT_TRUE(ok(drive_opl(score, freedoom_bank(), TICK, lump, s), error)) << error;
        EXPECT_GT(expect_same_sound(s, s.length), 10u) << "what the music plays again is played by REPEAT";
    }
    ScratchFolder folder("tune");
    const std::string files[][2] = {{"scale.imf", testing::imf_file(40)}, {"song.hsc", testing::hsc_file()}};
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const std::string path = folder.path() + "/" + name;
        testing::write_bytes(path, bytes);
        OplStream s;
        std::vector<Diagnostic> notes;
        std::string error;
        ASSERT_TRUE(ok(read_adplug(path, name, s, notes), error)) << error;
        expect_same_sound(s, s.length);
    }
}

// A tune played twice over is the same writes again after the first END, from its
// own tick on.
TEST(Tune, LoopsToItsStart) {
    const OplStream s = random_stream(7);
    CompiledTune tune;
    ReplayedTune once, twice;
    std::string error;
    ASSERT_TRUE(ok(compile_tune(s, s.length, tune), error)) << error;
    ASSERT_TRUE(ok(replay_tune(tune.bytes, 1, once), error)) << error;
    ASSERT_TRUE(ok(replay_tune(tune.bytes, 2, twice), error)) << error;
    EXPECT_EQ(twice.ticks, 2 * once.ticks);
    const size_t reset = reset_writes().size();
    // The first play's END resets the chip, and that reset starts the second play.
    ASSERT_EQ(twice.writes.size(), 2 * once.writes.size() - reset);
    const size_t second = once.writes.size() - reset;
    for (size_t i = 0; i < once.writes.size(); ++i) {
        const OplWrite& a = once.writes[i];
        const OplWrite& b = twice.writes[second + i];
        ASSERT_EQ(b.tick, a.tick + once.ticks) << i;
        ASSERT_EQ(b.reg, a.reg) << i;
        ASSERT_EQ(b.value, a.value) << i;
    }
}

TEST(Tune, RefusesBytesThatAreNoTune) {
    const std::string header = std::string("\x4B\x21\x00\x00\x00", 5);
    struct Case {
        std::string bytes, message;
    } cases[] = {
        {"\x4B\x21", "byte 0: a tune of 2 bytes has no header"},
        {std::string("\0\0\0\0\0\x70", 6), "byte 0: a divisor of 0"},
        {std::string("\x4B\x21\x02\x00\x00", 5), "byte 2: the instruments and pitches run past"},
        {std::string("\x4B\x21\x00\x01\x00\x70", 6), "byte 3: the first drum lies beyond"},
        {header, "byte 5: the tune ends without END"},
        {header + "\x09", "byte 5: voice 9 of nine"},
        {header + std::string("\x20\x00", 2), "byte 5: instrument 0 of 0"},
        {header + std::string("\x10\x00", 2), "byte 5: pitch 0 of 0"},
        {header + std::string("\xF1\x00", 2), "byte 5: a wait of 0 ticks"},
        {header + "\x80\x81\x80\x80\x01", "byte 5: a wait cut short or of more than three bytes"},
        {header + "\x41\x10", "byte 5: a NOTE cut short"},
        {header + "\x61\x10\x10", "byte 5: a WRITE cut short or with a voice"},
        {header + "\x73", "byte 5: no such event"},
        {header + std::string("\x72\x05\x00", 3), "byte 5: a REPEAT cut short"},
        // A REPEAT of itself, of bytes before the events, and of nothing.
        {header + std::string("\x72\x05\x00\x01", 4), "byte 5: a REPEAT of 1 events from byte 5, not among"},
        {header + std::string("\x00\x72\x04\x00\x01", 5), "byte 6: a REPEAT of 1 events from byte 4"},
        {header + std::string("\x00\x72\x05\x00\x00", 5), "byte 6: a REPEAT of 0 events"},
        // One that would play an END (an operand read as an event), and one that would
        // play itself.
        {header + std::string("\x30\x70\x72\x06\x00\x01", 6), "byte 6: an END or a REPEAT among the events"},
        {header + std::string("\x00\x72\x05\x00\x02", 5), "byte 6: an END or a REPEAT among the events"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ReplayedTune replayed;
        std::string error;
        EXPECT_FALSE(ok(replay_tune(std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()), 1, replayed), error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// The speaker plays the highest voice that sounds with a melodic instrument, at the
// divisor of its frequency; drums and rhythm mode's voices are left to the AdLib.
TEST(Tune, PlaysTheHighestMelodyOnTheSpeaker) {
    OplStream s;
    s.divisor = TICK;
    const OperatorSet melody = {0x21, 0x10, 0x21, 0x00, 0xF2, 0xF2, 0x44, 0x44, 0, 0, 0x08};
    const OperatorSet drum = {0x01, 0x00, 0x01, 0x00, 0xF8, 0xF8, 0x77, 0x77, 0, 0, 0x0E};
    s.drums.push_back(set_key(drum));
    auto instrument = [&](uint32_t tick, int v, const OperatorSet& set) {
        for (int k = 0; k < 11; ++k) s.writes.push_back({tick, set_register(v, k), set[k]});
    };
    auto note = [&](uint32_t tick, int v, double hz, bool on) {
        const Pitch p = pitch_of(hz);
        s.writes.push_back({tick, static_cast<uint8_t>(REG_FNUMBER + v), p.fnumber_low});
        s.writes.push_back(
            {tick, static_cast<uint8_t>(REG_KEY_BLOCK + v), static_cast<uint8_t>(p.key_block | (on ? KEY_ON : 0))});
    };
    instrument(0, 0, melody);
    instrument(0, 1, melody);
    instrument(0, 2, drum);
    instrument(0, 7, melody);
    note(0, 0, 220, true);
    note(10, 1, 330, true);
    note(10, 2, 2000, true);  // a drum, higher: not the melody
    note(20, 1, 330, false);
    s.writes.push_back({30, REG_RHYTHM, RHYTHM_MODE});
    note(30, 7, 880, true);  // a drum voice of rhythm mode
    note(40, 0, 220, false);
    s.length = 50;
    CompiledTune tune;
    ReplayedTune replayed;
    std::string error;
    ASSERT_TRUE(ok(compile_tune(s, s.length, tune), error)) << error;
    EXPECT_EQ(tune.drums, 1);
    ASSERT_TRUE(ok(replay_tune(tune.bytes, 1, replayed), error)) << error;
    auto divisor_near = [](double hz) { return PIT_HZ / hz; };
    ASSERT_EQ(replayed.speaker.size(), 4u);
    EXPECT_EQ(replayed.speaker[0].tick, 0u);
    EXPECT_NEAR(replayed.speaker[0].divisor, divisor_near(220), divisor_near(220) * 0.002);
    EXPECT_EQ(replayed.speaker[1].tick, 10u);
    EXPECT_NEAR(replayed.speaker[1].divisor, divisor_near(330), divisor_near(330) * 0.002);
    EXPECT_EQ(replayed.speaker[2].tick, 20u);
    EXPECT_EQ(replayed.speaker[2].divisor, replayed.speaker[0].divisor);
    EXPECT_EQ(replayed.speaker[3].tick, 40u);
    EXPECT_EQ(replayed.speaker[3].divisor, 0);
}

// ---- Fitting the room ----------------------------------------------------------------

TEST(FitTune, KeepsTheWholeTuneOrCutsAtABarOrRefusesWithTheFigures) {
    Score score;
    OplStream s;
    std::string error;
    ASSERT_TRUE(ok(read_midi(testing::freedoom_track("D_RUNNIN"), "D_RUNNIN", score), error)) << error;
    ASSERT_TRUE(ok(drive_opl(score, freedoom_bank(), TICK, "D_RUNNIN", s), error)) << error;
    FittedTune whole, cut;
    ASSERT_TRUE(ok(fit_tune(s, 60'000, whole), error)) << error;
    EXPECT_FALSE(whole.cut);
    EXPECT_EQ(whole.kept_seconds, whole.whole_seconds);
    ASSERT_TRUE(ok(fit_tune(s, whole.tune.bytes.size() / 3, cut), error)) << error;
    EXPECT_TRUE(cut.cut);
    EXPECT_TRUE(cut.cut_at_bar);
    EXPECT_LE(cut.tune.bytes.size(), whole.tune.bytes.size() / 3);
    const uint32_t at = cut.tune.ticks;
    EXPECT_NE(std::find(s.cut_points.begin(), s.cut_points.end(), at), s.cut_points.end());
    // The next bar would not have fitted.
    const auto next = std::upper_bound(s.cut_points.begin(), s.cut_points.end(), at);
    ASSERT_NE(next, s.cut_points.end());
    CompiledTune longer;
    ASSERT_TRUE(ok(compile_tune(s, *next, longer), error));
    EXPECT_GT(longer.bytes.size(), whole.tune.bytes.size() / 3);
    EXPECT_NEAR(cut.kept_seconds, at * s.tick_seconds(), 1e-9);

    FittedTune refused;
    EXPECT_FALSE(ok(fit_tune(s, 200, refused), error));
    EXPECT_NE(error.find("the tune does not fit: its first 4.0 s take"), std::string::npos) << error;
    EXPECT_NE(error.find("bytes and the room holds 200"), std::string::npos) << error;
}

// ---- The sound ----------------------------------------------------------------------

// The frequency of a tone by its rising zero crossings.
double measured_hz(const std::vector<int16_t>& samples, size_t from, size_t to, int rate) {
    size_t first = 0, last = 0, crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (!crossings) first = i;
            last = i;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * static_cast<double>(rate) / (last - first) : 0;
}

// A sine on the carrier alone sounds at the frequency of its F-number and block; the
// speaker at 1193182 / divisor; rendered in pieces, as a recording takes them, the
// samples are those of one piece.
TEST(Sound, RendersTheChipAndTheSpeakerAtTheirPitch) {
    std::vector<SoundWrite> writes;
    auto opl = [&](double t, int reg, int value) {
        writes.push_back({t, SoundDevice::opl2, static_cast<uint16_t>(reg), static_cast<uint8_t>(value)});
    };
    // A sine carrier, multiplier 1, with a silent modulator (connection 1: added).
    for (auto [reg, value] : std::initializer_list<std::pair<int, int>>{{0x20, 0x21},
                                                                        {0x23, 0x21},
                                                                        {0x40, 0x3F},
                                                                        {0x43, 0x00},
                                                                        {0x60, 0xF0},
                                                                        {0x63, 0xF0},
                                                                        {0x80, 0x0F},
                                                                        {0x83, 0x0F},
                                                                        {0xC0, 0x01}}) {
        opl(0, reg, value);
    }
    const Pitch a = pitch_of(440);
    opl(0, 0xA0, a.fnumber_low);
    opl(0, 0xB0, a.key_block | KEY_ON);
    opl(1, 0xB0, a.key_block);
    const uint16_t divisor = 1193182 / 660;
    writes.push_back({1.5, SoundDevice::speaker, PORT_PIT_MODE, PIT_CHANNEL_2_SQUARE});
    writes.push_back({1.5, SoundDevice::speaker, PORT_PIT_COUNTER_2, static_cast<uint8_t>(divisor)});
    writes.push_back({1.5, SoundDevice::speaker, PORT_PIT_COUNTER_2, static_cast<uint8_t>(divisor >> 8)});
    writes.push_back({1.5, SoundDevice::speaker, PORT_SPEAKER, SPEAKER_GATE | SPEAKER_DATA});
    writes.push_back({2.5, SoundDevice::speaker, PORT_SPEAKER, 0});
    const std::vector<int16_t> whole = render_sound(writes, 3);
    ASSERT_EQ(whole.size(), 3u * SOUND_RATE);
    EXPECT_NEAR(measured_hz(whole, SOUND_RATE / 10, SOUND_RATE * 9 / 10, SOUND_RATE),
                frequency_of(a.fnumber_low, a.key_block), 0.5);
    EXPECT_NEAR(measured_hz(whole, SOUND_RATE * 16 / 10, SOUND_RATE * 24 / 10, SOUND_RATE), PIT_HZ / double(divisor),
                0.5);
    int loudest = 0;
    for (size_t i = SOUND_RATE * 26 / 10; i < whole.size(); ++i) loudest = std::max(loudest, std::abs(int(whole[i])));
    EXPECT_LE(loudest, 4) << "silence after the speaker is off and the note has died away";

    WrittenSound track(writes);
    std::vector<int16_t> pieces;
    for (int frame = 1; frame <= 90; ++frame) track.render_to(frame / 30.0, pieces);
    EXPECT_EQ(pieces, whole);
}

TEST(Sound, WritesAWavFile) {
    const std::vector<uint8_t> wav = wav_file({1, -2, 300}, 48000);
    ASSERT_EQ(wav.size(), 44u + 6);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(wav[4] | wav[5] << 8, 36 + 6);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(wav[22], 1);  // one channel
    EXPECT_EQ(wav[24] | wav[25] << 8 | wav[26] << 16, 48000);
    EXPECT_EQ(wav[34], 16);  // bits a sample
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(wav[46] | wav[47] << 8, 0xFFFE);
}

}  // namespace
}  // namespace brimshow::music

namespace brimshow::music {
namespace {

using testing::ok;

// What a tune's bytes cost a photo in the room of a show: the room encoder run with
// and without them; about a tenth of a dB a KB, the estimate make gives.
TEST(PictureCost, IsTheRoomEncodersDifference) {
    std::string bytes, error;
    ASSERT_TRUE(read_file(std::string(BRIMSHOW_SOURCE_DIR) + "/tests/fixtures/photos/cat.jpg", bytes, error)) << error;
    RgbaImage photo;
    ASSERT_TRUE(ok(decode_picture_file(bytes, "cat.jpg", photo), error)) << error;
    const RgbaImage screen = fit_to_screen(photo, Fit::cover, {0, 0, 0});
    PictureCost cost;
    const size_t room = 56'000, tune = 8 * 1024;
    ASSERT_TRUE(ok(picture_cost(screen, room, tune, {0, 0, 0}, {0, 255, 0}, 256, cost), error)) << error;
    const double per_kb = (cost.without_tune_db - cost.with_tune_db) / 8;
    std::printf("cat.jpg in %zu bytes: %.2f dB, with a tune of 8 KB %.2f dB: %.3f dB a KB\n", room,
                cost.without_tune_db, cost.with_tune_db, per_kb);
    EXPECT_GT(per_kb, PICTURE_DB_A_KB / 3);
    EXPECT_LT(per_kb, PICTURE_DB_A_KB * 3);
    EXPECT_FALSE(ok(picture_cost(screen, 1000, 1000, {0, 0, 0}, {0, 255, 0}, 256, cost), error));
    EXPECT_NE(error.find("leave nothing of the room's 1000 for the picture"), std::string::npos) << error;
}

}  // namespace
}  // namespace brimshow::music
