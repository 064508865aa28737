// Show control: the entry routine, the speed option, the pattern search and the
// closing screen.
#pragma once

#include <stdint.h>

// How fast the text moves: `scroll_step` pixels per frame, `frames_per_glyph` frames
// per glyph cell, their product always 24. It lives in the image's header (the
// start-up code of platform/) with its defaults 1 and 24, and parse_speed_option is
// the only code that changes it.
struct SpeedSetting {
    uint8_t scroll_step;
    uint16_t frames_per_glyph;
} __attribute__((packed));

extern "C" SpeedSetting speed_setting;

// "-t" and its NUL; "VESA not found!" as DOS prints it, with a beep.
extern const uint8_t OPTION_PATTERN[3];
extern const char NOT_FOUND_MESSAGE[22];

// Looks for the NUL-ended `pattern` in the `region_length` bytes at `region`, trying
// start positions 0, 1, 2 ... while a 16-bit count that starts at 1 has not reached
// `limit`: so at most limit - 1 positions (65,535 for a limit of 0), and never one from
// which the pattern would run past the region. Reads nothing outside the region.
// Returns true with the lowest matching index in `position`, false otherwise.
// Called by parse_speed_option and detect_adapter.
bool find_pattern(const uint8_t* pattern, const uint8_t* region, uint16_t region_length, uint16_t limit,
                  uint16_t& position);

// Reads "-tX" from the PSP (the "-" within the first 77 bytes of the command tail) and
// sets the speed from it. Called once, first.
void parse_speed_option();

// Text mode 03h and the framed closing screen. Called once, after the show.
void show_closing_screen();

// The whole program, stage after stage. Called by the start-up code; returning ends
// the program with exit code 0.
extern "C" void run_show();
