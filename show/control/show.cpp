#include "show/assets.h"
#include "show/control/control.h"
#include "show/display/display.h"
#include "show/picture/picture.h"
#include "show/platform/platform.h"
#include "show/scroller/scroller.h"

// CR LF, the words, BEL, NUL, CR LF and the "$" for DOS: the text on a line of its
// own, and a beep.
const char NOT_FOUND_MESSAGE[22] = {'\r', '\n', 'V', 'E', 'S', 'A', ' ',  'n',  'o',  't',  ' ',
                                    'f',  'o',  'u', 'n', 'd', '!', '\a', '\0', '\r', '\n', '$'};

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
