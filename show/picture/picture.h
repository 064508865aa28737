// Picture: the embedded PCX picture, decoded straight into banked video memory.
#pragma once

#include <stdint.h>

#include "show/contract.h"

constexpr uint16_t LAST_BANK_END = 0xB000;  // 307,200 = 4 * 65,536 + B000h

// Expands the run-length stream of the picture, from byte 128 on, into window A from
// offset 0, moving the window on through step_bank each time the offset wraps. Ends
// with the 307,200th pixel, or at once if step_bank refuses. Called once, after
// enter_show_mode.
void decode_picture();
