// The standard MIDI file, types 0 and 1, read into a Score.
//
// What we read (all numbers big-endian):
//  - an optional RIFF wrapper ("RIFF", size, "RMID", chunks): the "data" chunk holds
//    the MIDI file;
//  - the header chunk "MThd", length (6 or more), format (0: one track, 1: tracks
//    played together; 2, separate songs, is refused), the number of tracks, and the
//    division: ticks per quarter note, or with its top bit set SMPTE frames a second
//    (negated, in the high byte) times ticks per frame (the low byte);
//  - chunks: "MTrk" tracks, anything else skipped by its length. A track is events,
//    each after a variable-length delta time in ticks (seven bits a byte, the top bit
//    set on every byte but the last, four bytes at most): channel messages 80h to EFh
//    with one or two data bytes (below 80h), where a message may leave out its status
//    byte to repeat the one before (running status); SysEx F0h and F7h with a
//    variable-length size, skipped; meta events FFh, type, variable-length size, data:
//    51h sets the tempo (three bytes, microseconds a quarter note), 58h the time
//    signature (numerator, the denominator's power of two, and two bytes we do not
//    need), 2Fh ends the track; the others are skipped. A meta or SysEx event cancels
//    running status. A note on of velocity 0 is a note off.
//
// What people's files get wrong and we take: a track whose length runs past the end
// of the file (read to the end), a track without its end event, bytes after the last
// track. What we refuse, naming the byte: a file that is not MIDI, a header too
// short, a format we do not play, no tracks, a division of 0, a data byte with its
// top bit set, running status with nothing to repeat, a delta time of five bytes, an
// event or a meta event cut off by the end of its track, a tempo of zero.
#pragma once

#include <cstddef>
#include <string>

#include "host/formats/diagnostic.h"
#include "host/formats/file_kinds.h"
#include "host/music/score.h"

namespace brimshow::music {

// Whether the bytes start as a MIDI file does (file_kinds.h).
using brimshow::is_midi_file;

// Reads the file into `score`; `name` names it in messages, which say where the
// fault is as "name: byte N: ...".
Diagnostics read_midi(const std::string& bytes, const std::string& name, Score& score);

}  // namespace brimshow::music
