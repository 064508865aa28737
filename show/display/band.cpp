#include "show/display/band.h"

#include "show/display/display.h"
#include "show/platform/hooks.h"

BandPlace band_place;

void place_band() {
    // A row past the screen's last band (a file patched by hand) is taken as the
    // default one, as the tools that read the show take it.
    const uint16_t row = core_table.band_row <= LAST_BAND_ROW ? core_table.band_row : BAND_TOP_ROW;
    const uint32_t linear = static_cast<uint32_t>(row) * SCREEN_WIDTH;
    const BankGeometry& g = bank_geometry;
    BandPlace& b = band_place;
    if (g.granule_bytes_minus_one == 0xFFFF) {
        b.window = static_cast<uint16_t>(linear >> 16);
        b.offset = static_cast<uint16_t>(linear);
    } else {
        const uint16_t granule = static_cast<uint16_t>(g.granule_bytes_minus_one + 1);
        b.window = static_cast<uint16_t>(linear / granule);
        b.offset = static_cast<uint16_t>(linear % granule);
    }
    // A granule below 64 KB leaves the band's first pixel within its first granule,
    // under 32 KB into the window, and the band fits; 64 KB granules may not.
    const uint32_t reach = 0x10000 - b.offset;
    b.split_row = BAND_ROWS;
    if (reach < BAND_PIXELS) {
        b.split_row = static_cast<uint8_t>(reach / SCREEN_WIDTH);
        b.split_column = static_cast<uint16_t>(reach % SCREEN_WIDTH);
        b.next_window = static_cast<uint16_t>(b.window + g.bank_step);
    }
}
