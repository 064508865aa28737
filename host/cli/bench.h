// Side figures of brimshow bench that come from outside the emulator.
#pragma once

#include <string>

namespace brimshow {

// A real photo (one of the test fixtures) scaled up to width x height with a fine
// grain, as a JPEG; empty, with the reason in `error`, when it cannot be read.
std::string photo_jpeg(int width, int height, std::string& error);

// How long the studio's WebAssembly builder (`builder_js`, run by Node on one core)
// takes for the same show, and whether its .COM is brimshow make's, in words.
std::string time_studio_make_of_a_photo(const std::string& builder_js);

// How long brimshow make takes for a show from a 4000 x 3000 photo, in words.
std::string time_make_of_a_photo();

// Bytes a minute of some of Freedoom's tracks as the show's tune, as raw register
// writes and as MIDI, one line a track.
std::string music_figures();

}  // namespace brimshow
