#include "show/assets.h"
#include "show/control/control.h"
#include "show/display/display.h"
#include "show/picture/picture.h"
#include "show/platform/platform.h"
#include "show/scroller/scroller.h"

void show_closing_screen() {
    bios_set_text_mode();
    dos_print(show_assets.closing);
}

extern "C" __attribute__((externally_visible)) void run_show() {
    parse_speed_option();
    if (!detect_adapter()) {
        dos_print(NOT_FOUND_MESSAGE);
        return;
    }
    // Without mode 101h there is nothing to draw in: the show says so and ends as it
    // does without VBE, the screen and the DAC as it found them.
    if (!compute_bank_geometry()) {
        dos_print(NO_MODE_MESSAGE);
        return;
    }
    prepare_palette();
    if (!enter_show_mode()) {
        dos_print(NO_MODE_MESSAGE);
        return;
    }
    decode_picture();
    run_scroller();
    show_closing_screen();
}
