// The General MIDI bank for the OPL2, as Doom's GENMIDI lump has it, and the WAD
// files that carry it.
//
// A WAD file (little-endian): "IWAD" or "PWAD", the number of lumps (4 bytes), the
// offset of the directory (4 bytes); the directory is an entry of 16 bytes a lump:
// its offset, its size, its name in 8 bytes padded with zeros.
//
// The GENMIDI lump: "#OPL_II#", 175 instruments of 36 bytes (128 melodic, in General
// MIDI's order of programs, then 47 percussion instruments for the notes 35 to 81 of
// channel 10), then 175 names of 32 bytes padded with zeros. An instrument:
//   0  flags, 2 bytes: 1 fixed pitch (it plays `fixed_note` whatever note is asked),
//      4 two voices (the second we leave out: the OPL2 has only nine);
//   2  fine tuning of the second voice; 3 the fixed note;
//   4  two voices of 16 bytes. A voice: the modulator's registers 20h (tremolo,
//      vibrato, sustain, KSR, multiplier), 60h (attack, decay), 80h (sustain,
//      release), E0h (waveform), then its key scale level (bits 6 and 7, as 40h
//      holds them) and its output level (six bits) apart; the feedback and
//      connection of C0h; the carrier's six bytes in the same order; a byte unused;
//      the note offset, 2 bytes signed, added to every note played with it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/formats/diagnostic.h"

namespace brimshow::music {

struct WadLump {
    std::string name;
    size_t offset = 0, size = 0;
};

// Where the directory of a WAD of `file_size` bytes lies, from its first 12 bytes
// (`header`): its first byte and its length; fails, naming the byte, on a file that is
// not a WAD or whose directory lies outside it.
Diagnostics wad_directory_place(const std::string& header, uint64_t file_size, const std::string& name,
                                size_t& directory, size_t& bytes);

// The lumps of a directory of `entries` read from byte `directory`; fails, naming the
// byte, on a lump that lies outside the file.
Diagnostics read_wad_entries(const std::string& entries, size_t directory, uint64_t file_size, const std::string& name,
                             std::vector<WadLump>& lumps);

// The directory of a WAD read whole; fails, naming the byte, on a file that is not one or whose
// directory or lumps lie outside it.
Diagnostics read_wad_directory(const std::string& bytes, const std::string& name, std::vector<WadLump>& lumps);

// A lump's bytes by name (the last of that name, as the game looks them up); false
// when there is none.
bool find_wad_lump(const std::string& bytes, const std::vector<WadLump>& lumps, const std::string& lump_name,
                   std::string& contents);

struct OplOperator {
    uint8_t characteristic = 0;   // 20h
    uint8_t attack_decay = 0;     // 60h
    uint8_t sustain_release = 0;  // 80h
    uint8_t waveform = 0;         // E0h
    uint8_t scale = 0;            // 40h's bits 6 and 7
    uint8_t level = 0;            // 40h's bits 0 to 5: the attenuation, 0.75 dB a step
};

struct BankInstrument {
    bool fixed_pitch = false;
    uint8_t fixed_note = 0;
    OplOperator modulator, carrier;
    uint8_t feedback = 0;  // C0h: feedback in bits 1 to 3, 1 in bit 0 for two operators added
    int16_t note_offset = 0;
    std::string name;
};

constexpr int BANK_MELODIC = 128;
constexpr int BANK_PERCUSSION = 47;
constexpr int BANK_INSTRUMENTS = BANK_MELODIC + BANK_PERCUSSION;
constexpr int FIRST_PERCUSSION_NOTE = 35;  // Acoustic Bass Drum
constexpr size_t GENMIDI_BYTES = 8 + BANK_INSTRUMENTS * (36 + 32);

struct Bank {
    std::array<BankInstrument, BANK_INSTRUMENTS> instruments;
};

// Where Debian's freedoom package puts its WADs, whose music people may take.
extern const char* const FREEDOOM_WADS[2];

// A bank from a WAD (its GENMIDI lump) or from a raw GENMIDI lump, told apart by
// their first bytes; `name` names the file in messages.
Diagnostics read_bank(const std::string& bytes, const std::string& name, Bank& bank);

// The default bank: the GENMIDI lump of Freedoom's freedoom2.wad, which this program
// carries (music/carried_bank.S).
Diagnostics read_default_bank(Bank& bank);

}  // namespace brimshow::music
