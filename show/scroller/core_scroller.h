// The core's scroller: glyphs at their own widths (the core's font, show/contract.h),
// a band at any row, and a pace kept by the clock piece's ticks: the text moves on by
// the ticks that have passed since the last frame, so a machine too slow to draw a
// frame a tick keeps the pace with fewer frames.
#pragma once

#include <stdint.h>

#include "show/contract.h"

// An entry of the core's font.
struct CoreGlyph {
    uint16_t bitmap;
    uint8_t width;
} __attribute__((packed));

// The scroll's state. Pieces may read and change it (a pause sets last_tick on, a
// code that starts the text again sets left, left_skip and handed back to 0).
struct CoreScroll {
    uint16_t left;       // index in the text of the item at band column 0
    uint8_t left_skip;   // its columns already scrolled off the left edge
    uint16_t step;       // pixels a tick in 8.8 (pace times -tX), or a frame without a clock
    uint16_t last_tick;  // clock_ticks when the text last moved
    uint8_t fraction;    // the position's part of a pixel, in 256ths
    uint16_t handed;     // index in the text before which every text code was handed over
    uint16_t pending;    // index of a text code that came into the band in this frame, or NO_CODE
    bool ended;          // a frame met the text's end
} __attribute__((packed));

constexpr uint16_t NO_CODE = 0xFFFF;
// The music piece reads `ended` at this offset, to know that the closing screen stands.
static_assert(__builtin_offsetof(CoreScroll, ended) == 12);

// The pieces reach these fields at these offsets (show/pieces/*.S names them so).
static_assert(__builtin_offsetof(CoreScroll, left) == 0 && __builtin_offsetof(CoreScroll, left_skip) == 2 &&
                  __builtin_offsetof(CoreScroll, step) == 3 && __builtin_offsetof(CoreScroll, last_tick) == 5 &&
                  __builtin_offsetof(CoreScroll, handed) == 8,
              "the pieces' offsets of core_scroll's fields");

extern "C" CoreScroll core_scroll;

// Counted by the clock piece's interrupt handler; never moves without one.
extern "C" volatile uint16_t clock_ticks;

// Paints the band from core_scroll.left on, through one window position or two.
// Sets `ended` at the text's end and `pending` at a text code not yet handed over.
void draw_frame();

// Moves the text `pixels` to the left. True when another glyph now stands at the
// band's left edge: the show polls the keyboard then, once a glyph.
bool advance_text(uint16_t pixels);

// The show: the band placed, then frame after frame until Esc is read at a poll, a
// frame meets the text's end or a text code's piece ends it. Called once, after the
// picture.
void run_scroller();
