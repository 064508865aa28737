#include "show/display/display.h"
#include "show/platform/platform.h"
#include "show/scroller/scroller.h"

namespace {

constexpr uint8_t ESC_PRESSED = 0x01;

}  // namespace

ScrollState scroll_state = {0, 0, 0, 0, 0, 0, SLOTS_AFTER_FIRST_TWO};

void run_scroller() {
    ScrollState& s = scroll_state;
    const uint16_t band_offset = bank_geometry.band_offset;
    video_prepare_glyphs(TEXT_COLOUR, BACKGROUND_COLOUR);
    set_bank_window(bank_geometry.band_window);
    s.clip_limit = static_cast<uint16_t>(BAND_ROW_BYTES + band_offset);
    for (;; ++s.text_position) {
        uint16_t cursor = s.text_position;
        uint16_t frames = speed_setting.frames_per_glyph;
        s.sub_offset = 0;
        // One poll per text position: the port holds the last byte the keyboard sent.
        if (keyboard_read() == ESC_PRESSED) return;
        do {
            // Slot 0 shows its glyph less the sub_offset columns that have scrolled off
            // the left edge; slot 1 starts where that part ends, and each further slot
            // 24 columns on, the last ones cut at the band's right edge.
            s.skip = s.sub_offset;
            s.slot_start = band_offset;
            uint8_t first_slots = 2;  // slots 0 and 1; slot_countdown counts the rest
            for (;;) {
                const uint8_t* glyph;
                s.row_destination = s.slot_start;
                if (!glyph_for_code(cursor, glyph)) return;
                draw_glyph(glyph);
                s.slot_start += GLYPH_WIDTH - s.skip;
                s.skip = 0;
                if (first_slots != 0) {
                    --first_slots;
                    continue;
                }
                if (--s.slot_countdown == 0) break;
            }
            s.slot_countdown = SLOTS_AFTER_FIRST_TWO;
            s.sub_offset = static_cast<uint8_t>(s.sub_offset + speed_setting.scroll_step);
            cursor = s.text_position;
        } while (--frames != 0);
    }
}
