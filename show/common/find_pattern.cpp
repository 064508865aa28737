#include "show/common/find_pattern.h"

bool find_pattern(const uint8_t* pattern, const uint8_t* region, uint16_t region_length, uint16_t limit,
                  uint16_t& position) {
    const uint8_t* pattern_end = pattern;
    while (*pattern_end != 0) ++pattern_end;
    // The last candidate from which the whole pattern still lies inside the region.
    const uint8_t* const last = region + region_length - (pattern_end - pattern);
    uint16_t count = 0;
    for (const uint8_t* candidate = region;; ++candidate) {
        // The count is tested before each comparison, so a limit of 1 tries nothing
        // and a limit of 0 only stops after 65,535 positions.
        if (++count == limit || candidate > last) return false;
        const uint8_t* p = pattern;
        const uint8_t* r = candidate;
        while (*p != 0 && *p == *r) ++p, ++r;
        if (*p == 0) {
            position = static_cast<uint16_t>(candidate - region);
            return true;
        }
    }
}
