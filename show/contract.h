// What the show and its tools agree on, in one place: the screen and its band, the
// colours, the glyphs and the scroller's own character code, the picture file, and
// the one 64 KB segment that holds a .COM and its data.
//
// Freestanding: the DOS build includes it with no standard library, the host build,
// the builder and the tests include it too. Nothing here may need more than
// <stdint.h> and the language itself.
#pragma once

#include <stdint.h>

// ---- The screen of VBE mode 101h -------------------------------------------------
constexpr uint16_t SHOW_MODE = 0x101;  // 640 x 480, 256 colours, one byte a pixel
constexpr uint16_t SCREEN_WIDTH = 640;
constexpr uint16_t SCREEN_HEIGHT = 480;
constexpr uint32_t SCREEN_PIXELS = static_cast<uint32_t>(SCREEN_WIDTH) * SCREEN_HEIGHT;  // 307,200

// The band that the text scrolls across: 24 whole rows.
constexpr uint16_t BAND_TOP_ROW = 280;
constexpr uint16_t BAND_ROWS = 24;
constexpr uint16_t BAND_BOTTOM_ROW = BAND_TOP_ROW + BAND_ROWS - 1;                           // 303
constexpr uint32_t BAND_LINEAR_OFFSET = static_cast<uint32_t>(BAND_TOP_ROW) * SCREEN_WIDTH;  // 179,200
constexpr uint32_t BAND_PIXELS = static_cast<uint32_t>(BAND_ROWS) * SCREEN_WIDTH;            // 15,360

// Palette indices: a glyph's ink, and its paper, which is also the band's colour.
constexpr uint8_t TEXT_COLOUR = 250;
constexpr uint8_t BACKGROUND_COLOUR = 0;

// ---- Glyphs and scroller code -----------------------------------------------------
// A glyph is 24 x 24 one-bit pixels, 3 bytes a row, bit 7 the leftmost pixel, top row
// first. The font holds one glyph for every code from FIRST_CODE to LAST_CODE.
constexpr uint8_t GLYPH_WIDTH = 24;
constexpr uint8_t GLYPH_ROWS = 24;
constexpr uint8_t GLYPH_ROW_BYTES = 3;
constexpr uint8_t GLYPH_BYTES = GLYPH_ROWS * GLYPH_ROW_BYTES;  // 72
constexpr uint8_t FIRST_CODE = 0x30;                           // any code below it ends the text
constexpr uint8_t LAST_CODE = 0xA0;
constexpr uint8_t GLYPH_COUNT = LAST_CODE - FIRST_CODE + 1;  // 113
constexpr uint16_t FONT_BYTES = GLYPH_COUNT * GLYPH_BYTES;   // 8,136

// Each frame paints 28 glyph cells side by side from the text position on; 640
// pixels are 26 2/3 cells, and a cell moved left by up to 23 pixels needs the 28th.
constexpr uint8_t SLOTS_PER_FRAME = 28;

// Scroller code agrees with code page 866 for the digits (30h-39h), the Latin
// capitals (41h-5Ah) and the Cyrillic capitals А to Я (80h-9Fh), and for the other
// code-page-866 characters from 30h to 9Fh that a font may choose to draw. It moves
// the space and four punctuation marks, which sit below 30h in code page 866 where
// they would end the text, to codes whose own characters it gives up (= [ \ ] _),
// and Ё from F0h to A0h.
constexpr uint8_t CODE_HYPHEN = 0x3D;
constexpr uint8_t CODE_EXCLAMATION_MARK = 0x5B;
constexpr uint8_t CODE_FULL_STOP = 0x5C;
constexpr uint8_t CODE_COMMA = 0x5D;
constexpr uint8_t CODE_SPACE = 0x5F;
constexpr uint8_t CODE_CYRILLIC_A = 0x80;
constexpr uint8_t CODE_CYRILLIC_YO = 0xA0;
constexpr uint8_t TEXT_END = 0x24;  // "$", also the end of a DOS Display String

