#include "show/assets.h"
#include "show/scroller/scroller.h"

bool glyph_for_code(uint16_t& position, const uint8_t*& glyph) {
    const uint8_t code = show_assets.text[position++];
    if (code < FIRST_CODE) return false;
    glyph = show_assets.font + static_cast<uint16_t>(code - FIRST_CODE) * GLYPH_BYTES;
    return true;
}
