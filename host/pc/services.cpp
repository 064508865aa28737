#include "host/pc/services.h"

#include <cstdio>

#include "host/pc/machine.h"

namespace pc {

namespace {

std::string hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*Xh", digits, value);
    return text;
}

uint32_t linear(uint16_t segment, uint16_t offset) { return segment * 16u + offset; }

ServiceResult returned() { return ServiceResult{}; }

ServiceResult unknown(std::string message) {
    ServiceResult result;
    result.end = ServiceResult::End::unknown;
    result.message = std::move(message) + " is not modelled";
    return result;
}

ServiceResult program_end(std::string message, uint8_t exit_code) {
    ServiceResult result;
    result.end = ServiceResult::End::program_end;
    result.message = std::move(message);
    result.exit_code = exit_code;
    return result;
}

void write_block(GuestMemory& memory, uint32_t at, const std::vector<uint8_t>& block) {
    if (!block.empty()) memory.write(at, block.data(), block.size());
}

// ---- INT 10h, VBE ----

ServiceResult vbe_controller_info(Machine& machine, Registers& r, GuestMemory& memory) {
    std::vector<uint8_t> block;
    r.ax = machine.vbe().controller_info(block);
    write_block(memory, linear(r.es, r.di), block);
    return returned();
}

ServiceResult vbe_mode_info(Machine& machine, Registers& r, GuestMemory& memory) {
    std::vector<uint8_t> block;
    r.ax = machine.vbe().mode_info(r.cx, block);
    write_block(memory, linear(r.es, r.di), block);
    return returned();
}

ServiceResult vbe_set_mode(Machine& machine, Registers& r, GuestMemory&) {
    r.ax = machine.vbe().set_mode(r.bx);
    if (machine.vbe().in_mode()) machine.console().show_text(false);
    return returned();
}

ServiceResult vbe_set_window(Machine& machine, Registers& r, GuestMemory&) {
    r.ax = machine.vbe().set_window(r.bl(), r.dx);
    return returned();
}

ServiceResult vbe_get_window(Machine& machine, Registers& r, GuestMemory&) {
    uint16_t position = 0;
    r.ax = machine.vbe().get_window(r.bl(), position);
    r.dx = position;
    ServiceResult result;
    result.dx_is_result = true;
    return result;
}

// ---- INT 10h, VGA BIOS ----

ServiceResult vga_set_dac_block(Machine& machine, Registers& r, GuestMemory& memory) {
    std::vector<uint8_t> rgb(3u * r.cx);
    if (!rgb.empty()) memory.read(linear(r.es, r.dx), rgb.data(), rgb.size());
    machine.vga_dac().set_block(r.bx, r.cx, rgb.data());
    return returned();
}

ServiceResult vga_set_mode(Machine& machine, Registers& r, GuestMemory&) {
    // Only 80 x 25 colour text is modelled, with or without its memory kept.
    if ((r.al() & ~MODE_KEEP_MEMORY) != TEXT_MODE_80X25) {
        return unknown("video mode " + hex(r.al(), 2) + " (INT 10h AH = 00h)");
    }
    machine.vbe().leave_mode();
    machine.console().clear();
    machine.console().show_text(true);
    return returned();
}

// ---- INT 21h, DOS ----

ServiceResult dos_display_string(Machine& machine, Registers& r, GuestMemory& memory) {
    std::vector<uint8_t> text;
    for (uint32_t i = 0; i < 0x10000; ++i) {
        uint8_t b = 0;
        memory.read(linear(r.ds, static_cast<uint16_t>(r.dx + i)), &b, 1);
        text.push_back(b);
        if (b == DOS_STRING_END) break;
    }
    if (text.back() != DOS_STRING_END) {
        ServiceResult result = unknown("");
        result.message = "DOS 09h: no \"$\" within 64 KB of " + hex(r.ds, 4) + ":" + hex(r.dx, 4);
        return result;
    }
    machine.console().display_string(text);
    r.ax = static_cast<uint16_t>((r.ax & 0xFF00) | DOS_STRING_END);
    return returned();
}

ServiceResult dos_exit(Machine&, Registers& r, GuestMemory&) { return program_end("DOS function 4Ch", r.al()); }

ServiceResult dos_terminate(Machine&, Registers&, GuestMemory&) { return program_end("DOS function 00h", 0); }

const std::vector<Service> table = {
    {VIDEO_INTERRUPT, VBE_FUNCTION, VBE_CONTROLLER_INFO, -1, "VBE 00h controller information", vbe_controller_info},
    {VIDEO_INTERRUPT, VBE_FUNCTION, VBE_MODE_INFO, -1, "VBE 01h mode information", vbe_mode_info},
    {VIDEO_INTERRUPT, VBE_FUNCTION, VBE_SET_MODE, -1, "VBE 02h set mode", vbe_set_mode},
    {VIDEO_INTERRUPT, VBE_FUNCTION, VBE_WINDOW_CONTROL, VBE_SET_WINDOW, "VBE 05h set window", vbe_set_window},
    {VIDEO_INTERRUPT, VBE_FUNCTION, VBE_WINDOW_CONTROL, VBE_GET_WINDOW, "VBE 05h get window", vbe_get_window},
    {VIDEO_INTERRUPT, VGA_PALETTE, VGA_SET_DAC_BLOCK, -1, "VGA 1012h set DAC block", vga_set_dac_block},
    {VIDEO_INTERRUPT, VGA_SET_VIDEO_MODE, -1, -1, "VGA 00h set video mode", vga_set_mode},
    {DOS_INTERRUPT, DOS_DISPLAY_STRING, -1, -1, "DOS 09h display string", dos_display_string},
    {DOS_INTERRUPT, DOS_EXIT, -1, -1, "DOS 4Ch end program", dos_exit},
    {DOS_INTERRUPT, DOS_TERMINATE, -1, -1, "DOS 00h end program", dos_terminate},
};

// What an unknown call is, named as precisely as the table allows.
ServiceResult name_unknown(uint8_t interrupt, const Registers& r) {
    if (interrupt == VIDEO_INTERRUPT && r.ah() == VBE_FUNCTION) {
        if (r.al() == VBE_WINDOW_CONTROL) return unknown("VBE function 05h with BH = " + hex(r.bh(), 2));
        return unknown("VBE function " + hex(r.al(), 2) + " (INT 10h AX = " + hex(r.ax, 4) + ")");
    }
    if (interrupt == VIDEO_INTERRUPT) return unknown("INT 10h AX = " + hex(r.ax, 4));
    if (interrupt == DOS_INTERRUPT) {
        return unknown("DOS function " + hex(r.ah(), 2) + " (INT 21h AX = " + hex(r.ax, 4) + ")");
    }
    return unknown("INT " + hex(interrupt, 2));
}

}  // namespace

const std::vector<Service>& services() { return table; }

ServiceResult call_service(Machine& machine, uint8_t interrupt, Registers& registers, GuestMemory& memory,
                           uint64_t instructions) {
    for (const Service& service : table) {
        if (service.interrupt != interrupt || service.ah != registers.ah()) continue;
        if (service.al >= 0 && service.al != registers.al()) continue;
        if (service.bh >= 0 && service.bh != registers.bh()) continue;
        ServiceCall call;
        call.interrupt = interrupt;
        call.ax = registers.ax;
        call.bx = registers.bx;
        call.cx = registers.cx;
        call.dx = registers.dx;
        call.di = registers.di;
        call.es = registers.es;
        call.name = service.name;
        call.instructions = instructions;
        ServiceResult result = service.call(machine, registers, memory);
        if (result.end != ServiceResult::End::unknown) machine.record_call(call);
        return result;
    }
    return name_unknown(interrupt, registers);
}

}  // namespace pc