// The scroller code of a code-page-866 byte, or 0 when the code has no place in the
// text (0 is below FIRST_CODE, so it can never be mistaken for a glyph).
constexpr uint8_t scroller_code_of_cp866(uint8_t cp866) {
    switch (cp866) {
        case ' ': return CODE_SPACE;
        case '!': return CODE_EXCLAMATION_MARK;
        case '.': return CODE_FULL_STOP;
        case ',': return CODE_COMMA;
        case '-': return CODE_HYPHEN;
        case 0xF0: return CODE_CYRILLIC_YO;  // Ё
        case CODE_HYPHEN:
        case CODE_EXCLAMATION_MARK:
        case CODE_FULL_STOP:
        case CODE_COMMA:
        case CODE_SPACE: return 0;  // = [ \ ] _ : their codes carry other characters
        default: return cp866 >= FIRST_CODE && cp866 < CODE_CYRILLIC_YO ? cp866 : 0;
    }
}

// How long a show runs, from the number of codes before the "$": each text position
// is one keyboard poll and then frames_per_glyph frames; the show ends in the first
// frame whose last slot meets the "$", which is the first frame of position
// codes - 27. A text shorter than that ends in the first frame.
constexpr uint32_t show_polls(uint32_t codes) {
    return codes >= SLOTS_PER_FRAME - 1 ? codes - (SLOTS_PER_FRAME - 1) + 1 : 1;
}
constexpr uint32_t show_frames(uint32_t codes, uint16_t frames_per_glyph) {
    return (show_polls(codes) - 1) * frames_per_glyph + 1;
}

// ---- The picture ------------------------------------------------------------------
// A PCX file of version 5: a 128-byte header, the run-length stream of the 307,200
// pixels from byte 128 on, the marker 0Ch and a 768-byte palette of 8-bit components
// as its last bytes.
constexpr uint16_t PCX_HEADER_BYTES = 128;
constexpr uint16_t PALETTE_ENTRIES = 256;
constexpr uint16_t PALETTE_BYTES = 768;

// ---- The .COM and its segment -------------------------------------------------------
// DOS gives a .COM one 64 KB segment: the Program Segment Prefix, the image from 0100h
// on, and the stack at the top. We keep the BSS at a fixed place below 2 KB of stack,
// so the code never depends on how large the assets behind it are.
constexpr uint32_t SEGMENT_BYTES = 0x10000;
constexpr uint16_t PSP_BYTES = 0x100;
constexpr uint16_t IMAGE_ORIGIN = 0x100;
constexpr uint16_t STACK_BYTES = 2048;

// The command tail in the PSP, as DOS hands a program its arguments: its length at
// 80h, then its text from 81h, ended by a CR that the length does not count. The PSP's
// end leaves room for 126 bytes of it.
constexpr uint8_t PSP_TAIL_LENGTH_OFFSET = 0x80;
constexpr uint8_t PSP_TAIL_OFFSET = 0x81;
constexpr uint8_t DOS_TAIL_MAX_BYTES = PSP_BYTES - PSP_TAIL_OFFSET - 1;  // 126

// The image's header: a short jump, the 48-byte notice line (CR LF, 44 characters, CR
// LF), the speed setting and the table of where the assets stand, each a 32-bit offset
// in the segment; the start-up code follows.
constexpr uint16_t NOTICE_OFFSET = 0x102;  // in the segment: the CR LF that opens it
constexpr uint8_t NOTICE_CHARACTERS = 44;

// How fast the text moves: `scroll_step` pixels per frame, `frames_per_glyph` frames
// per glyph cell, their product always 24. The start-up code lays it down with its
// defaults 1 and 24, the builder writes the speed of make --speed there, and in the
// show parse_speed_option is the only code that changes it and the scroll loop reads it.
struct SpeedSetting {
    uint8_t scroll_step;
    uint16_t frames_per_glyph;
} __attribute__((packed));
constexpr uint16_t SPEED_SETTING_OFFSET = 0x132;
// The speeds the tools offer, as -tX with one digit: the steps that divide the glyph
// width (12 and 24 divide it too, but no digit names them).
constexpr uint8_t OFFERED_SPEEDS[] = {1, 2, 3, 4, 6, 8};
constexpr uint16_t ASSET_TABLE_OFFSET = 0x135;
static_assert(SPEED_SETTING_OFFSET + sizeof(SpeedSetting) == ASSET_TABLE_OFFSET, "the asset table follows the speed");
constexpr uint8_t ASSET_TABLE_ENTRIES = 5;  // picture, palette, font, scroll text, closing text

