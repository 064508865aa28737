// Scroller: the font lookup, the glyph renderer and the scroll loop.
#pragma once

#include <stdint.h>

#include "show/contract.h"

constexpr uint16_t BAND_ROW_BYTES = SCREEN_WIDTH;
constexpr uint8_t SLOTS_AFTER_FIRST_TWO = SLOTS_PER_FRAME - 2;

// The scroller's fields. The renderer's: row_destination and skip set by the caller
// before each glyph, clip_limit kept at 640 + band_offset between glyphs. The loop's:
// the position in the text, the offset into slot 0's glyph, and the slot bookkeeping
// of a frame.
struct ScrollState {
    uint16_t row_destination;
    uint16_t clip_limit;
    uint8_t skip;
    uint16_t slot_start;
    uint16_t text_position;
    uint8_t sub_offset;
    uint8_t slot_countdown;
};

extern ScrollState scroll_state;

// Reads the code at `position` of the scroll text and moves `position` on, in every case.
// False at the end of the text (a code below 30h); otherwise true, with `glyph` at the
// code's 72 bytes of the font. Called by the scroll loop once per slot.
bool glyph_for_code(uint16_t& position, const uint8_t*& glyph);

// Paints the glyph's columns skip to 23, row by row, into window A from
// row_destination on, each row cut at clip_limit + 640 per row below the first;
// afterwards row_destination has moved on by 24 rows and clip_limit is back at 640 +
// band_offset. Called by the scroll loop once per slot.
void draw_glyph(const uint8_t* glyph);

// The show: moves window A onto the band and repaints it frame after frame, until Esc
// is read at a poll or a slot meets the end of the text. Called once, after the
// picture has been decoded.
void run_scroller();
