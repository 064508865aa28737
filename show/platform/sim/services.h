// The host build: each service goes to the PC model attached with sim::attach, exactly
// as emulator/ routes the DOS build's interrupts there. Video memory is reached through
// the model's window A, so the show's code writes what it would write on the real
// machine, and a test reads it back from the model.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "host/pc/services.h"

struct PendingRun;

namespace pc {
class Machine;
}

namespace sim {

// The machine the show's calls go to; tests attach one before they call show code.
void attach(pc::Machine& machine);
pc::Machine& machine();

// The PSP that program_prefix returns: the model's, built from a command tail.
void set_command_tail(const char* tail);

// For what a made show's pieces reach beyond the services above: the machine's ports
// (the timer, the PIC, the DAC, the OPL2, port 61h) at the instruction count that
// set_now gives, since the host build counts none; and any BIOS or DOS call of the
// model's table, with `memory` (`bytes` long) as the memory its registers point into
// (segment 0, offset 0 is its first byte). DOS 25h and 35h reach an interrupt table of
// the host build's own, which vector_table gives.
void set_now(uint64_t instructions);
uint8_t port_in(uint16_t port);
void port_out(uint16_t port, uint8_t value);
pc::Registers bios_call(uint8_t interrupt, const pc::Registers& registers, void* memory = nullptr, size_t bytes = 0);
uint32_t* vector_table();

uint16_t vbe_controller_info(uint8_t* block);
uint16_t vbe_mode_info(uint16_t mode, uint8_t* block);
uint16_t vbe_set_mode(uint16_t mode);
void vbe_set_window_a(uint16_t position);
void vga_load_dac(const uint8_t* rgb, uint16_t count);
void bios_set_text_mode();
void dos_print(const char* text);
uint8_t keyboard_read();
const uint8_t* program_prefix();
void video_prepare_glyphs(uint8_t ink, uint8_t paper);
void video_glyph(const uint8_t* glyph, uint16_t destination, uint16_t clip, uint8_t skip);
const uint8_t* video_unpack(const uint8_t* source, uint16_t stop, PendingRun& pending);

}  // namespace sim

inline const uint8_t* program_prefix() { return sim::program_prefix(); }
inline uint16_t vbe_controller_info(uint8_t* block) { return sim::vbe_controller_info(block); }
inline uint16_t vbe_mode_info(uint16_t mode, uint8_t* block) { return sim::vbe_mode_info(mode, block); }
inline uint16_t vbe_set_mode(uint16_t mode) { return sim::vbe_set_mode(mode); }
inline void vbe_set_window_a(uint16_t position) { sim::vbe_set_window_a(position); }
inline void vga_load_dac(const uint8_t* rgb, uint16_t count) { sim::vga_load_dac(rgb, count); }
inline void bios_set_text_mode() { sim::bios_set_text_mode(); }
inline void dos_print(const char* text) { sim::dos_print(text); }
inline uint8_t keyboard_read() { return sim::keyboard_read(); }
inline void video_prepare_glyphs(uint8_t ink, uint8_t paper) { sim::video_prepare_glyphs(ink, paper); }
inline void video_glyph(const uint8_t* glyph, uint16_t destination, uint16_t clip, uint8_t skip) {
    sim::video_glyph(glyph, destination, clip, skip);
}
inline const uint8_t* video_unpack(const uint8_t* source, uint16_t stop, PendingRun& pending) {
    return sim::video_unpack(source, stop, pending);
}
