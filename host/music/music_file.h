// Music from a file, whatever kind it is, as a stream of OPL2 writes: standard MIDI
// (told by its first bytes) through our driver and a GENMIDI bank, anything else
// through AdPlug's players.
#pragma once

#include <string>
#include <vector>

#include "host/formats/diagnostic.h"
#include "host/music/opl.h"

namespace brimshow::music {

// What a music file may hold at most: far more than any song (the largest MIDI files
// are a few MB), little enough that a wrong file cannot take the memory.
constexpr size_t MAX_MUSIC_BYTES = 16u << 20;

struct MusicRequest {
    std::string path;       // the file; AdPlug's players read it themselves
    std::string name;       // for messages; the path when empty
    std::string lump;       // the file is a WAD and the music its MIDI lump of this name
    std::string bank_path;  // a WAD or a GENMIDI lump for MIDI; empty: Freedoom's (genmidi.h)
    uint16_t divisor = 0;   // MIDI's tick; 0: opl_driver.h's
    // The option that names the lump, for messages.
    const char* lump_option = "--music-lump";
};

// Reads the file into `stream`; `notes` says what was done that people should know.
Diagnostics read_music(const MusicRequest& request, OplStream& stream, std::vector<Diagnostic>& notes);

}  // namespace brimshow::music
