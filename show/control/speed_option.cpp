#include "show/control/control.h"
#include "show/contract.h"
#include "show/platform/platform.h"

namespace {

// The search covers the PSP from the DOS call stub at 50h to its end. The limit of 127
// lets the "-" stand at offsets 50h to CDh: within the first 77 bytes of the tail.
constexpr uint16_t SEARCH_START = 0x50;
constexpr uint16_t SEARCH_LENGTH = 0x100 - SEARCH_START;
constexpr uint16_t SEARCH_LIMIT = 127;

}  // namespace

const uint8_t OPTION_PATTERN[3] = {'-', 't', 0};

void parse_speed_option() {
    const uint8_t* search = program_prefix() + SEARCH_START;
    uint16_t at;
    if (!find_pattern(OPTION_PATTERN, search, SEARCH_LENGTH, SEARCH_LIMIT, at)) return;
    const uint8_t step = static_cast<uint8_t>(search[at + 2] - '0');
    // Only a step that divides the glyph width gives a speed that the scroller can
    // draw: 1, 2, 3, 4, 6 and 8, and also 12 ("<") and 24 ("H"). For anything else,
    // the digit 0 among them, the defaults stand, as if no option had been given.
    if (step == 0 || step > GLYPH_WIDTH || GLYPH_WIDTH % step != 0) return;
    speed_setting.scroll_step = step;
    speed_setting.frames_per_glyph = GLYPH_WIDTH / step;
}
