// Where the core's band lies in video memory: at any row, through the window
// position that shows its first pixel and, where that window ends inside the band
// (64 KB granules and a band across a bank boundary), the next bank's.
#pragma once

#include <stdint.h>

#include "show/contract.h"

struct BandPlace {
    uint16_t window;        // the window position that shows the band's first pixel
    uint16_t offset;        // that pixel's offset in the window
    uint16_t next_window;   // the next bank's position, for the rest of a band cut by its window
    uint8_t split_row;      // the band row in which the first window ends; BAND_ROWS: none does
    uint16_t split_column;  // the first column of that row in the next bank
};

extern BandPlace band_place;

// From core_table.band_row and the bank geometry. Called once, before the scroll.
void place_band();
