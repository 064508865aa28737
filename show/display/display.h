// VESA display: adapter detection, bank geometry, the mode switch with the picture's
// palette, and the moving of window A.
#pragma once

#include <stdint.h>

#include "show/contract.h"

constexpr uint16_t MODE_INFO_GRANULARITY = 4;  // WinGranularity, in KB
constexpr uint16_t VBE_SUCCESS = 0x004F;       // AX after a VBE function that did its work
constexpr uint16_t CONTROLLER_SEARCH_BYTES = 256;

// Derived once from the window granularity of mode 101h, read-only afterwards.
struct BankGeometry {
    uint16_t bank_step;                // granules per 64 KB
    uint16_t bank_limit;               // five bank steps: step_bank refuses from here on
    uint16_t band_window;              // window position that shows the band
    uint16_t band_offset;              // the band's first pixel within that window
    uint16_t granule_bytes_minus_one;  // the granule size in bytes less one, 16 bits
};

extern BankGeometry bank_geometry;

// The VBE controller block and then the mode block land here. VBE 2.0 BIOSes may
// write 512 bytes whatever is asked, so there is room for that; only the first 256 are
// searched.
extern uint8_t AdapterBuffer[512];

// The window position of the bank that the picture decoder writes.
extern uint16_t BankCursor;

// VBE 00h and the search for "VESA", with the status word as the search's limit.
// Called once, after the speed option.
bool detect_adapter();

// VBE 01h for mode 101h and the geometry from its granularity. False when the BIOS
// answers with any status but 004Fh, as one without mode 101h does: then nothing is
// derived, and the show must not go on. Called once, after a successful
// detect_adapter.
bool compute_bank_geometry();

// The picture's palette to the DAC's six bits, in place. Called once, before
// enter_show_mode.
void prepare_palette();

// Mode 101h, then all 256 DAC registers from the palette. Leaves window A at 0. False
// when the BIOS refuses the mode (a status but 004Fh): then the DAC is left alone, so
// that the text screen keeps its colours.
bool enter_show_mode();

// Moves window A on by one 64 KB bank, unless BankCursor has reached bank_limit; then
// it refuses, calls nothing and changes nothing. Called by the picture decoder each
// time its window offset wraps to 0.
bool step_bank();

// The one operation that moves window A. Leaves BankCursor alone.
void set_bank_window(uint16_t position);
