#include "show/assets.h"
#include "show/control/control.h"
#include "show/display/display.h"
#include "show/picture/picture.h"
#include "show/platform/hooks.h"
#include "show/platform/platform.h"
#include "show/scroller/core_scroller.h"

extern "C" __attribute__((externally_visible)) void load_picture_palette() {
    vga_load_dac(show_assets.palette, PALETTE_ENTRIES);
}

extern "C" __attribute__((externally_visible)) void print_closing() { dos_print(show_assets.closing); }

// The plain sequence with the core's events between the stages. Pieces join once
// the show is sure to run, in its mode (HOOK_START), and HOOK_EXIT is the one way out
// after that; the early endings leave the machine as they found it.
extern "C" __attribute__((externally_visible)) void run_show() {
    parse_speed_option();
    if (!detect_adapter()) {
        dos_print(NOT_FOUND_MESSAGE);
        return;
    }
    if (!compute_bank_geometry()) {
        dos_print(NO_MODE_MESSAGE);
        return;
    }
    prepare_palette();
    if (vbe_set_mode(SHOW_MODE) != VBE_SUCCESS) {
        dos_print(NO_MODE_MESSAGE);
        return;
    }
    // The clock piece reads its divisor from the table when it starts.
    if (core_table.clock_divisor < CORE_FASTEST_CLOCK_DIVISOR) core_table.clock_divisor = CORE_FASTEST_CLOCK_DIVISOR;
    call_hook(HOOK_START);
    call_hook(HOOK_PALETTE);
    decode_picture();
    call_hook(HOOK_DECODED);
    run_scroller();
    call_hook(HOOK_SCROLL_END);
    bios_set_text_mode();
    call_hook(HOOK_TEXT_MODE);
    call_hook(HOOK_CLOSING);
    call_hook(HOOK_EXIT);
}
