// Music as MIDI has it, read from a standard MIDI file (midi_file.h), for the OPL2
// driver (opl_driver.h): the channel messages of every track on one timeline in
// microseconds, the bar lines where the music may be cut, and where it ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/formats/diagnostic.h"

namespace brimshow::music {

// One channel message. `status` is the MIDI status byte: 8n note off, 9n note on,
// An key pressure, Bn controller, Cn program, Dn channel pressure, En pitch bend,
// n the channel (0 to 15, 9 the percussion channel). data1 and data2 are the
// message's data bytes as the file has them (0 when the message has one).
struct ScoreEvent {
    int64_t time_us = 0;
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
};

struct Score {
    std::vector<ScoreEvent> events;  // by time; at one time, in the order the tracks give them
    std::vector<int64_t> bar_lines;  // the start of every bar after the first, in microseconds
    int64_t length_us = 0;           // the end of the longest track
    std::string kind;                // what it was read as, for people: "standard MIDI, type 1, 9 tracks"
    std::vector<Diagnostic> notes;   // what was taken that people should know: a file cut short
};

// MIDI's status bytes and the controllers the driver follows.
constexpr uint8_t NOTE_OFF = 0x80;
constexpr uint8_t NOTE_ON = 0x90;
constexpr uint8_t CONTROLLER = 0xB0;
constexpr uint8_t PROGRAM = 0xC0;
constexpr uint8_t PITCH_BEND = 0xE0;
constexpr int PERCUSSION_CHANNEL = 9;  // channel 10 as musicians count

}  // namespace brimshow::music
