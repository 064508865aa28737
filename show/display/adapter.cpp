#include "show/common/find_pattern.h"
#include "show/display/display.h"
#include "show/platform/platform.h"

namespace {

const uint8_t VBE_SIGNATURE[5] = {'V', 'E', 'S', 'A', 0};

}  // namespace

uint8_t AdapterBuffer[512];
BankGeometry bank_geometry;

bool detect_adapter() {
    // The status word is not checked against 004Fh: it only bounds the search. A BIOS
    // without VBE leaves AX at 4F00h and the buffer zero, and the search finds nothing.
    const uint16_t status = vbe_controller_info(AdapterBuffer);
    uint16_t at;
    return find_pattern(VBE_SIGNATURE, AdapterBuffer, CONTROLLER_SEARCH_BYTES, status, at);
}

bool compute_bank_geometry() {
    if (vbe_mode_info(SHOW_MODE, AdapterBuffer) != VBE_SUCCESS) return false;
    const uint16_t granularity_kb =
        static_cast<uint16_t>(AdapterBuffer[MODE_INFO_GRANULARITY] | AdapterBuffer[MODE_INFO_GRANULARITY + 1] << 8);
    // In 16 bits, 64 KB (and 0, and every multiple of 64) wraps to 0, and less one to
    // FFFFh: the divisor below is never 0.
    const uint16_t minus_one = static_cast<uint16_t>(static_cast<uint16_t>(granularity_kb << 10) - 1);
    BankGeometry& g = bank_geometry;
    g.granule_bytes_minus_one = minus_one;
    g.bank_step = static_cast<uint16_t>(0xFFFFu / minus_one);
    g.bank_limit = static_cast<uint16_t>(5 * g.bank_step);
    if (minus_one == 0xFFFF) {
        // 179,200 = 2 * 65,536 + 48,128
        g.band_window = 2;
        g.band_offset = 0xBC00;
    } else {
        const uint16_t granule = static_cast<uint16_t>(minus_one + 1);
        g.band_window = static_cast<uint16_t>(BAND_LINEAR_OFFSET / granule);
        g.band_offset = static_cast<uint16_t>(BAND_LINEAR_OFFSET % granule);
    }
    return true;
}
