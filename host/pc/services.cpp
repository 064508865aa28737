#include "host/pc/services.h"

#include <algorithm>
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

ServiceResult with_results(uint8_t results) {
    ServiceResult result;
    result.results = results;
    return result;
}

uint16_t read_word(const GuestMemory& memory, uint32_t at) {
    uint8_t bytes[2];
    memory.read(at, bytes, 2);
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

void write_word(GuestMemory& memory, uint32_t at, uint16_t value) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    memory.write(at, bytes, 2);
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
    if (machine.vbe().in_mode()) {
        machine.console().show_text(false);
        machine.restart_display(machine.now());
    }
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
    return with_results(RESULT_DX);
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
    // A mode set loads the ROM's font and starts the display's frames anew.
    machine.text_font().reset();
    machine.restart_display(machine.now());
    return returned();
}

ServiceResult vga_set_cursor_shape(Machine& machine, Registers& r, GuestMemory&) {
    machine.console().set_cursor_shape(r.cx);
    return returned();
}

ServiceResult vga_set_cursor(Machine& machine, Registers& r, GuestMemory&) {
    machine.console().set_cursor(r.bh(), r.dx >> 8, r.dx & 0xFF);
    return returned();
}

ServiceResult vga_get_cursor(Machine& machine, Registers& r, GuestMemory&) {
    const Console& console = machine.console();
    r.cx = console.cursor_shape();
    r.dx = console.cursor_of_page(r.bh());
    return with_results(RESULT_CX | RESULT_DX);
}

ServiceResult vga_set_blink(Machine& machine, Registers& r, GuestMemory&) {
    machine.console().set_blink(r.bl() != 0);
    return returned();
}

ServiceResult vga_load_font(Machine& machine, Registers& r, GuestMemory& memory) {
    // ES:BP the glyphs, CX of them, DX the first character, BL the block, BH the rows;
    // what would pass character 255 is not read.
    const uint8_t rows = r.bh();
    const uint16_t count = r.dx >= TextFont::GLYPHS ? 0 : std::min<uint16_t>(r.cx, TextFont::GLYPHS - r.dx);
    std::vector<uint8_t> glyphs(static_cast<size_t>(count) * rows);
    if (!glyphs.empty()) memory.read(linear(r.es, r.bp), glyphs.data(), glyphs.size());
    machine.text_font().load(r.bl(), r.dx, count, rows, glyphs.data());
    return returned();
}

ServiceResult vga_load_rom_font(Machine& machine, Registers&, GuestMemory&) {
    machine.text_font().reset();
    return returned();
}

// ---- INT 16h, the BIOS's keyboard ----

ServiceResult keyboard_read(Machine& machine, Registers& r, GuestMemory&) {
    uint16_t key = 0;
    KeyboardController& keyboard = machine.keyboard();
    if (keyboard.bios_key(machine.now(), true, key)) {
        r.ax = key;
        return returned();
    }
    // Nothing yet: the BIOS waits, and so does the caller.
    const KeyboardController::Outlook outlook = keyboard.outlook();
    if (!outlook.by_poll && outlook.at == NEVER) {
        ServiceResult result;
        result.end = ServiceResult::End::halt;
        result.message = "INT 16h AH = " + hex(r.ah(), 2) + " waits for a key, and no key is scheduled";
        return result;
    }
    ServiceResult result;
    result.end = ServiceResult::End::wait;
    // An event due at a poll may come with the next call; one due at a time, then.
    result.wait_until = outlook.by_poll ? machine.now() + 1 : outlook.at;
    return result;
}

ServiceResult keyboard_check(Machine& machine, Registers& r, GuestMemory&) {
    uint16_t key = 0;
    ServiceResult result;
    result.flags_mask = FLAG_ZERO;
    if (machine.keyboard().bios_key(machine.now(), false, key)) {
        r.ax = key;
    } else {
        result.flags = FLAG_ZERO;
    }
    return result;
}

// ---- INT 1Ah, the BIOS's clock ----

