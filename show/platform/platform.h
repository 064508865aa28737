// The show's only way to the machine: the video BIOS, the DAC, window A onto video
// memory, the keyboard controller's data port, the Program Segment Prefix and the DOS
// console. Nothing outside platform/ touches any of these.
//
// The platform also lays down the image's header, where the speed setting lives
// (SpeedSetting, show/contract.h): the start-up code of platform/dos with the
// defaults in the image, platform/sim as a variable of the host build's.
//
// Every operation is a small inline function. The DOS build (BRIMSHOW_DOS) gets the
// inline-asm wrappers of platform/dos, so the interface costs nothing there; the host
// build gets platform/sim, which forwards each call to the PC model that a test has
// attached.
//
//   uint16_t vbe_controller_info(uint8_t* block)
//       VBE 00h into `block` (256 bytes asked for; a VBE 2.0 BIOS may write 512).
//       Returns the status word from AX. Called once, by detect_adapter.
//   uint16_t vbe_mode_info(uint16_t mode, uint8_t* block)
//       VBE 01h: the mode information block of `mode`. Returns the status word from
//       AX. Called by compute_bank_geometry.
//   uint16_t vbe_set_mode(uint16_t mode)
//       VBE 02h with BX = `mode`. Returns the status word from AX. Called by
//       enter_show_mode.
//   void vbe_set_window_a(uint16_t position)
//       VBE 05h, set the position of window A in granules. Called by set_bank_window.
//   void vga_load_dac(const uint8_t* rgb, uint16_t count)
//       VGA 1012h: DAC registers 0 to count - 1 from `rgb`. Called by enter_show_mode.
//   void bios_set_text_mode()
//       INT 10h AH = 00h, mode 03h. Called by show_closing_screen.
//   void dos_print(const char* text)
//       DOS 09h: every byte before the "$" to the console.
//   uint8_t keyboard_read()
//       IN AL, 60h: the last byte the keyboard sent. Called once per text position.
//   const uint8_t* program_prefix()
//       The 256 bytes of the PSP. Read by parse_speed_option.
//   void video_prepare_glyphs(uint8_t ink, uint8_t paper)
//       Makes the colours that video_glyph paints set and clear glyph bits in. Called
//       once, before the first glyph.
//   void video_glyph(const uint8_t* glyph, uint16_t destination, uint16_t clip, uint8_t skip)
//       Paints glyph columns skip to 23 of the 24 rows of a 72-byte glyph into window
//       A, row r from destination + 640 r on, left to right, each pixel only while its
//       offset is below clip + 640 r: a row ends at its first pixel that is not.
//       Called by draw_glyph.
//   const uint8_t* video_unpack(const uint8_t* source, uint16_t stop, PendingRun& pending)
//       Writes the pixels of a run-length stream into window A from offset 0 until the
//       offset reaches `stop` (0: the window's end), `pending` first. A run that would
//       pass `stop` leaves the rest of it in `pending`. Returns where the stream goes
//       on. Called by decode_picture, once per window.
#pragma once

#include <stdint.h>

#include "show/contract.h"

// The speed setting in the image's header.
extern "C" SpeedSetting speed_setting;

// What is left of a run of the picture when the window is full.
struct PendingRun {
    uint8_t count;
    uint8_t colour;
};

#if defined(BRIMSHOW_DOS)
#include "show/platform/dos/services.h"
#else
#include "show/platform/sim/services.h"
#endif
