// The OPL2 (Yamaha YM3812) of an AdLib card at ports 388h (address, and status when
// read) and 389h (data), mirrored at 228h and 229h where Sound Blaster cards put it.
//
// Modelled: the 244 register writes, kept and recorded with their time (the sound is
// rendered from that record elsewhere, through an OPL emulator); the status register
// with its two timers, timer 1 counting in steps of 80 microseconds and timer 2 in
// steps of 320 from the preset in registers 02h and 03h, each setting its flag at
// overflow (and bit 7 with it) unless masked, started, stopped and masked through
// register 04h, whose bit 7 clears the flags. That is what the usual AdLib detection
// looks at. The timers step on a grid of their own that the chip's clock keeps, so a
// timer started with a preset of FFh overflows within 80 microseconds, never later.
// The status reads 06h in bits 0 to 2, as a YM3812 does (a YMF262 reads 0 there).
//
// Left out: the sound itself, the chip's need for a pause after each write (the
// model takes writes at any pace), a preset written while its timer runs (taken at
// the next start), and the timers' interrupt line, which an AdLib does not wire.
//
// Without the card the ports are an empty ISA bus: reads give FFh, writes are lost.
// Time is the machine's instruction count, turned into timer steps by the clock.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/pc/capped_list.h"
#include "host/pc/clock.h"

namespace pc {

constexpr uint16_t OPL_ADDRESS_PORT = 0x388;  // write: register number; read: status
constexpr uint16_t OPL_DATA_PORT = 0x389;
constexpr uint16_t OPL_MIRROR_ADDRESS_PORT = 0x228;
constexpr uint16_t OPL_MIRROR_DATA_PORT = 0x229;
constexpr uint64_t OPL_TIMER1_HZ = 12'500;  // a step of 80 microseconds
constexpr uint64_t OPL_TIMER2_HZ = 3'125;   // 320 microseconds

// One write to a register of the chip.
struct OplWrite {
    uint64_t at;  // the instruction count of the OUT to the data port
    uint8_t reg;
    uint8_t value;
};

class Opl2 {
public:
    explicit Opl2(const Clock& clock) : clock_(clock) {}

    void write_address(uint8_t reg) { address_ = reg; }
    void write_data(uint8_t value, uint64_t now);
    uint8_t status(uint64_t now) const;

    const std::array<uint8_t, 256>& registers() const { return registers_; }
    // Every write is counted; the first RECORD_LIMIT are kept, in order.
    const std::vector<OplWrite>& writes() const { return writes_.kept(); }
    uint64_t write_count() const { return writes_.count(); }

private:
    struct Timer {
        uint64_t hz;
        bool running = false;
        bool masked = false;
        bool flag = false;       // set by an overflow up to `looked_at`
        uint64_t start = 0;      // the step it was started at
        uint64_t looked_at = 0;  // the step up to which overflows are in `flag`
        uint8_t preset = 0;
        // Whether it has overflowed, unmasked, between `looked_at` and step `now`.
        bool overflowed(uint64_t now) const;
    };
    bool flag(const Timer& timer, uint64_t now) const;
    void settle(Timer& timer, uint64_t now);

    const Clock& clock_;
    uint8_t address_ = 0;
    std::array<uint8_t, 256> registers_{};
    Timer timer1_{OPL_TIMER1_HZ}, timer2_{OPL_TIMER2_HZ};
    CappedList<OplWrite> writes_;
};

}  // namespace pc
