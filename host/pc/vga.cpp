#include "host/pc/vga.h"

namespace pc {

void Dac::set_block(uint16_t first, uint16_t count, const uint8_t* rgb) {
    loads_.emplace_back(rgb, rgb + 3 * count);
    for (uint32_t i = 0; i < 3u * count && 3u * first + i < registers_.size(); ++i) {
        registers_[3 * first + i] = rgb[i] & DAC_COMPONENT_MASK;
    }
}

}  // namespace pc
