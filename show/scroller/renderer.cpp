#include "show/platform/platform.h"
#include "show/scroller/scroller.h"

void draw_glyph(const uint8_t* glyph) {
    ScrollState& s = scroll_state;
    // The painter works out each row's limit from clip_limit itself and leaves the field
    // alone, so it stays at 640 + band_offset for the next glyph with no store of ours.
    video_glyph(glyph, s.row_destination, s.clip_limit, s.skip);
    s.row_destination += GLYPH_ROWS * BAND_ROW_BYTES;
}
