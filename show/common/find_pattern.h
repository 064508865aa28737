// The show's one search, used by the option reader and the adapter detection alike.
#pragma once

#include <stdint.h>

// Looks for the NUL-ended `pattern` in the `region_length` bytes at `region`, trying
// start positions 0, 1, 2 ... while a 16-bit count that starts at 1 has not reached
// `limit`: so at most limit - 1 positions (65,535 for a limit of 0), and never one from
// which the pattern would run past the region. Reads nothing outside the region.
// Returns true with the lowest matching index in `position`, false otherwise.
// Called by parse_speed_option and detect_adapter.
bool find_pattern(const uint8_t* pattern, const uint8_t* region, uint16_t region_length, uint16_t limit,
                  uint16_t& position);
