#include "show/assets.h"
#include "show/display/display.h"
#include "show/platform/platform.h"

namespace {

constexpr uint16_t DAC_REGISTERS = PALETTE_ENTRIES;

}  // namespace

void prepare_palette() {
    // The palette is the last 768 bytes of the PCX file, eight bits a component; the
    // DAC takes six.
    uint8_t* component = show_assets.palette;
    for (uint16_t i = 0; i < PALETTE_BYTES; ++i) component[i] >>= 2;
}

bool enter_show_mode() {
    if (vbe_set_mode(SHOW_MODE) != VBE_SUCCESS) return false;
    vga_load_dac(show_assets.palette, DAC_REGISTERS);
    return true;
}
