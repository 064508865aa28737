// Show control: the entry routine, the speed option and the closing screen.
#pragma once

#include <stdint.h>

// "-t" and its NUL; "VESA not found!" and "VESA mode 101h not found!" as DOS prints
// them, each on a line of its own, with a beep.
extern const uint8_t OPTION_PATTERN[3];
extern const char NOT_FOUND_MESSAGE[22];
extern const char NO_MODE_MESSAGE[32];

// Reads "-tX" from the PSP (the "-" within the first 77 bytes of the command tail) and
// sets the speed from it. Called once, first.
void parse_speed_option();

// Text mode 03h and the framed closing screen. Called once, after the show.
void show_closing_screen();

// The whole program, stage after stage. Called by the start-up code; returning ends
// the program with exit code 0.
extern "C" void run_show();
