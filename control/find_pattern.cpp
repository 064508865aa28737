#include "control/control.h"

bool find_pattern(const uint8_t* pattern, const uint8_t* region, uint16_t region_length, uint16_t limit,
                  uint16_t& position) {
    uint16_t pattern_length = 0;
    while (pattern[pattern_length] != 0) ++pattern_length;
    if (pattern_length > region_length) return false;
    const uint16_t last_candidate = region_length - pattern_length;

    uint16_t count = 0;
    for (uint16_t candidate = 0;; ++candidate) {
        // The count is tested before each comparison, so a limit of 1 tries nothing
        // and a limit of 0 only stops after 65,535 positions.
        if (++count == limit) return false;
        if (candidate > last_candidate) return false;
        uint16_t i = 0;
        while (pattern[i] != 0 && pattern[i] == region[candidate + i]) ++i;
        if (pattern[i] == 0) {
            position = candidate;
            return true;
        }
    }
}
