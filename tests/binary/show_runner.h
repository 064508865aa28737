// Runs the real BRIMSHOW.COM in the emulator for the binary tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emulator/emulator.h"
#include "pc/machine.h"

namespace binary {

// Offsets in the .COM image (0 = its first byte, at 0100h in memory).
constexpr uint32_t NOTICE_AT = 2;
constexpr uint32_t SPEED_SETTING_AT = 0x32;
constexpr uint32_t BAND_LINEAR = 280 * 640;

struct RunSpec {
    pc::Settings settings;
    std::string tail;
    std::vector<pc::KeyEvent> keys;
    bool record_stores = false;
    uint32_t stop_after_frames = 0;
};

struct ShowRun {
    std::unique_ptr<pc::Machine> machine;
    std::unique_ptr<emulator::Emulator> emulator;
    emulator::Result result;

    // The speed setting as it stands in memory now: scroll_step, frames_per_glyph.
    std::pair<uint8_t, uint16_t> speed() const;
};

const std::vector<uint8_t>& com_image();

// Loads the program and runs it to its end (or to the frame count asked for).
ShowRun run_show(const RunSpec& spec);

// Only the services' names, in order, e.g. "VBE 02h set mode".
std::vector<std::string> service_names(const pc::Machine& machine);

}  // namespace binary
