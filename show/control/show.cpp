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
    compute_bank_geometry();
    prepare_palette();
    enter_show_mode();
    decode_picture();
    run_scroller();
    show_closing_screen();
}
