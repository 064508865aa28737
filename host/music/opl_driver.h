// Our driver of the OPL2's nine voices for General MIDI: a Score (score.h) played
// through a GENMIDI bank (genmidi.h) into the register writes a driver of the era
// would make, at the ticks of a timer.
//
// What it does with MIDI:
//  - a note on takes a voice: a free one that last played the same instrument (no
//    instrument to write), else the free one released longest ago, else it steals
//    the voice whose note started first; its instrument (the channel's program, or on
//    channel 10 the percussion instrument of that note, 35 to 81, with its fixed
//    note) goes to the voice's registers when it is not already there;
//  - velocity, channel volume (controller 7) and expression (11) set the carrier's
//    attenuation, and the modulator's too where the two operators are added:
//    40 x log10 of each over 127, as General MIDI's curve, in 0.75 dB steps on top of
//    the instrument's own level;
//  - the pitch: 440 Hz x 2^((note + offset + bend - 69) / 12), the bend in the
//    range of RPN 0 (2 semitones until a song sets it), as F-number and block;
//  - note off, the sustain pedal (64), all sound off (120), all notes off (123) and
//    reset all controllers (121);
//  - a note off that lands on its note's own tick waits a tick, so that every note
//    sounds.
// The second voice of GENMIDI's two-voice instruments is left out: nine voices are
// few enough for one a note.
#pragma once

#include <string>
#include <vector>

#include "host/music/genmidi.h"
#include "host/music/opl.h"
#include "host/music/score.h"

namespace brimshow::music {

// The tick the driver plays at unless told otherwise: 140 a second, where notes
// fall within 3.6 ms of their time (the ear hears a rhythm's unevenness from some
// 10 ms on), at a small cost to the processor.
constexpr double DEFAULT_TICK_HZ = 140;

// Music longer than this is refused: no show lasts an hour.
constexpr double MOST_MUSIC_SECONDS = 3600;

// Plays `score` through `bank` into `stream`, at a tick of `divisor` (PIT clocks).
// Fails only on music longer than MOST_MUSIC_SECONDS.
Diagnostics drive_opl(const Score& score, const Bank& bank, uint16_t divisor, const std::string& name,
                      OplStream& stream);

// A standard MIDI file's bytes (midi_file.h), played so through the carried bank at the
// driver's tick: what make and the studio's builder do with MIDI. `name` names it in
// messages; what is not MIDI is refused as such; `notes` gets what reading it did that
// people should know.
Diagnostics drive_midi_file(const std::string& bytes, const std::string& name, OplStream& stream,
                            std::vector<Diagnostic>& notes);

}  // namespace brimshow::music
