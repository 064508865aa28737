#include "platform/sim/services.h"

#include <array>
#include <cstring>
#include <vector>

#include "control/control.h"
#include "pc/machine.h"
#include "platform/platform.h"

// The host build's stand-in for the image header that holds the speed setting with its
// defaults on DOS.
extern "C" {
SpeedSetting speed_setting = {1, 24};
}

namespace sim {

namespace {

pc::Machine* attached = nullptr;
uint8_t glyph_ink = 0, glyph_paper = 0;
std::array<uint8_t, 256> prefix = pc::build_psp("");

void record(uint8_t interrupt, uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, const char* name) {
    pc::ServiceCall call;
    call.interrupt = interrupt;
    call.ax = ax;
    call.bx = bx;
    call.cx = cx;
    call.dx = dx;
    call.name = name;
    attached->record_call(call);
}

}  // namespace

void attach(pc::Machine& machine) { attached = &machine; }

pc::Machine& machine() { return *attached; }

void set_command_tail(const char* tail) { prefix = pc::build_psp(tail); }

const uint8_t* program_prefix() { return prefix.data(); }

uint16_t vbe_controller_info(uint8_t* block) {
    record(0x10, 0x4F00, 0, 0, 0, "VBE 00h controller information");
    std::vector<uint8_t> bytes;
    uint16_t status = attached->vbe_controller_info(bytes);
    if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
    return status;
}

void vbe_mode_info(uint16_t mode, uint8_t* block) {
    record(0x10, 0x4F01, 0, mode, 0, "VBE 01h mode information");
    std::vector<uint8_t> bytes;
    attached->vbe_mode_info(mode, bytes);
    if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
}

void vbe_set_mode(uint16_t mode) {
    record(0x10, 0x4F02, mode, 0, 0, "VBE 02h set mode");
    attached->vbe_set_mode(mode);
}

void vbe_set_window_a(uint16_t position) {
    record(0x10, 0x4F05, 0, 0, position, "VBE 05h set window");
    attached->vbe_set_window(0, position);
}

void vga_load_dac(const uint8_t* rgb, uint16_t count) {
    record(0x10, 0x1012, 0, count, 0, "VGA 1012h set DAC block");
    attached->vga_set_dac_block(0, count, rgb);
}

void bios_set_text_mode() {
    record(0x10, 0x0003, 0, 0, 0, "VGA 00h set video mode");
    attached->vga_set_mode(0x03);
}

void dos_print(const char* text) {
    record(0x21, 0x0900, 0, 0, 0, "DOS 09h display string");
    std::vector<uint8_t> bytes;
    for (const char* p = text; *p != '$'; ++p) bytes.push_back(static_cast<uint8_t>(*p));
    bytes.push_back('$');
    attached->dos_display_string(bytes);
}

uint8_t keyboard_read() { return attached->read_keyboard_port(0); }

// The loops pixel by pixel, as the DOS build's video.S does them with string
// instructions.

void video_prepare_glyphs(uint8_t ink, uint8_t paper) {
    glyph_ink = ink;
    glyph_paper = paper;
}

void video_glyph(const uint8_t* glyph, uint16_t destination, uint16_t clip, uint8_t skip) {
    for (int row = 0; row < 24; ++row, glyph += 3) {
        uint16_t offset = static_cast<uint16_t>(destination + 640 * row);
        const uint16_t limit = static_cast<uint16_t>(clip + 640 * row);
        for (int column = skip; column < 24 && offset < limit; ++column, ++offset) {
            const bool ink = glyph[column / 8] & (0x80 >> (column % 8));
            attached->window_store(offset, ink ? glyph_ink : glyph_paper);
        }
    }
}

const uint8_t* video_unpack(const uint8_t* source, uint16_t stop, PendingRun& pending) {
    uint16_t offset = 0;
    // One pixel; false once the offset has reached the stop (0: wrapped).
    auto put = [&](uint8_t colour) {
        attached->window_store(offset++, colour);
        return offset != stop;
    };
    while (pending.count != 0) {
        --pending.count;
        if (!put(pending.colour)) return source;
    }
    for (;;) {
        uint8_t colour = *source++;
        if (colour < 0xC0) {
            if (!put(colour)) return source;
            continue;
        }
        uint8_t count = colour & 0x3F;
        colour = *source++;
        while (count != 0) {
            --count;
            if (!put(colour)) {
                pending = {count, colour};
                return source;
            }
        }
    }
}

}  // namespace sim
