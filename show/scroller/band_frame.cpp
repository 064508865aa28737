#include "show/assets.h"
#include "show/display/band.h"
#include "show/display/display.h"
#include "show/platform/platform.h"
#include "show/scroller/core_scroller.h"

namespace {

const CoreGlyph& glyph_of(uint8_t code) {
    return reinterpret_cast<const CoreGlyph*>(show_assets.font)[code - FIRST_CODE];
}

// Paints band rows first to first + rows - 1 between band columns `from` and `to`,
// from the text at the left edge on: every glyph that reaches into those columns,
// cut to them, each pixel stored once.
void draw_rows(uint8_t first, uint8_t rows, int16_t from, int16_t to) {
    if (rows == 0) return;
    CoreScroll& s = core_scroll;
    const uint8_t* const text = show_assets.text;
    uint16_t at = s.left;
    int16_t x = static_cast<int16_t>(-s.left_skip);
    // Window offsets wrap in 16 bits, as they do past a bank boundary in the next bank.
    const uint16_t row_start = static_cast<uint16_t>(band_place.offset + first * SCREEN_WIDTH);
    while (x < to) {
        const uint8_t code = text[at];
        if (code < FIRST_CODE) {
            if (code == TEXT_END) {
                s.ended = true;
                return;
            }
            if (s.pending == NO_CODE && at >= s.handed) s.pending = at;
            at = static_cast<uint16_t>(at + core_text_code_bytes(code));
            continue;
        }
        const CoreGlyph& glyph = glyph_of(code);
        const int16_t end = static_cast<int16_t>(x + glyph.width);
        if (end > from) {
            const uint8_t skip = x < from ? static_cast<uint8_t>(from - x) : 0;
            const uint8_t row_bytes = core_glyph_row_bytes(glyph.width);
            const uint8_t* source =
                reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(glyph.bitmap)) + first * row_bytes + skip / 8;
            const int16_t shown_end = end > to ? to : end;
            video_paint(source, rows, static_cast<uint16_t>(row_start + x + skip),
                        static_cast<uint16_t>(shown_end - x - skip), skip & 7, row_bytes);
        }
        x = end;
        ++at;
    }
}

}  // namespace

void draw_frame() {
    const BandPlace& b = band_place;
    if (b.split_row >= BAND_ROWS) {
        draw_rows(0, BAND_ROWS, 0, SCREEN_WIDTH);
        return;
    }
    // The rows above the bank boundary and the split row's columns before it, then the
    // rest in the next bank: two window moves a frame.
    set_bank_window(b.window);
    draw_rows(0, b.split_row, 0, SCREEN_WIDTH);
    draw_rows(b.split_row, 1, 0, static_cast<int16_t>(b.split_column));
    set_bank_window(b.next_window);
    draw_rows(b.split_row, 1, static_cast<int16_t>(b.split_column), SCREEN_WIDTH);
    draw_rows(static_cast<uint8_t>(b.split_row + 1), static_cast<uint8_t>(BAND_ROWS - 1 - b.split_row), 0,
              SCREEN_WIDTH);
}

bool advance_text(uint16_t pixels) {
    CoreScroll& s = core_scroll;
    const uint8_t* const text = show_assets.text;
    bool moved = false;
    uint16_t skip = static_cast<uint16_t>(s.left_skip + pixels);
    for (;;) {
        const uint8_t code = text[s.left];
        if (code == TEXT_END) {
            // The frame ends the show at once; the text goes no further.
            skip = 0;
            break;
        }
        if (code < FIRST_CODE) {
            s.left = static_cast<uint16_t>(s.left + core_text_code_bytes(code));
            continue;
        }
        const uint8_t width = glyph_of(code).width;
        if (skip < width) break;
        skip = static_cast<uint16_t>(skip - width);
        ++s.left;
        moved = true;
    }
    s.left_skip = static_cast<uint8_t>(skip);
    return moved;
}
