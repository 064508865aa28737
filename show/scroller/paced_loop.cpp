#include "show/assets.h"
#include "show/display/band.h"
#include "show/display/display.h"
#include "show/platform/hooks.h"
#include "show/platform/platform.h"
#include "show/scroller/core_scroller.h"

namespace {

constexpr uint8_t ESC_PRESSED = 0x01;

// More than a band's width in one move means the machine stood still for a while (a
// debugger, a suspended emulator): the text jumps, and no further than this.
constexpr uint16_t MOST_PIXELS_A_MOVE = 4 * SCREEN_WIDTH;

}  // namespace

// Pieces reach these by name, so they keep their names in the link.
extern "C" {
__attribute__((externally_visible)) CoreScroll core_scroll = {0, 0, 0, 0, 0, 0, NO_CODE, false};
__attribute__((externally_visible)) volatile uint16_t clock_ticks;
}

void run_scroller() {
    CoreScroll& s = core_scroll;
    video_prepare_glyphs(TEXT_COLOUR, BACKGROUND_COLOUR);
    place_band();
    set_bank_window(band_place.window);
    // -tX multiplies the pace; without a clock it is the pixels a frame, as in the
    // plain image. A product past 16 bits (a pace patched by hand) is held at FFFFh:
    // wrapped, it could come to 0, and the show would wait for ever for a tick that
    // moves the text.
    const uint16_t pace = core_table.pace;
    const uint32_t paced = static_cast<uint32_t>(pace) * speed_setting.scroll_step;
    s.step = pace == 0 ? speed_setting.scroll_step : paced > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(paced);
    s.last_tick = clock_ticks;
    if (keyboard_read() == ESC_PRESSED) return;
    for (;;) {
        draw_frame();
        if (s.ended) return;
        call_hook(HOOK_FRAME);
        if (s.pending != NO_CODE) {
            const uint16_t code = s.pending;
            s.pending = NO_CODE;
            s.handed = static_cast<uint16_t>(code + core_text_code_bytes(show_assets.text[code]));
            if (call_text_code_hook(show_assets.text + code)) return;
        }
        uint16_t pixels;
        if (pace == 0) {
            pixels = s.step;
        } else {
            // The next frame waits for a tick that moves the text a pixel at least.
            uint32_t moved;
            do {
                const uint16_t now = clock_wait(clock_ticks, s.last_tick);
                moved = static_cast<uint32_t>(static_cast<uint16_t>(now - s.last_tick)) * s.step + s.fraction;
                s.last_tick = now;
                s.fraction = static_cast<uint8_t>(moved);
                moved >>= 8;
            } while (moved == 0);
            pixels = moved > MOST_PIXELS_A_MOVE ? MOST_PIXELS_A_MOVE : static_cast<uint16_t>(moved);
        }
        // One poll a glyph, when the text has moved on to the next.
        if (advance_text(pixels) && keyboard_read() == ESC_PRESSED) return;
    }
}