// ---- The core image of a made show ------------------------------------------------
// A show that make lays down with a reading pace, proportional type, a band at another
// row or pieces of its own carries the core image instead of the plain one: the same
// header as far as the asset table, then the core's table, then its start-up code.
//
//   0149h  4  "CORE": tells a core image from the plain one, whose code starts here
//   014Dh  2  pieces: bit PIECE_x set for each piece laid down behind the image
//   014Fh  2  band_row: the band's top row, 0 to SCREEN_HEIGHT - BAND_ROWS (a row past
//             that is read as BAND_TOP_ROW)
//   0151h  2  pace: pixels a clock tick in 8.8 fixed point, before -tX multiplies it
//             (the product held at FFFFh);
//             0: no clock, scroll_step pixels a frame, frames as fast as they come
//   0153h  2  clock_divisor: the 8253's divisor for the clock piece's ticks (TIMER_INPUT_HZ
//             divided by it is their rate); 0 without a clock. The core runs a
//             divisor below CORE_FASTEST_CLOCK_DIVISOR, 0 included, as that one
//   0155h  2n hooks: a near pointer for each CoreHook, called with a 32-bit near call
//             (the compiler's own convention: EAX, ECX and EDX may change, DS = ES =
//             SS, DF clear). The image links each to a default of its own (a return,
//             or the plain behaviour where the event has one); the builder points one
//             at a piece's entry, or at a few bytes of glue that call every piece
//             joining that event in turn.
constexpr uint16_t CORE_TABLE_OFFSET = 0x149;
constexpr char CORE_TAG[4] = {'C', 'O', 'R', 'E'};

enum CoreHook : uint8_t {
    HOOK_START,       // the show's mode set, so that it runs and HOOK_EXIT follows: pieces set up
    HOOK_PALETTE,     // right after the mode switch: loads the DAC (default: the picture's palette)
    HOOK_DECODED,     // the picture is in video memory, the scroll not yet started
    HOOK_FRAME,       // after each frame
    HOOK_TEXT_CODE,   // a text code came into the band: bool (const uint8_t* code), true ends the show
    HOOK_SCROLL_END,  // Esc or the end of the text, the picture still shown
    HOOK_TEXT_MODE,   // text mode 03h set, before the closing screen
    HOOK_CLOSING,     // writes the closing screen (default: DOS prints it)
    HOOK_EXIT,        // the last thing before DOS: whatever a piece changed is put back
    HOOK_TICK,        // each clock tick, from its interrupt (DS = ES = CS, any stack, interrupts off)
    HOOK_COUNT
};

// A piece joins event HOOK_x at its symbol on_NAME, NAME from this list.
constexpr const char* CORE_HOOK_NAMES[HOOK_COUNT] = {"start",      "palette",   "decoded", "frame", "text_code",
                                                     "scroll_end", "text_mode", "closing", "exit",  "tick"};

// The pieces, by their bit in the table. Pieces join an event in the order of their
// bits, and leave (HOOK_EXIT) in the reverse order.
enum PieceBit : uint8_t {
    PIECE_CLOCK,           // the timer interrupt that paces the scroll
    PIECE_CLOSING_FONT,    // the closing screen's glyphs of code page 866, loaded into the VGA
    PIECE_MUSIC,           // the tune's player, on the clock's tick: the AdLib, or else the PC speaker
    PIECE_PALETTE,         // the DAC on the clock: the picture faded in and out, the text's colours cycled
    PIECE_TEXT_CODES,      // the text's codes that stop, speed or restart it: pauses, paces, again
    PIECE_INK,             // the text's inks: a palette entry for each glyph row, changed by codes
    PIECE_COLOUR_CLOSING,  // a closing screen of characters and attributes, written to the text screen
    PIECE_BITS
};

struct CoreTable {
    char tag[4];
    uint16_t pieces;
    uint16_t band_row;
    uint16_t pace;
    uint16_t clock_divisor;
    uint16_t hooks[HOOK_COUNT];
} __attribute__((packed));

constexpr uint16_t CORE_PIECES_OFFSET = CORE_TABLE_OFFSET + 4;
constexpr uint16_t CORE_BAND_ROW_OFFSET = CORE_TABLE_OFFSET + 6;
constexpr uint16_t CORE_PACE_OFFSET = CORE_TABLE_OFFSET + 8;
constexpr uint16_t CORE_CLOCK_DIVISOR_OFFSET = CORE_TABLE_OFFSET + 10;
constexpr uint16_t CORE_HOOKS_OFFSET = CORE_TABLE_OFFSET + 12;
constexpr uint16_t CORE_START_UP_OFFSET = CORE_HOOKS_OFFSET + 2 * HOOK_COUNT;
static_assert(sizeof(CoreTable) == CORE_START_UP_OFFSET - CORE_TABLE_OFFSET);

