#include "show/display/display.h"
#include "show/platform/platform.h"

uint16_t BankCursor;

void set_bank_window(uint16_t position) { vbe_set_window_a(position); }

bool step_bank() {
    if (BankCursor >= bank_geometry.bank_limit) return false;
    BankCursor += bank_geometry.bank_step;
    set_bank_window(BankCursor);
    return true;
}
