// The compact tune: the show's own form of music for the OPL2, compiled from any
// stream of register writes (opl.h), and replayed by a small player in the show's
// timer interrupt into the same writes at the same ticks.
//
// The bytes (words little-endian):
//   +0  the timer's divisor (2 bytes): the player's tick is 1193182 / divisor a second
//   +2  n, the number of instruments (1 byte), 0 to 255
//   +3  d, the first drum (1 byte): instruments d to n - 1 are drums, which the PC
//       speaker does not play; d = n when there are none
//   +4  m, the number of pitches (1 byte), 0 to 255
//   +5  the instruments, 11 bytes each: the registers 20h, 40h, 60h, 80h and E0h of
//       a voice's modulator then of its carrier, in that order, pairwise, then C0h
//   +5 + 11n  the pitches, 2 bytes each: A0h, and B0h without its key-on bit
//   +5 + 11n + 2m  the events, to the END event.
// An event is a byte, then its operands:
//   bit 7     a wait follows the operands: a number of ticks, 1 to 65535, in seven
//             bits a byte, the most significant first, with bit 7 set on every byte
//             but the last (three bytes at most);
//   bits 6-4  what it does;   bits 3-0  v, the voice (0 to 8) it does it to.
//   0  KEY OFF v            B0h+v <- B0h+v as last written, with key-on cleared
//   1  PLAY v, p            A0h+v <- pitch p's A0h, B0h+v <- its B0h with key-on set
//   2  INSTRUMENT v, i      instrument i's 11 bytes to voice v's registers in order
//   3  LEVEL v, x           40h of v's carrier <- x
//   4  NOTE v, lo, hi       A0h+v <- lo, B0h+v <- hi
//   5  KEY v, x             B0h+v <- x; with v = 15, BDh <- x
//   6  WRITE r, x           register r <- x (v is 0)
//   7  v = 0: END; v = 1: nothing (a wait alone);
//      v = 2: REPEAT o, n: the n events (1 to 255) from byte o of the tune (2 bytes),
//      with their waits, then on after the REPEAT. No REPEAT carries a wait, and none
//      stands among the events it repeats, nor END.
// Voice v's modulator is operator 0, 1, 2, 8, 9, 10, 16, 17, 18 for v = 0 to 8, and
// its carrier that + 3; operator o's register of group G (20h, 40h, ...) is G + o.
//
// The player:
//   - starts, and ends, with the chip's reset: 00h to B0h-B8h (every key off), 3Fh to
//     the eighteen 40h registers (silence), 00h to 01h, 08h, BDh, 20h-35h, 60h-75h,
//     80h-95h, E0h-F5h (the operators that exist), A0h-A8h and C0h-C8h, in that order;
//   - counts a wait down one a tick; the first tick reads events, and so does every
//     tick at which the wait reaches zero, up to and with the next event that carries
//     a wait;
//   - at END resets the chip and stops, or, looping, resets it and reads on from the
//     first event in the same tick;
//   - keeps per voice the last B0h written (for KEY OFF) and, for the speaker, the last
//     A0h and the instrument last given (none at the start).
// So a tune costs its player a byte compare a tick while it waits, and an event is a
// handful of OUTs. An instrument change costs 2 bytes, a note 2 (and 1 to end it):
// the pitches a tune plays are few, and each is kept once; and what music plays again
// (a chorus, a bar of drums) costs 4 bytes a REPEAT.
//
// The PC speaker, where there is no AdLib: after each tick's events the player finds
// the sounding voice (key-on set in its B0h, F-number not 0, an instrument below d,
// and not voices 6 to 8 while BDh's rhythm bit 5 is set) with the highest
// F-number x 2^block, the lower voice on a tie, and plays its frequency as the
// channel-2 divisor (24 x 2^20 >> block) / F-number, at most 65535 (1193182 / 49716
// is 24.0000). A new divisor is written as B6h to port 43h, its low then its high byte
// to port 42h, and bits 0 and 1 set in port 61h; no voice sounding clears them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/formats/diagnostic.h"
#include "host/music/opl.h"

namespace brimshow::music {

constexpr size_t TUNE_HEADER_BYTES = 5;
constexpr size_t TUNE_INSTRUMENT_BYTES = 11;
constexpr size_t TUNE_MOST_BYTES = 60'000;  // the most a show carries
constexpr int TUNE_MOST_INSTRUMENTS = 255;
constexpr int TUNE_MOST_PITCHES = 255;
constexpr uint32_t TUNE_MOST_WAIT = 65535;
constexpr uint8_t TUNE_WAIT = 0x80;
enum TuneEvent : uint8_t {
    TUNE_KEY_OFF = 0x00,
    TUNE_PLAY = 0x10,
    TUNE_INSTRUMENT = 0x20,
    TUNE_LEVEL = 0x30,
    TUNE_NOTE = 0x40,
    TUNE_KEY = 0x50,
    TUNE_WRITE = 0x60,
    TUNE_END = 0x70,
    TUNE_NOTHING = 0x71,
    TUNE_REPEAT = 0x72,
};
constexpr size_t TUNE_REPEAT_BYTES = 4;
constexpr size_t TUNE_MOST_REPEATED = 255;
constexpr uint8_t TUNE_RHYTHM_VOICE = 15;  // KEY to this "voice" writes BDh
constexpr uint32_t SPEAKER_DIVIDEND = 24u << 20;

struct CompiledTune {
    std::vector<uint8_t> bytes;
    uint32_t ticks = 0;  // its length: the END's tick
    int instruments = 0, drums = 0, pitches = 0;
    size_t events = 0;
    size_t repeats = 0;  // REPEAT events
    int voices = 0;      // voices that ever sound
};

// Compiles the writes of `stream` before tick `end` (its length for the whole tune),
// with every voice keyed off at `end`. Redundant writes (of what a register holds)
// are left out; timer registers (02h to 04h) are of no use to music and left out too.
// Fails on a tune too large for the 64 KB segment it will live in.
Diagnostics compile_tune(const OplStream& stream, uint32_t end, CompiledTune& tune);

// What the speaker does from a tick on: 0 silent, else channel 2's divisor.
struct SpeakerChange {
    uint32_t tick = 0;
    uint16_t divisor = 0;
};

struct ReplayedTune {
    uint16_t divisor = 0;
    std::vector<OplWrite> writes;        // the player's writes, its resets included
    std::vector<SpeakerChange> speaker;  // what the speaker plays, from the same events
    uint32_t ticks = 0;                  // ticks played, to the last END
};

// The reference player: replays `tune` as the show's player does, `plays` times over
// (looping at END), into its register writes and its speaker divisors with their
// ticks. Fails, naming the byte, on bytes that are no tune.
Diagnostics replay_tune(const std::vector<uint8_t>& tune, int plays, ReplayedTune& replayed);

// The reset the player writes at its start and its end.
std::vector<std::pair<uint8_t, uint8_t>> reset_writes();

}  // namespace brimshow::music
