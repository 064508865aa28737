// A model of the PC that a DOS program meets: a VGA card with a VESA BIOS, its video
// memory behind the 64 KB window A, the DAC, the text screen and its font; the 8253
// timer and the 8259 interrupt controller that delivers its IRQ 0; the keyboard
// controller's data port and the BIOS's keyboard buffer; the PC speaker; an AdLib's
// OPL2; and the parts of the BIOS and of DOS that a .COM program uses.
//
// The machine is a set of small devices, each with its own state; the services that
// reach them are in pc/services.h and the ports in port_in and port_out. Registers
// are not known to the devices: the services read them out and pass plain values.
// Every service call is recorded, and so is what a program writes to the sound
// devices and the DAC's ports and every interrupt the PIC hands over, each with its
// time, so that tests can compare what a program did with what they expect.
//
// Time is the emulated clock, host/pc/clock.h: the instruction count of each access
// comes with it, and the emulator sets the machine's speed.
//
// Settings vary the machine: VBE present or absent, the status word and signature
// offset of the controller block, its size, mode 101h present or absent, the window
// granularity, the amount of video memory, the AdLib present or not, the BIOS's tick
// count at the start.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/pc/clock.h"
#include "host/pc/console.h"
#include "host/pc/keyboard.h"
#include "host/pc/opl2.h"
#include "host/pc/pic.h"
#include "host/pc/pit.h"
#include "host/pc/psp.h"
#include "host/pc/services.h"
#include "host/pc/speaker.h"
#include "host/pc/vbe.h"
#include "host/pc/vga.h"
#include "host/pc/video_memory.h"

namespace pc {

// The BIOS data area at 0040:0000, the fields the model keeps.
constexpr uint32_t BIOS_DATA = 0x400;
constexpr uint32_t BDA_EQUIPMENT = BIOS_DATA + 0x10;         // word: 80 x 25 colour, a floppy drive
constexpr uint32_t BDA_MEMORY_KB = BIOS_DATA + 0x13;         // word: 640
constexpr uint32_t BDA_VIDEO_MODE = BIOS_DATA + 0x49;        // byte: 03h, as DOS started
constexpr uint32_t BDA_COLUMNS = BIOS_DATA + 0x4A;           // word: 80
constexpr uint32_t BDA_CRTC_PORT = BIOS_DATA + 0x63;         // word: 3D4h (so 3DAh is the status)
constexpr uint32_t BDA_TIMER_TICKS = BIOS_DATA + 0x6C;       // dword: ticks since midnight
constexpr uint32_t BDA_MIDNIGHT = BIOS_DATA + 0x70;          // byte: set when the count passed midnight
constexpr uint32_t BDA_ROWS_MINUS_ONE = BIOS_DATA + 0x84;    // byte: 24 ("rows - 1", as the BIOS stores it)
constexpr uint32_t BDA_CHARACTER_HEIGHT = BIOS_DATA + 0x85;  // word: 16
// The BIOS's ticks in a day: 1,573,040 at 18.2065 Hz, after which the count goes back
// to 0 and the midnight flag is set.
constexpr uint32_t TICKS_PER_DAY = 0x1800B0;

struct Settings {
    bool vbe_present = true;
    uint16_t controller_status = VBE_SUCCESS;  // AX that function 00h returns
    uint16_t signature_offset = 0;             // where "VESA" stands in the controller block
    uint16_t controller_block_bytes = 256;     // 256, or 512 as VBE 2.0 BIOSes may write
    uint16_t granularity_kb = 64;              // WinGranularity of mode 101h, any value
    bool mode_101h = true;                     // false: a VBE BIOS that lacks mode 101h
    uint32_t video_memory_bytes = 1024 * 1024;
    bool adlib = true;        // an OPL2 at 388h; without it the ports are an empty bus
    uint32_t bios_ticks = 0;  // the tick count at 0040:006Ch when the program starts
};

// An interrupt that the PIC handed to the processor.
struct InterruptDelivery {
    uint64_t at;  // instruction count
    uint8_t vector;
    bool to_program;  // through a vector the program set, or else to the BIOS's handler
};

class Machine {
public:
    explicit Machine(const Settings& settings = Settings());
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const Settings& settings() const { return settings_; }

    // ---- The clock ----
    Clock& clock() { return clock_; }
    const Clock& clock() const { return clock_; }
    // The instruction count of the service call being answered (call_service sets it).
    uint64_t now() const { return now_; }
    void set_now(uint64_t instructions) { now_ = instructions; }

