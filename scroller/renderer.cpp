#include "display/display.h"
#include "platform/platform.h"
#include "scroller/scroller.h"

void draw_glyph(const uint8_t* glyph) {
    ScrollState& s = scroll_state;
    video_glyph(glyph, s.row_destination, s.clip_limit, s.skip);
    s.row_destination += GLYPH_ROWS * BAND_ROW_BYTES;
    s.clip_limit = static_cast<uint16_t>(BAND_ROW_BYTES + bank_geometry.band_offset);
}
