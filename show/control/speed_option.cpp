#include "show/common/find_pattern.h"
#include "show/contract.h"
#include "show/control/control.h"
#include "show/platform/platform.h"

namespace {

// The search covers the PSP from the DOS call stub at 50h to its end. The limit of 127
// lets the "-" stand at offsets 50h to CDh: within the first 77 bytes of the tail.
constexpr uint16_t SEARCH_START = 0x50;
constexpr uint16_t SEARCH_LENGTH = 0x100 - SEARCH_START;
constexpr uint16_t SEARCH_LIMIT = 127;

// Only a step that divides the glyph width gives a speed that the scroller can draw:
// 1, 2, 3, 4, 6 and 8, and also 12 ("<") and 24 ("H"). One bit for each, which costs
// fewer bytes than the division.
constexpr uint32_t DRAWABLE_STEPS = [] {
    uint32_t bits = 0;
    for (uint32_t step = 1; step <= GLYPH_WIDTH; ++step) {
        if (GLYPH_WIDTH % step == 0) bits |= 1u << step;
    }
    return bits;
}();

bool drawable(uint8_t step) { return step < 32 && (DRAWABLE_STEPS >> step & 1) != 0; }

}  // namespace

const uint8_t OPTION_PATTERN[3] = {'-', 't', 0};

void parse_speed_option() {
    // The stored step stands unless the option names another one that can be drawn;
    // one that cannot (a file patched by hand) gives way to one pixel a frame. The
    // frames per glyph always follow from the step, whatever the file holds.
    uint8_t step = drawable(speed_setting.scroll_step) ? speed_setting.scroll_step : 1;
    const uint8_t* search = program_prefix() + SEARCH_START;
    uint16_t at;
    if (find_pattern(OPTION_PATTERN, search, SEARCH_LENGTH, SEARCH_LIMIT, at)) {
        const uint8_t option = static_cast<uint8_t>(search[at + 2] - '0');
        if (drawable(option)) step = option;
    }
    speed_setting.scroll_step = step;
    speed_setting.frames_per_glyph = GLYPH_WIDTH / step;
}
