// The VGA BIOS services that the model has: Set Block of DAC Registers (INT 10h
// AX = 1012h) and Set Video Mode 03h (AH = 00h), and the DAC they load.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/pc/capped_list.h"

namespace pc {

constexpr uint16_t DAC_REGISTERS = 256;
constexpr uint8_t DAC_COMPONENT_MASK = 0x3F;  // the DAC keeps six bits of each component
constexpr uint8_t TEXT_MODE_80X25 = 0x03;
constexpr uint8_t MODE_KEEP_MEMORY = 0x80;  // AL bit 7 of function 00h

class Dac {
public:
    // Loads `count` registers from `first` on, 3 bytes each; registers past the last
    // are not there, and what would go into them is lost. Every load is logged as given.
    void set_block(uint16_t first, uint16_t count, const uint8_t* rgb);

    const std::array<uint8_t, 3 * DAC_REGISTERS>& registers() const { return registers_; }
    // Every load is counted; the first LOADS_KEPT are kept, each up to 768 bytes.
    static constexpr size_t LOADS_KEPT = 4096;
    const std::vector<std::vector<uint8_t>>& loads() const { return loads_.kept(); }
    uint64_t load_count() const { return loads_.count(); }

private:
    std::array<uint8_t, 3 * DAC_REGISTERS> registers_{};
    CappedList<std::vector<uint8_t>> loads_{LOADS_KEPT};
};

}  // namespace pc
