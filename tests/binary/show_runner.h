// Runs the real BRIMSHOW.COM in the emulator for the binary tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/capture/show_probe.h"
#include "host/emulator/emulator.h"
#include "host/pc/machine.h"

namespace binary {

// Offsets in the .COM image (0 = its first byte, at 0100h in memory).
constexpr uint32_t NOTICE_AT = 2;
constexpr uint32_t SPEED_SETTING_AT = 0x32;
constexpr uint32_t BAND_LINEAR = probe::FRAME_MARKER;
constexpr uint32_t SERVICES_BEFORE_SCROLL = probe::SERVICES_BEFORE_SCROLL;

struct ShowSetup {
    std::vector<uint8_t> image;  // empty: the show under test
    pc::Settings settings;
    std::string tail;
    std::vector<pc::KeyEvent> keys;
    bool record_stores = false;
    // With record_stores: only from the first store of this frame on, so that the first
    // whole frame recorded is the next one (0: from the program's start).
    uint32_t record_from_frame = 0;
    uint32_t stop_after_frames = 0;
    // An uncounted run is faster, for tests that check no instruction counts.
    bool count_instructions = true;
    double mips = brimshow::DEFAULT_MACHINE.mips;  // the machine's speed
};

struct ShowRun {
    std::unique_ptr<pc::Machine> machine;
    std::unique_ptr<emulator::Emulator> emulator;
    emulator::Result result;

    // The speed setting as it stands in memory now: scroll_step, frames_per_glyph.
    std::pair<uint8_t, uint16_t> speed() const;
};

// The show under test: BRIMSHOW.COM, or the .COM that BRIMSHOW_TEST_SHOW names, so
// that the same checks run on any show the builder made.
std::string show_path();
const std::vector<uint8_t>& com_image();

// Loads the program and runs it to its end (or to the frame count asked for).
ShowRun run_show(const ShowSetup& setup);

// Only the services' names, in order, e.g. "VBE 02h set mode".
std::vector<std::string> service_names(const pc::Machine& machine);

// The recorded stores split into frames: each frame begins with the store into the
// band's first pixel. Stores before the first such store are left out.
std::vector<std::vector<pc::Store>> stores_by_frame(const pc::Machine& machine);

// The assets as the show under test carries them, found through its asset table.
const std::vector<uint8_t>& font_bytes();
const std::vector<uint8_t>& scroll_text_bytes();
const std::vector<uint8_t>& closing_text_bytes();

// The cells (character, attribute) of a colour closing screen's runs, as the piece
// writes them to the text screen, row after row; empty for a show without one.
std::vector<std::pair<uint8_t, uint8_t>> colour_closing_cells(const std::vector<uint8_t>& runs);

// A file that the build compiled from assets/, e.g. "font.bin".
std::vector<uint8_t> asset_bytes(const std::string& name);

}  // namespace binary
