#include "show/platform/sim/services.h"

#include <array>
#include <cstring>
#include <vector>

#include "host/pc/machine.h"
#include "show/platform/platform.h"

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
uint64_t now = 0;
uint32_t vectors[256] = {};

// The show's memory as the services see it: one host buffer, placed at linear
// address 0, which the registers of each call point into (segment 0, offset 0).
class HostMemory : public pc::GuestMemory {
public:
    HostMemory(const void* buffer, size_t size)
        : buffer_(static_cast<uint8_t*>(const_cast<void*>(buffer))), size_(size) {}
    void read(uint32_t linear, uint8_t* bytes, size_t size) const override {
        for (size_t i = 0; i < size; ++i) bytes[i] = linear + i < size_ ? buffer_[linear + i] : 0;
    }
    void write(uint32_t linear, const uint8_t* bytes, size_t size) override {
        for (size_t i = 0; i < size && linear + i < size_; ++i) buffer_[linear + i] = bytes[i];
    }

private:
    uint8_t* buffer_;
    size_t size_;
};

// Calls a service as the DOS build's wrapper would, with the registers it loads.
pc::Registers call(uint8_t interrupt, pc::Registers registers, HostMemory memory) {
    pc::call_service(*attached, interrupt, registers, memory);
    return registers;
}

pc::Registers with_ax(uint16_t ax) {
    pc::Registers r;
    r.ax = ax;
    return r;
}

HostMemory no_memory() { return HostMemory(nullptr, 0); }

}  // namespace

void attach(pc::Machine& machine) { attached = &machine; }

pc::Machine& machine() { return *attached; }

void set_command_tail(const char* tail) { prefix = pc::build_psp(tail); }

void set_now(uint64_t instructions) { now = instructions; }

uint8_t port_in(uint16_t port) {
    uint8_t value = 0xFF;
    attached->port_in(port, now, value);
    return value;
}

void port_out(uint16_t port, uint8_t value) { attached->port_out(port, value, now); }

pc::Registers bios_call(uint8_t interrupt, const pc::Registers& registers, void* memory, size_t bytes) {
    pc::Registers r = registers;
    const bool vectors_call =
        interrupt == pc::DOS_INTERRUPT && (r.ah() == pc::DOS_SET_VECTOR || r.ah() == pc::DOS_GET_VECTOR);
    HostMemory guest = vectors_call ? HostMemory(vectors, sizeof vectors) : HostMemory(memory, bytes);
    pc::call_service(*attached, interrupt, r, guest, now);
    return r;
}

uint32_t* vector_table() { return vectors; }

const uint8_t* program_prefix() { return prefix.data(); }

// The blocks that the show passes are as large as the largest that a BIOS may write.
constexpr size_t CONTROLLER_BLOCK_BYTES = 512;
constexpr size_t MODE_BLOCK_BYTES = 256;

uint16_t vbe_controller_info(uint8_t* block) {
    return call(pc::VIDEO_INTERRUPT, with_ax(0x4F00), HostMemory(block, CONTROLLER_BLOCK_BYTES)).ax;
}

uint16_t vbe_mode_info(uint16_t mode, uint8_t* block) {
    pc::Registers r = with_ax(0x4F01);
    r.cx = mode;
    return call(pc::VIDEO_INTERRUPT, r, HostMemory(block, MODE_BLOCK_BYTES)).ax;
}

uint16_t vbe_set_mode(uint16_t mode) {
    pc::Registers r = with_ax(0x4F02);
    r.bx = mode;
    return call(pc::VIDEO_INTERRUPT, r, no_memory()).ax;
}

void vbe_set_window_a(uint16_t position) {
    pc::Registers r = with_ax(0x4F05);
    r.dx = position;
    call(pc::VIDEO_INTERRUPT, r, no_memory());
}

void vga_load_dac(const uint8_t* rgb, uint16_t count) {
    pc::Registers r = with_ax(0x1012);
    r.cx = count;
    call(pc::VIDEO_INTERRUPT, r, HostMemory(rgb, 3u * count));
}

void bios_set_text_mode() { call(pc::VIDEO_INTERRUPT, with_ax(0x0003), no_memory()); }

void dos_print(const char* text) {
    call(pc::DOS_INTERRUPT, with_ax(0x0900), HostMemory(text, std::strchr(text, '$') - text + 1));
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
