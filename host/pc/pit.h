// The 8253 programmable interval timer at ports 40h to 43h: three 16-bit counters
// clocked at 1,193,182 Hz. Counter 0's output raises IRQ 0 on each rising edge (the
// BIOS leaves it in mode 3 with a count of 65536: 18.2 interrupts a second); counter
// 1 paces the memory refresh, which port 61h's bit 4 shows toggling; counter 2 drives
// the PC speaker, its gate being port 61h's bit 0 (host/pc/speaker.h).
//
// Modelled: the control word at 43h (counter, access as LSB, MSB or LSB then MSB,
// mode), the latch command, counts of any value (0 meaning 65536), counter reads
// with or without a latch, the six modes with their gates as the 8253's data sheet
// describes them: 0 (output high at terminal count), 1 (one-shot, started by a rising
// gate), 2 (rate generator: low for the last clock of each period), 3 (square wave:
// high for the first half of each period, the longer one when the count is odd),
// 4 (strobe at terminal count) and 5 (strobe started by a rising gate). A new count
// in modes 2 and 3 takes effect at the end of the period in hand, in the others at
// once (1 and 5: at the next trigger). Counter reads in mode 3 count down by two in
// each half, as the chip does.
//
// Left out: BCD counting (counts are binary), the 8254's read-back command (an 8253
// ignores it, and so do we), the clock of delay between a write and the count's
// load, and the edges a control word itself makes on an output. Counters 0 and 1
// have their gates tied high, as on the PC.
//
// Time is in clocks of the timer's own oscillator; the machine turns instruction
// counts into them (host/pc/clock.h). Every call takes the time of the access, and
// times never go back.
#pragma once

#include <cstdint>

namespace pc {

constexpr uint64_t PIT_HZ = 1'193'182;
constexpr uint16_t PIT_COUNTER_PORT = 0x40;  // 40h, 41h, 42h: counters 0, 1, 2
constexpr uint16_t PIT_CONTROL_PORT = 0x43;
constexpr uint32_t BIOS_TIMER_COUNT = 65536;  // the count the BIOS programs: 18.2 Hz
constexpr uint32_t BIOS_BEEP_COUNT = 1331;    // counter 2 as the BIOS's beep leaves it: 896 Hz
constexpr uint32_t REFRESH_COUNT = 18;        // counter 1: a refresh every 15 microseconds

// One counter of the 8253.
class PitCounter {
public:
    // A counter as the BIOS leaves it: `count` loaded in `mode` at time 0, counting.
    PitCounter(uint8_t mode, uint32_t count);

    // A control word for this counter: access 1 (LSB), 2 (MSB) or 3 (LSB then MSB),
    // mode 0 to 7 (6 and 7 are modes 2 and 3). It stops the counter until a count is
    // written.
    void control(uint8_t access, uint8_t mode, uint64_t now);
    // The latch command: the count as it stands is what the next reads return.
    void latch(uint64_t now);
    void write(uint8_t byte, uint64_t now);
    uint8_t read(uint64_t now);
    // The gate input (counter 2's is port 61h's bit 0).
    void set_gate(bool high, uint64_t now);

    bool output(uint64_t now);
    // The count as a read would see it.
    uint16_t count(uint64_t now);
    // Rising edges of the output from the start up to `now`: the model counts them as
    // time passes, so the difference between two calls is the edges between them.
    uint64_t rising_edges(uint64_t now);
    // When the next rising edge after `now` comes, or NEVER while none will come
    // unless the counter is written to or its gate changes.
    uint64_t next_rising_edge(uint64_t now);

    uint8_t mode() const { return mode_; }
    // The count of the cycle in hand, 1 to 65536.
    uint32_t divisor() const { return divisor_; }
    // The count last written, which a mode 2 or 3 counter takes at the end of the
    // period in hand (for the speaker: the tone it is playing, or about to).
    uint32_t written_divisor() const { return pending_ != 0 ? pending_ : divisor_; }
    bool counting() const { return loaded_ && counting_; }

private:
    // Clocks counted since the count was loaded, or the gate last started a cycle.
    uint64_t counted(uint64_t now) const { return counted_ + (counting_ ? now - since_ : 0); }
    // The rising edges of the cycle in hand, `clocks` into it.
    uint64_t edges_within(uint64_t clocks) const;
    // Takes a count that waits for the end of its period (modes 2 and 3) once that
    // period is over.
    void catch_up(uint64_t now);
    // A new cycle from `now`, with a waiting count taken.
    void restart(uint64_t now);
    void load(uint32_t divisor, uint64_t now);

    uint8_t mode_;
    uint8_t access_ = 3;
    uint32_t divisor_;
    bool loaded_ = true;     // a count has been written since the control word
    bool counting_ = true;   // clocks are being counted (a count, the gate, a trigger)
    bool triggered_ = true;  // modes 1 and 5: the gate has started a cycle
    bool gate_ = true;
    uint64_t counted_ = 0;  // clocks counted up to `since_`
    uint64_t since_ = 0;
    uint32_t pending_ = 0;        // a count that waits for the next cycle (0: none)
    uint64_t pending_at_ = 0;     // modes 2 and 3: the clocks of this cycle after which it is taken
    uint64_t earlier_edges_ = 0;  // rising edges of the cycles before this one
    bool write_high_ = false;     // access 3: the MSB comes next
    bool read_high_ = false;
    bool latched_ = false;
    uint16_t latch_ = 0;
    uint8_t low_written_ = 0;
};

class Pit {
public:
    Pit();
    void write(uint16_t port, uint8_t value, uint64_t now);
    uint8_t read(uint16_t port, uint64_t now);
    PitCounter& counter(int i) { return counters_[i]; }
    const PitCounter& counter(int i) const { return counters_[i]; }

private:
    PitCounter counters_[3];
};

}  // namespace pc
