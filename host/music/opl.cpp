#include "host/music/opl.h"

#include <algorithm>
#include <cmath>

namespace brimshow::music {

SetPlace set_place(uint8_t reg) {
    if (reg >= REG_FEEDBACK && reg < REG_FEEDBACK + OPL_VOICES) return {reg - REG_FEEDBACK, SET_FEEDBACK};
    static constexpr uint8_t BASES[5] = {REG_CHARACTERISTIC, REG_LEVEL, REG_ATTACK, REG_SUSTAIN, REG_WAVEFORM};
    for (int b = 0; b < 5; ++b) {
        if (reg < BASES[b] || reg >= BASES[b] + 0x16) continue;
        const int op = reg - BASES[b];
        for (int v = 0; v < OPL_VOICES; ++v) {
            if (op == OPERATOR_OFFSET[v]) return {v, 2 * b};
            if (op == OPERATOR_OFFSET[v] + CARRIER) return {v, 2 * b + 1};
        }
    }
    return {};
}

Pitch pitch_of(double hz) {
    int block = 0;
    double fnumber = hz * (1 << 20) / OPL_RATE;
    while (fnumber >= 1023.5 && block < 7) {
        fnumber /= 2;
        ++block;
    }
    const int f = std::clamp(static_cast<int>(std::lround(fnumber)), 1, 1023);
    return {static_cast<uint8_t>(f & 0xFF), static_cast<uint8_t>(block << 2 | f >> 8)};
}

double frequency_of(uint8_t fnumber_low, uint8_t key_block) {
    const int f = fnumber_low | (key_block & 3) << 8, block = key_block >> 2 & 7;
    return f * OPL_RATE / static_cast<double>(1 << (20 - block));
}

uint16_t divisor_of(double hz) { return static_cast<uint16_t>(std::clamp<long>(std::lround(PIT_HZ / hz), 1, 65535)); }

int voices_sounding(const std::vector<OplWrite>& writes) {
    unsigned seen = 0;
    for (const OplWrite& w : writes) {
        if (w.reg >= REG_KEY_BLOCK && w.reg < REG_KEY_BLOCK + OPL_VOICES && (w.value & KEY_ON)) {
            seen |= 1u << (w.reg - REG_KEY_BLOCK);
        }
    }
    return __builtin_popcount(seen);
}

}  // namespace brimshow::music
