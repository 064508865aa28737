// Every format AdPlug plays (HSC, RAD, D00, A2M, IMF, DRO, CMF, ROL and some forty
// more), through Debian's libadplug: its player for the file, chosen by its
// factory, drives a chip of ours that keeps each register write with the time of
// the player's tick, until the player says the song is over.
#pragma once

#include <string>

#include "host/formats/diagnostic.h"
#include "host/music/opl.h"

namespace brimshow::music {

// A song that never says it is over is taken as this long.
constexpr double MOST_ADPLUG_SECONDS = 600;

// A player ticking at most this often keeps its own tick; a faster one (IMF at 560
// or 700 Hz, DRO's milliseconds) or one that changes its rate is put on the driver's
// tick (opl_driver.h), which the ear does not tell from theirs.
constexpr double MOST_OWN_TICK_HZ = 200;

// Reads the file at `path` (AdPlug's players read files themselves); `name` names it
// in messages. Writes to a second chip or to OPL3 registers are left out: the show's
// machine has an OPL2. Cut points are where the player starts a new order (a
// pattern's end), else every whole second. `notes` says what was taken as it is not.
Diagnostics read_adplug(const std::string& path, const std::string& name, OplStream& stream,
                        std::vector<Diagnostic>& notes);

// The same from the file's bytes, for a builder without files (the studio's): the
// players read them as the file `name`, whose extension some of them go by. A file
// that a format reads beside its own (a ROL's instrument bank) is not there.
Diagnostics read_adplug_bytes(const std::string& bytes, const std::string& name, OplStream& stream,
                              std::vector<Diagnostic>& notes);

}  // namespace brimshow::music
