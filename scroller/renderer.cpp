#include "display/display.h"
#include "platform/platform.h"
#include "scroller/scroller.h"

uint16_t draw_glyph_byte(uint8_t bits, uint16_t offset) {
    ScrollState& s = scroll_state;
    bits = static_cast<uint8_t>(bits << s.byte_shift);
    for (uint8_t count = 1; count != s.byte_count_limit; ++count) {
        if (offset >= s.clip_limit) break;
        video_store(offset, (bits & 0x80) ? TEXT_COLOUR : BACKGROUND_COLOUR);
        ++offset;
        bits = static_cast<uint8_t>(bits << 1);
    }
    return offset;
}

void draw_glyph(const uint8_t* glyph) {
    ScrollState& s = scroll_state;
    // Which of a row's three bytes the skip leaves something of, and the shift of the
    // first of them: 0-8 start at byte 0, 9-16 at byte 1, 17-23 at byte 2.
    uint8_t first_byte = 0;
    uint8_t shift = s.skip;
    while (shift > 8) {
        shift -= 8;
        ++first_byte;
    }
    for (uint8_t row = 0; row < GLYPH_ROWS; ++row, glyph += GLYPH_ROW_BYTES) {
        uint16_t offset = s.row_destination;
        s.byte_shift = shift;
        for (uint8_t b = first_byte; b < GLYPH_ROW_BYTES; ++b) {
            s.byte_count_limit = static_cast<uint8_t>(9 - s.byte_shift);
            offset = draw_glyph_byte(glyph[b], offset);
            s.byte_shift = 0;
        }
        s.row_destination += BAND_ROW_BYTES;
        s.clip_limit += BAND_ROW_BYTES;
    }
    s.clip_limit = static_cast<uint16_t>(BAND_ROW_BYTES + bank_geometry.band_offset);
}
