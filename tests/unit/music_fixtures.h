// Music for tests, made in the test: standard MIDI files byte by byte, small AdLib
// files of two formats AdPlug plays (IMF, a timed dump at 560 Hz; HSC, a tracker with
// an order list), Freedoom's MIDI tracks from Debian's WADs, and a model of the
// OPL2's registers to compare two streams of writes with.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/common/files.h"
#include "host/formats/diagnostic.h"
#include "host/music/genmidi.h"
#include "host/music/opl.h"

namespace brimshow::music::testing {

// Whether a library call did what was asked, with its words in `error` when not.
inline bool ok(const Diagnostics& d, std::string& error) {
    error = diagnostics_text(d);
    return d.ok();
}

inline std::string vlq(uint32_t v) {
    std::string out(1, static_cast<char>(v & 0x7F));
    while (v >>= 7) out.insert(out.begin(), static_cast<char>(0x80 | (v & 0x7F)));
    return out;
}

inline std::string be(uint32_t v, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>(v >> 8 * i));
    return out;
}

// A track's events: each a delta time and its bytes as they stand in the file.
struct Track {
    std::string bytes;
    Track& at(uint32_t delta, std::initializer_list<int> event) {
        bytes += vlq(delta);
        for (int b : event) bytes.push_back(static_cast<char>(b));
        return *this;
    }
    Track& end(uint32_t delta = 0) { return at(delta, {0xFF, 0x2F, 0x00}); }
};

inline std::string midi_file(int format, int division, const std::vector<Track>& tracks) {
    std::string out = "MThd" + be(6, 4) + be(format, 2) + be(static_cast<uint32_t>(tracks.size()), 2) + be(division, 2);
    for (const Track& t : tracks) out += "MTrk" + be(static_cast<uint32_t>(t.bytes.size()), 4) + t.bytes;
    return out;
}

// One of Freedoom's MIDI tracks (the freedoom package's WADs).
inline std::string freedoom_track(const std::string& lump, const char* wad = FREEDOOM_WADS[0]) {
    std::string bytes, track, error;
    std::vector<WadLump> lumps;
    if (!read_file(wad, bytes, error) || !ok(read_wad_directory(bytes, wad, lumps), error) ||
        !find_wad_lump(bytes, lumps, lump, track)) {
        ADD_FAILURE() << "no " << lump << " in " << wad << ": " << error;
    }
    return track;
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// An IMF file of the plainest kind (no header, a first record of zeros, then
// register, value and a 2-byte delay at 560 Hz): an instrument and a rising scale
// of `notes` notes on voice 0, a quarter of a second each, with a chord below.
inline std::string imf_file(int notes) {
    std::string out(4, '\0');
    auto write = [&](int reg, int value, int delay = 0) {
        out.push_back(static_cast<char>(reg));
        out.push_back(static_cast<char>(value));
        out.push_back(static_cast<char>(delay & 0xFF));
        out.push_back(static_cast<char>(delay >> 8));
    };
    write(0x01, 0x20);
    for (int v : {0, 1}) {
        const int op = OPERATOR_OFFSET[v];
        for (auto [reg, value] : std::initializer_list<std::pair<int, int>>{{0x20, 0x01},
                                                                            {0x23, 0x01},
                                                                            {0x40, 0x12},
                                                                            {0x43, 0x02},
                                                                            {0x60, 0xF2},
                                                                            {0x63, 0xF3},
                                                                            {0x80, 0x45},
                                                                            {0x83, 0x47},
                                                                            {0xE0, 0x00},
                                                                            {0xE3, 0x00}}) {
            write(reg + op, value);
        }
        write(0xC0 + v, 0x06);
    }
    const int scale[8] = {0x157, 0x181, 0x1B0, 0x1CA, 0x202, 0x241, 0x287, 0x2AE};
    for (int i = 0; i < notes; ++i) {
        const int f = scale[i % 8], block = 4 + i / 8 % 2;
        if (i % 4 == 0) {
            write(0xA1, scale[(i / 4) % 3] & 0xFF);
            write(0xB1, 0x20 | 3 << 2 | scale[(i / 4) % 3] >> 8);
        }
        write(0xA0, f & 0xFF);
        write(0xB0, 0x20 | block << 2 | f >> 8, 120);
        write(0xB0, block << 2 | f >> 8, 20);
        if (i % 4 == 3) write(0xB1, 3 << 2);
    }
    return out;
}

// An HSC file: 128 instruments of 12 bytes, 51 orders, 64-row patterns of 9
// channels (a note byte: 0 none, n + 1 note n, 7Fh off; an effect byte), at 18.2
// ticks a second and a row every `speed` ticks. Two patterns of arpeggios and a bass,
// played in the orders 0, 1, 0.
inline std::string hsc_file() {
    std::string out(128 * 12, '\0');
    auto instrument = [&](int i, std::array<int, 12> bytes) {
        for (int k = 0; k < 12; ++k) out[12 * i + k] = static_cast<char>(bytes[k]);
    };
    // carrier 20h, modulator 20h, carrier 40h, modulator 40h, carrier 60h, modulator 60h,
    // carrier 80h, modulator 80h, C0h, carrier E0h, modulator E0h, slide.
    instrument(0, {0x01, 0x02, 0x00, 0x1A, 0xF4, 0xF2, 0x46, 0x55, 0x0A, 0x00, 0x00, 0x00});
    instrument(1, {0x01, 0x01, 0x00, 0x10, 0xE5, 0xD7, 0x34, 0x25, 0x06, 0x00, 0x01, 0x00});
    std::string orders(51, static_cast<char>(0xFF));
    orders[0] = 0;
    orders[1] = 1;
    orders[2] = 0;
    out += orders;
    for (int p = 0; p < 2; ++p) {
        std::string pattern(64 * 9 * 2, '\0');
        auto cell = [&](int row, int channel, int note, int effect) {
            pattern[(row * 9 + channel) * 2] = static_cast<char>(note);
            pattern[(row * 9 + channel) * 2 + 1] = static_cast<char>(effect);
        };
        cell(0, 0, 0x80, 0);  // instrument 0 on channel 0, 1 on channel 1
        cell(0, 1, 0x80, 1);
        cell(0, 2, 0, 0xF2);  // a row every 3 ticks
        for (int row = 1; row < 64; ++row) {
            const int base = p ? 5 : 0;
            cell(row, 0, 1 + 48 + base + (row % 3) * 4, 0);
            if (row % 8 == 1) cell(row, 1, 1 + 36 + base, 0);
            if (row % 8 == 5) cell(row, 1, 0x7F, 0);
        }
        out += pattern;
    }
    return out;
}

// The OPL2's registers, as writes leave them.
struct Chip {
    std::array<uint8_t, 256> regs{};
    void write(uint8_t reg, uint8_t value) {
        if (reg >= 0x02 && reg <= 0x04) return;  // the timers, which make no sound
        regs[reg] = value;
    }
};

}  // namespace brimshow::music::testing
