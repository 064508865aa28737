// The real machine: BIOS and DOS calls through INT, video memory through FS.
//
// Each wrapper names every register that the service may change as clobbered, the
// 32-bit halves included, since some VBE BIOSes use them and GCC keeps values in the
// full 32-bit registers. EBP is saved around the call by hand, since GCC may not be
// told that it changes. DS, ES and SS are left alone by every service we call.
//
// Video memory is written only by the two loops of video.S, which reach window A
// through ES and put ES back as they found it.
#pragma once

#include <stdint.h>

#define BRIMSHOW_BIOS_CALL(number) "push %%ebp\n\tint $" #number "\n\tpop %%ebp\n\t"

// The PSP lies at offset 0 of our segment; the linker script puts this symbol there.
extern "C" const uint8_t ProgramPrefix[256];

inline const uint8_t* program_prefix() { return ProgramPrefix; }

// INT 10h AX = 4F00h: VBE controller information into ES:DI.
inline uint16_t vbe_controller_info(uint8_t* block) {
    uint32_t ax = 0x4F00;
    asm volatile(BRIMSHOW_BIOS_CALL(0x10) : "+a"(ax), "+D"(block) : : "ebx", "ecx", "edx", "esi", "memory", "cc");
    return static_cast<uint16_t>(ax);
}

// INT 10h AX = 4F01h, CX = mode: mode information into ES:DI; the status from AX.
inline uint16_t vbe_mode_info(uint16_t mode, uint8_t* block) {
    uint32_t ax = 0x4F01;
    uint32_t cx = mode;
    asm volatile(BRIMSHOW_BIOS_CALL(0x10) : "+a"(ax), "+c"(cx), "+D"(block) : : "ebx", "edx", "esi", "memory", "cc");
    return static_cast<uint16_t>(ax);
}

// INT 10h AX = 4F02h, BX = mode; the status from AX.
inline uint16_t vbe_set_mode(uint16_t mode) {
    uint32_t ax = 0x4F02;
    uint32_t bx = mode;
    asm volatile(BRIMSHOW_BIOS_CALL(0x10) : "+a"(ax), "+b"(bx) : : "ecx", "edx", "esi", "edi", "memory", "cc");
    return static_cast<uint16_t>(ax);
}

// INT 10h AX = 4F05h, BX = 0000h (set window A), DX = position in granules.
inline void vbe_set_window_a(uint16_t position) {
    uint32_t ax = 0x4F05;
    uint32_t bx = 0;
    uint32_t dx = position;
    asm volatile(BRIMSHOW_BIOS_CALL(0x10) : "+a"(ax), "+b"(bx), "+d"(dx) : : "ecx", "esi", "edi", "memory", "cc");
}

// INT 10h AX = 1012h: DAC registers 0 to count - 1 from ES:DX.
inline void vga_load_dac(const uint8_t* rgb, uint16_t count) {
    uint32_t ax = 0x1012;
    uint32_t bx = 0;
    uint32_t cx = count;
    asm volatile(BRIMSHOW_BIOS_CALL(0x10) : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(rgb) : : "esi", "edi", "memory", "cc");
}

// INT 10h AX = 0003h: 80 x 25 colour text, screen cleared.
inline void bios_set_text_mode() {
    uint32_t ax = 0x0003;
    asm volatile(BRIMSHOW_BIOS_CALL(0x10) : "+a"(ax) : : "ebx", "ecx", "edx", "esi", "edi", "memory", "cc");
}

// INT 21h AH = 09h: the string at DS:DX up to its "$".
inline void dos_print(const char* text) {
    uint32_t ax = 0x0900;
    asm volatile(BRIMSHOW_BIOS_CALL(0x21) : "+a"(ax), "+d"(text) : : "ebx", "ecx", "esi", "edi", "memory", "cc");
}

// IN AL, 60h: the keyboard controller's data port.
inline uint8_t keyboard_read() {
    uint8_t value;
    asm volatile("inb $0x60, %0" : "=a"(value));
    return value;
}

// The loops of video.S.
extern "C" {
// Eight colour bytes for each glyph byte, bit 7 first.
extern uint8_t GlyphColours[256][8];
void video_glyph_colours(uint8_t ink, uint8_t paper);
void video_glyph_rows(const uint8_t* glyph, uint16_t destination, uint32_t clip_and_skip);
const uint8_t* video_unpack_window(const uint8_t* source, uint16_t stop, PendingRun* pending);
}

inline void video_prepare_glyphs(uint8_t ink, uint8_t paper) { video_glyph_colours(ink, paper); }

inline void video_glyph(const uint8_t* glyph, uint16_t destination, uint16_t clip, uint8_t skip) {
    video_glyph_rows(glyph, destination, clip | static_cast<uint32_t>(skip) << 16);
}

inline const uint8_t* video_unpack(const uint8_t* source, uint16_t stop, PendingRun& pending) {
    return video_unpack_window(source, stop, &pending);
}

// ---- The core image's ----------------------------------------------------------

// The core's painter (band_painter.S).
extern "C" void video_paint_glyph(uint32_t source_rows, uint16_t destination, uint32_t shape);

inline void video_paint(const uint8_t* source, uint8_t rows, uint16_t destination, uint16_t pixels, uint8_t first_bit,
                        uint8_t row_bytes) {
    video_paint_glyph(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(source)) | static_cast<uint32_t>(rows) << 16,
                      destination,
                      pixels | static_cast<uint32_t>(first_bit) << 16 | static_cast<uint32_t>(row_bytes) << 24);
}

// Waits with STI; HLT until the clock's count differs from `since`, and returns it. The
// count is read with interrupts off, and STI lets the next instruction, the HLT, run
// before any interrupt, so a tick that comes between the read and the HLT wakes it.
inline uint16_t clock_wait(const volatile uint16_t& ticks, uint16_t since) {
    uint16_t now;
    asm volatile(
        "1:\n\t"
        "cli\n\t"
        "movw %1, %0\n\t"
        "cmpw %2, %0\n\t"
        "jne 2f\n\t"
        "sti\n\t"
        "hlt\n\t"
        "jmp 1b\n"
        "2:\n\t"
        "sti"
        : "=&r"(now)
        : "m"(ticks), "r"(since)
        : "cc", "memory");
    return now;
}