    // ---- The devices ----
    VideoMemory& video() { return video_; }
    const VideoMemory& video() const { return video_; }
    VbeBios& vbe() { return vbe_; }
    const VbeBios& vbe() const { return vbe_; }
    Dac& vga_dac() { return dac_; }
    const Dac& vga_dac() const { return dac_; }
    TextFont& text_font() { return font_; }
    const TextFont& text_font() const { return font_; }
    Console& console() { return console_; }
    const Console& console() const { return console_; }
    KeyboardController& keyboard() { return keyboard_; }
    const KeyboardController& keyboard() const { return keyboard_; }
    Pit& pit() { return pit_; }
    // A copy of a counter as it stands, for a look that changes nothing.
    PitCounter pit_counter(int i) const { return pit_.counter(i); }
    Pic& pic() { return pic_; }
    const Pic& pic() const { return pic_; }
    const Opl2& opl() const { return opl_; }
    const Speaker& speaker() const { return speaker_; }

    // ---- Ports ----
    // A byte in or out at `now`; false for a port the model does not have.
    bool port_in(uint16_t port, uint64_t now, uint8_t& value);
    bool port_out(uint16_t port, uint8_t value, uint64_t now);

    // ---- Interrupts ----
    // When the PIC will have a request ready for the processor: `now` if one is, or
    // NEVER while none will come unless a port is written.
    uint64_t next_interrupt(uint64_t now);
    // The processor takes the request that is ready at `now` (its INTA cycle): the
    // vector, or -1 when none is ready.
    int acknowledge_interrupt(uint64_t now);
    void record_interrupt(const InterruptDelivery& delivery);
    // Every interrupt handed over is counted, the first RECORD_LIMIT kept.
    const std::vector<InterruptDelivery>& interrupts() const { return interrupts_.kept(); }
    uint64_t interrupt_count() const { return interrupts_.count(); }
    uint64_t interrupts_to_program() const { return to_program_; }
    // Rising edges of the timer's output (IRQ 0 raised), and those lost because the
    // one before was still waiting.
    uint64_t timer_requests() const { return timer_edges_; }
    uint64_t timer_requests_lost() const { return timer_lost_; }
    // How often the BIOS's own timer handler has counted a tick.
    uint64_t bios_timer_ticks() const { return bios_ticks_counted_; }
    void count_bios_tick() { ++bios_ticks_counted_; }

    // The fields of the BIOS data area that a program may read, and the tick count.
    void lay_down_bios_data(GuestMemory& memory) const;
    // Where the display's frame began: a mode set starts it anew.
    void restart_display(uint64_t now) { display_since_ = now; }
    uint8_t input_status(uint64_t now) const;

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

    const std::vector<OplWrite>& opl_writes() const { return opl_.writes(); }
    const std::vector<SpeakerChange>& speaker_changes() const { return speaker_.changes(); }
    const std::vector<DacWrite>& dac_port_writes() const { return dac_.port_writes(); }

private:
    uint64_t pit_clock(uint64_t now) const { return clock_.ticks(now, PIT_HZ); }
    // The timer's rising edges up to `now`, raised on IRQ 0.
    void raise_timer_requests(uint64_t now);
    void note_speaker(uint64_t now);

    Settings settings_;
    Clock clock_;
    uint64_t now_ = 0;
    VideoMemory video_;
    VbeBios vbe_;
    Dac dac_;
    TextFont font_;
    Console console_;
    KeyboardController keyboard_;
    Pit pit_;
    Pic pic_;
    Opl2 opl_{clock_};
    Speaker speaker_;
    uint8_t port_b_ = 0;  // port 61h as written
    uint64_t display_since_ = 0;
    uint64_t timer_edges_ = 0, timer_lost_ = 0, bios_ticks_counted_ = 0, to_program_ = 0;
    CappedList<InterruptDelivery> interrupts_;
    CappedList<ServiceCall> calls_{CALLS_KEPT};
    uint32_t call_count_ = 0;  // what the store log stamps each store with
};

// The text screen as UTF-8 lines, code page 866 decoded, trailing blanks cut.
inline std::vector<std::string> text_screen_lines(const Machine& machine) {
    return text_screen_lines(machine.text_screen());
}

}  // namespace pc
