// A model of the PC that a DOS program meets: a VGA card with a VESA BIOS, its video
// memory behind the 64 KB window A, the keyboard controller's data port and the parts
// of DOS that a .COM program uses.
//
// The machine is a set of small devices, each with its own state; the services that
// reach them are in pc/services.h. Registers are not known to the devices: the
// services read them out and pass plain values. Every service call is recorded, so
// that tests can compare what a program did with what they expect. Settings vary the
// machine: VBE present or absent, the status word and signature offset of the
// controller block, its size, mode 101h present or absent, the window granularity,
// the amount of video memory.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/pc/console.h"
#include "host/pc/keyboard.h"
#include "host/pc/psp.h"
#include "host/pc/services.h"
#include "host/pc/vbe.h"
#include "host/pc/vga.h"
#include "host/pc/video_memory.h"

namespace pc {

struct Settings {
    bool vbe_present = true;
    uint16_t controller_status = VBE_SUCCESS;  // AX that function 00h returns
    uint16_t signature_offset = 0;             // where "VESA" stands in the controller block
    uint16_t controller_block_bytes = 256;     // 256, or 512 as VBE 2.0 BIOSes may write
    uint16_t granularity_kb = 64;              // WinGranularity of mode 101h, any value
    bool mode_101h = true;                     // false: a VBE BIOS that lacks mode 101h
    uint32_t video_memory_bytes = 1024 * 1024;
};

class Machine {
public:
    explicit Machine(const Settings& settings = Settings());
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const Settings& settings() const { return settings_; }

    // ---- The devices ----
    VideoMemory& video() { return video_; }
    const VideoMemory& video() const { return video_; }
    VbeBios& vbe() { return vbe_; }
    const VbeBios& vbe() const { return vbe_; }
    Dac& vga_dac() { return dac_; }
    const Dac& vga_dac() const { return dac_; }
    Console& console() { return console_; }
    const Console& console() const { return console_; }
    KeyboardController& keyboard() { return keyboard_; }
    const KeyboardController& keyboard() const { return keyboard_; }

    // ---- The record of service calls ----
    // Every call is counted; the first CALLS_KEPT are kept, with their registers.
    static constexpr size_t CALLS_KEPT = size_t{1} << 18;
    void record_call(const ServiceCall& call);
    const std::vector<ServiceCall>& calls() const { return calls_.kept(); }
    uint64_t call_count() const { return calls_.count(); }

    // ---- Short ways to what tests and captures read most ----
    const std::vector<uint8_t>& video_memory() const { return video_.bytes(); }
    std::vector<uint8_t>& video_memory() { return video_.bytes(); }
    void window_store(uint16_t offset, uint8_t value) { video_.window_store(offset, value); }
    uint8_t window_load(uint16_t offset) const { return video_.window_load(offset); }
    uint16_t window_position() const { return video_.window_position(); }
    const std::vector<uint16_t>& window_positions_set() const { return video_.window_positions_set(); }
    void record_stores(bool on) { video_.log_stores(on, &call_count_); }
    const std::vector<Store>& stores() const { return video_.stores(); }
    uint32_t counted_stores() const { return video_.counted_stores(); }

    const std::array<uint8_t, 3 * DAC_REGISTERS>& dac() const { return dac_.registers(); }
    const std::vector<std::vector<uint8_t>>& dac_loads() const { return dac_.loads(); }
    bool in_show_mode() const { return vbe_.in_mode(); }

    const TextScreen& text_screen() const { return console_.screen(); }
    int cursor_row() const { return console_.cursor_row(); }
    int cursor_column() const { return console_.cursor_column(); }
    const std::vector<uint8_t>& console_bytes() const { return console_.bytes(); }
    uint32_t bells() const { return console_.bells(); }

    void schedule_key(const KeyEvent& event) { keyboard_.schedule(event); }
    uint8_t read_keyboard_port(uint64_t instruction_count) { return keyboard_.read_data_port(instruction_count); }
    uint64_t polls() const { return keyboard_.polls(); }
    const std::vector<uint8_t>& polled_bytes() const { return keyboard_.polled_bytes(); }
    const std::vector<uint64_t>& poll_instructions() const { return keyboard_.poll_instructions(); }

private:
    Settings settings_;
    VideoMemory video_;
    VbeBios vbe_;
    Dac dac_;
    Console console_;
    KeyboardController keyboard_;
    CappedList<ServiceCall> calls_{CALLS_KEPT};
    uint32_t call_count_ = 0;  // what the store log stamps each store with
};

// The text screen as UTF-8 lines, code page 866 decoded, trailing blanks cut.
inline std::vector<std::string> text_screen_lines(const Machine& machine) {
    return text_screen_lines(machine.text_screen());
}

}  // namespace pc