ServiceResult time_get_ticks(Machine&, Registers& r, GuestMemory& memory) {
    r.dx = read_word(memory, BDA_TIMER_TICKS);
    r.cx = read_word(memory, BDA_TIMER_TICKS + 2);
    uint8_t midnight = 0;
    memory.read(BDA_MIDNIGHT, &midnight, 1);
    r.ax = static_cast<uint16_t>((r.ax & 0xFF00) | midnight);
    const uint8_t cleared = 0;
    memory.write(BDA_MIDNIGHT, &cleared, 1);
    return with_results(RESULT_CX | RESULT_DX);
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

ServiceResult dos_set_vector(Machine&, Registers& r, GuestMemory& memory) {
    write_word(memory, 4u * r.al(), r.dx);
    write_word(memory, 4u * r.al() + 2, r.ds);
    return returned();
}

ServiceResult dos_get_vector(Machine&, Registers& r, GuestMemory& memory) {
    r.bx = read_word(memory, 4u * r.al());
    r.es = read_word(memory, 4u * r.al() + 2);
    return with_results(RESULT_BX | RESULT_ES);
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
    {VIDEO_INTERRUPT, VGA_PALETTE, VGA_SET_BLINK, -1, "VGA 1003h blink or bright background", vga_set_blink},
    {VIDEO_INTERRUPT, VGA_SET_VIDEO_MODE, -1, -1, "VGA 00h set video mode", vga_set_mode},
    {VIDEO_INTERRUPT, VGA_SET_CURSOR_SHAPE, -1, -1, "VGA 01h set cursor shape", vga_set_cursor_shape},
    {VIDEO_INTERRUPT, VGA_SET_CURSOR, -1, -1, "VGA 02h set cursor position", vga_set_cursor},
    {VIDEO_INTERRUPT, VGA_GET_CURSOR, -1, -1, "VGA 03h get cursor position", vga_get_cursor},
    {VIDEO_INTERRUPT, VGA_FONT, VGA_LOAD_FONT, -1, "VGA 1100h load text font", vga_load_font},
    {VIDEO_INTERRUPT, VGA_FONT, VGA_LOAD_FONT_SET_HEIGHT, -1, "VGA 1110h load text font", vga_load_font},
    {VIDEO_INTERRUPT, VGA_FONT, VGA_LOAD_ROM_8X16, -1, "VGA 1104h load the ROM's 8 x 16 font", vga_load_rom_font},
    {VIDEO_INTERRUPT, VGA_FONT, VGA_LOAD_ROM_8X16_SET_HEIGHT, -1, "VGA 1114h load the ROM's 8 x 16 font",
     vga_load_rom_font},
    {KEYBOARD_INTERRUPT, KEY_READ, -1, -1, "BIOS 16h 00h read key", keyboard_read},
    {KEYBOARD_INTERRUPT, KEY_CHECK, -1, -1, "BIOS 16h 01h check key", keyboard_check},
    {KEYBOARD_INTERRUPT, KEY_READ_EXTENDED, -1, -1, "BIOS 16h 10h read key", keyboard_read},
    {KEYBOARD_INTERRUPT, KEY_CHECK_EXTENDED, -1, -1, "BIOS 16h 11h check key", keyboard_check},
    {TIME_INTERRUPT, TIME_GET_TICKS, -1, -1, "BIOS 1Ah 00h get tick count", time_get_ticks},
    {DOS_INTERRUPT, DOS_DISPLAY_STRING, -1, -1, "DOS 09h display string", dos_display_string},
    {DOS_INTERRUPT, DOS_SET_VECTOR, -1, -1, "DOS 25h set interrupt vector", dos_set_vector},
    {DOS_INTERRUPT, DOS_GET_VECTOR, -1, -1, "DOS 35h get interrupt vector", dos_get_vector},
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
    if (interrupt == KEYBOARD_INTERRUPT || interrupt == TIME_INTERRUPT) {
        return unknown("INT " + hex(interrupt, 2) + " AH = " + hex(r.ah(), 2));
    }
    if (interrupt == DOS_INTERRUPT) {
        return unknown("DOS function " + hex(r.ah(), 2) + " (INT 21h AX = " + hex(r.ax, 4) + ")");
    }
    return unknown("INT " + hex(interrupt, 2));
}

}  // namespace

const std::vector<Service>& services() { return table; }

ServiceResult call_service(Machine& machine, uint8_t interrupt, Registers& registers, GuestMemory& memory,
                           uint64_t instructions) {
    machine.set_now(instructions);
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
        if (result.end != ServiceResult::End::unknown && result.end != ServiceResult::End::wait) {
            machine.record_call(call);
        }
        return result;
    }
    return name_unknown(interrupt, registers);
}

void bios_timer_tick(Machine& machine, GuestMemory& memory) {
    uint32_t ticks = read_word(memory, BDA_TIMER_TICKS) | static_cast<uint32_t>(read_word(memory, BDA_TIMER_TICKS + 2))
                                                              << 16;
    if (++ticks >= TICKS_PER_DAY) {
        ticks = 0;
        const uint8_t passed = 1;
        memory.write(BDA_MIDNIGHT, &passed, 1);
    }
    write_word(memory, BDA_TIMER_TICKS, static_cast<uint16_t>(ticks));
    write_word(memory, BDA_TIMER_TICKS + 2, static_cast<uint16_t>(ticks >> 16));
    machine.count_bios_tick();
}

void bios_timer_end(Machine& machine, uint64_t instructions) {
    machine.port_out(PIC_COMMAND_PORT, PIC_EOI, instructions);
}

}  // namespace pc
