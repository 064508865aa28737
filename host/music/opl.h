// The OPL2 (the chip of the AdLib card) as our music code sees it: its nine voices of
// two operators each, the registers that make a voice's instrument, a note's
// frequency, and a stream of register writes at the ticks of a timer.
//
// The chip's registers (one byte each, written through port 388h for the number and
// 389h for the value):
//   01h  bit 5 lets the operators choose a waveform;  08h  CSM, note select;
//   20h-35h, 40h-55h, 60h-75h, 80h-95h, E0h-F5h  an operator's characteristic (tremolo,
//        vibrato, sustain, KSR, multiplier), key scale and attenuation, attack and
//        decay, sustain and release, waveform;
//   A0h-A8h  a voice's F-number, low 8 bits;
//   B0h-B8h  a voice's key-on (bit 5), block (bits 2 to 4), F-number's top 2 bits;
//   BDh  tremolo and vibrato depth, rhythm mode (bit 5) and the five drums' keys;
//   C0h-C8h  a voice's feedback (bits 1 to 3) and connection (bit 0: the two
//        operators added rather than one modulating the other).
// Voice v's modulator is operator OPERATOR_OFFSET[v], its carrier that + 3. A note of
// frequency f sounds at F-number = f x 2^(20 - block) / 49716 (the chip's sample rate,
// its 14.31818 MHz clock / 288).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace brimshow::music {

constexpr uint32_t PIT_HZ = 1193182;  // the 8253's input clock
constexpr double OPL_RATE = 49716;
constexpr int OPL_VOICES = 9;
constexpr uint8_t OPERATOR_OFFSET[OPL_VOICES] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
constexpr uint8_t CARRIER = 3;  // the carrier's operator is the modulator's + 3
constexpr uint8_t REG_WAVEFORM_ENABLE = 0x01, WAVEFORM_ENABLE = 0x20;
constexpr uint8_t REG_CHARACTERISTIC = 0x20, REG_LEVEL = 0x40, REG_ATTACK = 0x60, REG_SUSTAIN = 0x80,
                  REG_WAVEFORM = 0xE0;
constexpr uint8_t REG_FNUMBER = 0xA0, REG_KEY_BLOCK = 0xB0, REG_RHYTHM = 0xBD, REG_FEEDBACK = 0xC0;
constexpr uint8_t KEY_ON = 0x20;
constexpr uint8_t RHYTHM_MODE = 0x20;  // in BDh
constexpr uint8_t MOST_ATTENUATION = 0x3F;

// The eleven registers of one voice's instrument, in the order the compact tune
// keeps them: 20h, 40h, 60h, 80h, E0h, each the modulator's then the carrier's, and
// C0h. Entries 2 and 3 are the levels, which notes change.
using OperatorSet = std::array<uint8_t, 11>;
constexpr int SET_MODULATOR_LEVEL = 2, SET_CARRIER_LEVEL = 3, SET_FEEDBACK = 10;

// The register that entry k of a voice's OperatorSet is written to.
inline uint8_t set_register(int voice, int k) {
    if (k == SET_FEEDBACK) return static_cast<uint8_t>(REG_FEEDBACK + voice);
    static constexpr uint8_t BASES[5] = {REG_CHARACTERISTIC, REG_LEVEL, REG_ATTACK, REG_SUSTAIN, REG_WAVEFORM};
    return static_cast<uint8_t>(BASES[k >> 1] + OPERATOR_OFFSET[voice] + (k & 1 ? CARRIER : 0));
}

// Where a register belongs: the voice and OperatorSet entry it is, or -1 for the
// voice when it is none of a voice's instrument registers.
struct SetPlace {
    int voice = -1, entry = -1;
};
SetPlace set_place(uint8_t reg);

// The set with its levels left out: what tells two instruments apart.
inline OperatorSet set_key(OperatorSet s) {
    s[SET_MODULATOR_LEVEL] = s[SET_CARRIER_LEVEL] = 0;
    return s;
}

// A voice's A0h and B0h for a frequency in Hz, key-on left out: the lowest block
// whose F-number still fits ten bits, for the finest steps.
struct Pitch {
    uint8_t fnumber_low = 0, key_block = 0;
};
Pitch pitch_of(double hz);

// What a voice's A0h and B0h sound, in Hz.
double frequency_of(uint8_t fnumber_low, uint8_t key_block);

// One register write, at a tick of the stream's timer.
struct OplWrite {
    uint32_t tick = 0;
    uint8_t reg = 0, value = 0;
};

// What a reader of music (the MIDI driver, AdPlug's players) hands the compiler.
struct OplStream {
    uint16_t divisor = 0;              // the timer's: a tick is divisor / 1193182 seconds
    std::vector<OplWrite> writes;      // in order; ticks never go down
    uint32_t length = 0;               // ticks from the start to the end of the music
    std::vector<uint32_t> cut_points;  // ticks where it may be cut (bar lines, pattern ends), rising
    std::vector<OperatorSet> drums;    // set_key of the instruments that are drums, not melody
    bool cut_points_are_bars = true;   // or whole seconds, where the music told none
    std::string kind;                  // what it was read as, for people: "standard MIDI, type 1"
    int voices_used = 0;               // voices that ever sounded

    double tick_seconds() const { return static_cast<double>(divisor) / PIT_HZ; }
    double seconds() const { return length * tick_seconds(); }
};

// The divisor of a rate in Hz, as the 8253 takes it (1 to 65535).
uint16_t divisor_of(double hz);

// The voices that ever sounded: those whose key-on bit was ever set.
int voices_sounding(const std::vector<OplWrite>& writes);

}  // namespace brimshow::music
