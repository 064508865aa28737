// How fast the text moves: part of the image's header, read by the option reader and
// the scroll loop alike.
#pragma once

#include <stdint.h>

// `scroll_step` pixels per frame, `frames_per_glyph` frames per glyph cell, their
// product always 24. It lives in the image's header (the start-up code of platform/)
// with its defaults 1 and 24, and parse_speed_option is the only code that changes it.
struct SpeedSetting {
    uint8_t scroll_step;
    uint16_t frames_per_glyph;
} __attribute__((packed));

extern "C" SpeedSetting speed_setting;