constexpr uint16_t LAST_BAND_ROW = SCREEN_HEIGHT - BAND_ROWS;  // 456

// The core's font: for each code from 30h on, 3 bytes, the segment offset of the
// glyph's first row and its width in pixels (1 to CORE_GLYPH_MAX_WIDTH); the
// bitmaps follow the directory. A glyph of width w is 24 rows of (w + 7) / 8 bytes,
// top row first, bit 7 the leftmost pixel. Glyphs stand side by side at their own
// widths; a glyph may be any picture (a letter of another font, a letter with its
// neighbour's overhang), so the layout is the builder's and the core only places them.
constexpr uint8_t CORE_GLYPH_ENTRY_BYTES = 3;
constexpr uint8_t CORE_GLYPH_MAX_WIDTH = 48;
constexpr uint8_t core_glyph_row_bytes(uint8_t width) { return static_cast<uint8_t>((width + 7) / 8); }

// The 8253's input clock, which the clock piece divides into its ticks.
constexpr uint32_t TIMER_INPUT_HZ = 1193182;

// The fastest clock a show runs, 1 kHz: the core takes a smaller divisor in its table
// (a file patched by hand) as this one, since a 386SX-16 given IRQ 0 much faster does
// nothing but take it, Esc unread. 0, which the 8253 takes for 65,536, comes here too:
// the clock piece's share of it would never pass the BIOS its tick.
constexpr uint16_t CORE_FASTEST_CLOCK_DIVISOR = 1193;

// How long a paced show scrolls, in ticks of its clock, from the pixels of its text
// (the widths of its glyphs, "$" not counted) and its step in 8.8 pixels a tick (the
// pace times -tX): after t ticks the band's left edge stands t * step / 256 pixels into
// the text, and the first frame whose band reaches the "$" ends the show, the first at
// which fewer than 640 pixels of text are left.
constexpr uint32_t core_show_ticks(uint32_t text_pixels, uint32_t step) {
    return text_pixels < SCREEN_WIDTH ? 0 : ((text_pixels - (SCREEN_WIDTH - 1)) * 256 + step - 1) / step;
}

// The core's text: codes from 30h on are glyphs, "$" ends the text, and every other
// code below 30h is a text code that takes no room on the band: it is 1 + code / 8
// bytes long (the code and its arguments), and is handed to HOOK_TEXT_CODE once, after
// the first frame in which it stands within the band.
constexpr uint8_t core_text_code_bytes(uint8_t code) { return static_cast<uint8_t>(1 + code / 8); }

// The text codes of the pieces, each with its arguments (16-bit ones little-endian):
//   TEXT_CODE_AGAIN  the text starts again from the top, as at the start (1 byte)
//   TEXT_CODE_INK    the glyphs after it are painted in ink N (2 bytes: the code, N)
//   TEXT_CODE_PAUSE  the text stands still for N clock ticks (3 bytes: the code, N)
//   TEXT_CODE_PACE   the step becomes N, 8.8 pixels a tick before -tX (3 bytes: the code, N)
// All but the ink are handed to HOOK_TEXT_CODE, as the core hands every code, once
// the band reaches them: when they come in at its right edge. An ink code takes effect
// where it stands in the text, whatever the band shows, since the ink piece reads the
// text as it paints.
constexpr uint8_t TEXT_CODE_AGAIN = 0x01;
constexpr uint8_t TEXT_CODE_INK = 0x08;
constexpr uint8_t TEXT_CODE_PAUSE = 0x10;
constexpr uint8_t TEXT_CODE_PACE = 0x11;
static_assert(core_text_code_bytes(TEXT_CODE_AGAIN) == 1 && core_text_code_bytes(TEXT_CODE_INK) == 2 &&
              core_text_code_bytes(TEXT_CODE_PAUSE) == 3 && core_text_code_bytes(TEXT_CODE_PACE) == 3);

// An ink is a palette entry for each of a glyph's 24 rows (one entry 24 times for a
// plain colour); the ink piece carries INKS_MOST of them at most, ink 0 the text's own.
constexpr uint8_t INKS_MOST = 32;
