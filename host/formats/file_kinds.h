// What a file is, told by its first bytes, for the inputs given the wrong file: a
// picture, a font, a game's WAD or a MIDI file handed over as a text or a font is
// named as what it is, rather than read as what it is not.
#pragma once

#include <string>

namespace brimshow {

// Whether the bytes start as a WAD does ("IWAD" or "PWAD", then its directory's
// count and place).
bool is_wad_file(const std::string& bytes);

// Whether the bytes start as a standard MIDI file does (MThd, or RIFF....RMID).
bool is_midi_file(const std::string& bytes);

// What the bytes are, when their first bytes tell a kind that is no text ("a JPEG
// picture", "a WAD (a game's data)", "a MIDI file"); empty when they tell none.
std::string file_kind_name(const std::string& bytes);

}  // namespace brimshow
