// Side figures of brimshow bench that come from outside the emulator.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/music/opl.h"

namespace brimshow {

// The frames of the scroller drawn back to back (the core's, and for a plain show the
// same show laid down again in the core, band in place and across a bank), and the
// core image's and pieces' bytes of a core show (bench_core.cpp).
void print_core_figures(const std::vector<uint8_t>& image);
void print_core_bytes(const std::vector<uint8_t>& image);

// The photo at `path` scaled to width x height with a fine grain, as a JPEG; empty,
// with the reason in `error`, when it cannot be read.
std::string photo_jpeg(const std::string& path, int width, int height, std::string& error);

// How long the studio's WebAssembly builder (`builder_js`, run by Node on one core)
// takes for the show of time_make_of_a_photo, and whether its .COM is brimshow
// make's, in words.
std::string time_studio_make_of_a_photo(const std::string& builder_js, const std::string& photo);

// How long brimshow make takes for a show from `photo` made 4000 x 3000, in words.
std::string time_make_of_a_photo(const std::string& photo);

// Bytes a minute of some of Freedoom's tracks as the show's tune, as raw register
// writes and as MIDI, one line a track; the tracks' streams go to `streams`.
std::string music_figures(std::vector<std::pair<std::string, music::OplStream>>* streams = nullptr);

// The music player's bytes, and what its timer interrupt costs on a 386SX-16 with
// each tune of `tunes`, in a show made with it, with an AdLib and with the speaker.
std::string player_figures(const std::vector<std::pair<std::string, music::OplStream>>& tunes);

}  // namespace brimshow
