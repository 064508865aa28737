// The devices of the PC model held to what their data sheets and the BIOS say: the
// clock's conversions, the 8253's six modes, the 8259's rules, the OPL2's timers, the
// DAC's ports, the retrace, port 61h and the speaker's record, the BIOS's key words.
// Each is driven through its ports or its own calls, with times given by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/pc/machine.h"

namespace {

// ---- The clock ---------------------------------------------------------------------

// Both conversions are exact: an instruction count lies between the counts at which
// its tick and the next one come, at any speed, up to counts far beyond any run.
TEST(Clock, ConvertsExactlyBothWays) {
    const double speeds[] = {0.1, 4.8, 54, 180, 100000};
    const uint64_t oscillators[] = {pc::PIT_HZ, pc::OPL_TIMER1_HZ, 25'175'000};
    const uint64_t counts[] = {0, 1, 2, 999, 54'000'000, 1'234'567'890'123, 10'000'000'000'000};
    for (double mips : speeds) {
        pc::Clock clock(mips);
        for (uint64_t hz : oscillators) {
            for (uint64_t at : counts) {
                SCOPED_TRACE(std::to_string(mips) + " MIPS, " + std::to_string(hz) + " Hz, " + std::to_string(at));
                const uint64_t n = clock.ticks(at, hz);
                EXPECT_LE(clock.instructions_at(n, hz), at);
                EXPECT_GT(clock.instructions_at(n + 1, hz), at);
                const long double exact = static_cast<long double>(at) * hz / clock.instructions_per_second();
                EXPECT_LE(std::fabs(static_cast<long double>(n) - std::floor(exact)), 1.0L);
            }
        }
    }
}

// ---- The 8253 ----------------------------------------------------------------------

// A counter's output clock by clock, and its rising edges, as the data sheet draws
// them for a count of 4 (5 for the odd square wave).
TEST(Pit, EachModeAsTheDataSheetDrawsIt) {
    struct {
        const char* mode;
        uint8_t number;
        uint16_t count;
        const char* output;  // from the load on, a character a clock: 1 high, 0 low
        uint64_t edges;      // rising edges in those clocks
    } cases[] = {
        {"0, interrupt on terminal count", 0, 4, "000011111111", 1},
        {"2, rate generator: low for the last clock", 2, 4, "111011101110", 2},
        {"3, square wave", 3, 4, "110011001100", 2},
        {"3 with an odd count: the longer half high", 3, 5, "111001110011100", 2},
        {"4, software strobe", 4, 4, "111101111111", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        pc::Pit pit;
        const uint64_t loaded = 1000;
        pit.write(pc::PIT_CONTROL_PORT, static_cast<uint8_t>(0x30 | c.number << 1), loaded);  // counter 0, LSB MSB
        pit.write(pc::PIT_COUNTER_PORT, static_cast<uint8_t>(c.count), loaded);
        pit.write(pc::PIT_COUNTER_PORT, static_cast<uint8_t>(c.count >> 8), loaded);
        std::string output;
        const uint64_t before = pit.counter(0).rising_edges(loaded);
        for (size_t t = 0; c.output[t] != 0; ++t) output += pit.counter(0).output(loaded + t) ? '1' : '0';
        EXPECT_EQ(output, c.output);
        EXPECT_EQ(pit.counter(0).rising_edges(loaded + output.size() - 1) - before, c.edges);
    }
}

// Modes 1 and 5 wait for their gate (counter 2's, port 61h bit 0); in 2 and 3 a low
// gate holds the output high and stops the count, and the rising gate loads it again.
TEST(Pit, TheGate) {
    pc::Pit pit;
    pc::PitCounter& counter = pit.counter(2);
    counter.set_gate(false, 0);
    pit.write(pc::PIT_CONTROL_PORT, 0xB2, 10);  // counter 2, LSB MSB, mode 1
    pit.write(pc::PIT_COUNTER_PORT + 2, 3, 10);
    pit.write(pc::PIT_COUNTER_PORT + 2, 0, 10);
    EXPECT_TRUE(counter.output(20));  // not triggered yet
    counter.set_gate(true, 30);
    EXPECT_FALSE(counter.output(30));
    EXPECT_FALSE(counter.output(32));
    EXPECT_TRUE(counter.output(33));
    EXPECT_EQ(counter.next_rising_edge(33), pc::NEVER);

    pit.write(pc::PIT_CONTROL_PORT, 0xB6, 40);  // mode 3, count 10
    pit.write(pc::PIT_COUNTER_PORT + 2, 10, 40);
    pit.write(pc::PIT_COUNTER_PORT + 2, 0, 40);
    EXPECT_FALSE(counter.output(47));  // the low half
    counter.set_gate(false, 47);
    EXPECT_TRUE(counter.output(47));
    EXPECT_TRUE(counter.output(90));
    EXPECT_EQ(counter.next_rising_edge(90), pc::NEVER);
    counter.set_gate(true, 100);  // a new cycle from the top
    EXPECT_TRUE(counter.output(104));
    EXPECT_FALSE(counter.output(105));
    EXPECT_EQ(counter.next_rising_edge(100), 110u);
}

// A count written to a running rate generator waits for the end of the period in
// hand; in mode 0 it starts again at once. Counts read back as the chip counts.
TEST(Pit, NewCountsLatchesAndReads) {
    pc::Pit pit;
    pc::PitCounter& counter = pit.counter(0);
    pit.write(pc::PIT_CONTROL_PORT, 0x34, 0);  // mode 2, count 10
    pit.write(pc::PIT_COUNTER_PORT, 10, 0);
    pit.write(pc::PIT_COUNTER_PORT, 0, 0);
    const uint64_t edges_before = counter.rising_edges(0);
    std::vector<uint64_t> edges;
    for (uint64_t t = 0; t < 30; ++t) {
        if (t == 13) {  // count 4, in the second period
            pit.write(pc::PIT_COUNTER_PORT, 4, t);
            pit.write(pc::PIT_COUNTER_PORT, 0, t);
        }
        const uint64_t next = counter.next_rising_edge(t);
        if (edges.empty() || edges.back() != next) edges.push_back(next);
    }
    EXPECT_EQ(edges, (std::vector<uint64_t>{10, 20, 24, 28, 32}));
    EXPECT_EQ(counter.rising_edges(29) - edges_before, 4u);

    // The latch holds the count at the command, through two reads.
    EXPECT_EQ(counter.count(30), 2);  // 2 clocks into a period of 4
    pit.write(pc::PIT_CONTROL_PORT, 0x00, 30);
    EXPECT_EQ(pit.read(pc::PIT_COUNTER_PORT, 31), 2);
    EXPECT_EQ(pit.read(pc::PIT_COUNTER_PORT, 32), 0);
    EXPECT_EQ(pit.read(pc::PIT_COUNTER_PORT, 33), 3);  // unlatched: the count now

    // Mode 3 counts down by two in each half; 0 is 65536.
    pit.write(pc::PIT_CONTROL_PORT, 0x36, 100);
    pit.write(pc::PIT_COUNTER_PORT, 0, 100);
    pit.write(pc::PIT_COUNTER_PORT, 0, 100);
    EXPECT_EQ(counter.divisor(), 65536u);
    EXPECT_EQ(counter.count(101), 65534);
    EXPECT_EQ(counter.count(100 + 32768 + 1), 65534);

    // Mode 0: a new count starts the count again.
    pit.write(pc::PIT_CONTROL_PORT, 0x30, 200);
    pit.write(pc::PIT_COUNTER_PORT, 50, 200);
    pit.write(pc::PIT_COUNTER_PORT, 0, 200);
    pit.write(pc::PIT_COUNTER_PORT, 20, 230);
    pit.write(pc::PIT_COUNTER_PORT, 0, 230);
    EXPECT_FALSE(counter.output(249));
    EXPECT_TRUE(counter.output(250));
}

// ---- The 8259 ----------------------------------------------------------------------

TEST(Pic, MaskInServiceEndOfInterruptAndInitialisation) {
    pc::Pic pic;
    EXPECT_EQ(pic.mask(), pc::BIOS_INTERRUPT_MASK);
    EXPECT_TRUE(pic.raise(0));
    EXPECT_FALSE(pic.raise(0));  // one request a line: the second is lost
    pic.write(pc::PIC_DATA_PORT, 0x01);
    EXPECT_EQ(pic.ready(), -1);  // masked
    pic.write(pc::PIC_DATA_PORT, 0x00);
    ASSERT_EQ(pic.ready(), 0);
    EXPECT_EQ(pic.acknowledge(), 0x08);
    pic.raise(0);
    EXPECT_EQ(pic.ready(), -1);  // the one in service holds it back
    pic.raise(3);
    EXPECT_EQ(pic.ready(), -1);             // and a lower priority too
    pic.write(pc::PIC_COMMAND_PORT, 0x0B);  // OCW3: read the ISR
    EXPECT_EQ(pic.read(pc::PIC_COMMAND_PORT), 0x01);
    pic.write(pc::PIC_COMMAND_PORT, 0x60);  // specific EOI of level 0
    EXPECT_EQ(pic.in_service(), 0);
    EXPECT_EQ(pic.ready(), 0);
    pic.write(pc::PIC_COMMAND_PORT, 0x0A);  // OCW3: read the IRR
    EXPECT_EQ(pic.read(pc::PIC_COMMAND_PORT), 0x09);

    // ICW1 (single, ICW4), ICW2 with the vectors at 50h, ICW4 with automatic EOI.
    pic.write(pc::PIC_COMMAND_PORT, 0x13);
    pic.write(pc::PIC_DATA_PORT, 0x50);
    pic.write(pc::PIC_DATA_PORT, 0x03);
    EXPECT_EQ(pic.mask(), 0);
    pic.raise(0);
    EXPECT_EQ(pic.acknowledge(), 0x50);
    EXPECT_EQ(pic.in_service(), 0);
    pic.write(pc::PIC_DATA_PORT, 0xFE);  // OCW1 again, once initialised
    EXPECT_EQ(pic.mask(), 0xFE);
}

// ---- The OPL2's timers -------------------------------------------------------------

uint8_t opl_status(pc::Machine& machine, uint64_t now) {
    uint8_t value = 0;
    EXPECT_TRUE(machine.port_in(pc::OPL_ADDRESS_PORT, now, value));
    return value;
}

void opl_write(pc::Machine& machine, uint8_t reg, uint8_t value, uint64_t now) {
    machine.port_out(pc::OPL_ADDRESS_PORT, reg, now);
    machine.port_out(pc::OPL_DATA_PORT, value, now);
}

TEST(Opl2, TimersFlagsAndMasks) {
    pc::Machine machine;  // 54 MIPS: a step of timer 2 is 17,280 instructions
    constexpr uint64_t STEP2 = 17'280;
    opl_write(machine, 0x04, 0x60, 0);
    opl_write(machine, 0x04, 0x80, 0);
    EXPECT_EQ(opl_status(machine, 0), 0x06);
    // Timer 2 from 0: 256 steps.
    opl_write(machine, 0x03, 0x00, 0);
    opl_write(machine, 0x04, 0x42, 0);  // start 2, mask 1
    EXPECT_EQ(opl_status(machine, 255 * STEP2), 0x06);
    EXPECT_EQ(opl_status(machine, 256 * STEP2), 0xA6);
    opl_write(machine, 0x04, 0x80, 256 * STEP2);  // the flags reset, the timer runs on
    EXPECT_EQ(opl_status(machine, 511 * STEP2), 0x06);
    EXPECT_EQ(opl_status(machine, 512 * STEP2), 0xA6);
    // Masked, it overflows unseen; unmasked again, the next overflow shows.
    opl_write(machine, 0x04, 0x80, 512 * STEP2);
    opl_write(machine, 0x04, 0x22, 512 * STEP2);
    EXPECT_EQ(opl_status(machine, 800 * STEP2), 0x06);
    opl_write(machine, 0x04, 0x02, 800 * STEP2);
    EXPECT_EQ(opl_status(machine, 1023 * STEP2), 0x06);
    EXPECT_EQ(opl_status(machine, 1024 * STEP2), 0xA6);
    // Without the card, an empty bus.
    pc::Settings settings;
    settings.adlib = false;
    pc::Machine none(settings);
    opl_write(none, 0x04, 0x21, 0);
    EXPECT_EQ(opl_status(none, 1'000'000), 0xFF);
    EXPECT_TRUE(none.opl_writes().empty());
}

// ---- The DAC's ports ---------------------------------------------------------------

TEST(Dac, ThreeWritesARegisterAndTheIndexMovesOn) {
    pc::Machine machine;
    machine.port_out(pc::DAC_WRITE_INDEX_PORT, 255, 10);
    for (uint8_t v : {1, 2, 3, 0x44, 5, 6, 7}) machine.port_out(pc::DAC_DATA_PORT, v, 20);
    // 255 and then 0; the seventh write waits for two more.
    EXPECT_EQ(machine.dac()[3 * 255], 1);
    EXPECT_EQ(machine.dac()[0], 0x04);
    EXPECT_EQ(machine.dac()[3], 0);
    ASSERT_EQ(machine.dac_port_writes().size(), 2u);
    EXPECT_EQ(machine.dac_port_writes()[1].index, 0);
    EXPECT_EQ(machine.dac_port_writes()[1].at, 20u);
    machine.port_out(pc::DAC_READ_INDEX_PORT, 255, 30);
    std::vector<uint8_t> read;
    for (int i = 0; i < 4; ++i) {
        uint8_t v = 0;
        machine.port_in(pc::DAC_DATA_PORT, 30, v);
        read.push_back(v);
    }
    EXPECT_EQ(read, (std::vector<uint8_t>{1, 2, 3, 0x04}));
}

// ---- The retrace -------------------------------------------------------------------

TEST(Retrace, TheLinesOfEachModeAndItsRate) {
    using pc::input_status;
    const auto& g = pc::GRAPHICS_TIMING;
    EXPECT_EQ(input_status(g, 0), 0);
    EXPECT_EQ(input_status(g, 639), 0);
    EXPECT_EQ(input_status(g, 640), pc::STATUS_BLANKING);  // between lines
    EXPECT_EQ(input_status(g, 480 * 800), pc::STATUS_BLANKING);
    EXPECT_EQ(input_status(g, 490 * 800 - 1), pc::STATUS_BLANKING);
    EXPECT_EQ(input_status(g, 490 * 800), pc::STATUS_BLANKING | pc::STATUS_VERTICAL_RETRACE);
    EXPECT_EQ(input_status(g, 492 * 800 - 1), pc::STATUS_BLANKING | pc::STATUS_VERTICAL_RETRACE);
    EXPECT_EQ(input_status(g, 492 * 800), pc::STATUS_BLANKING);
    EXPECT_EQ(input_status(g, 525 * 800), 0);  // the next frame
    // Retraces a second, counted on the machine's clock in text mode and in 101h.
    for (bool graphics : {false, true}) {
        pc::Machine machine;
        pc::Registers r;
        r.ax = graphics ? 0x4F02 : 0x0003;
        r.bx = 0x101;
        struct NoMemory : pc::GuestMemory {
            void read(uint32_t, uint8_t* b, size_t n) const override { std::fill(b, b + n, 0); }
            void write(uint32_t, const uint8_t*, size_t) override {}
        } memory;
        pc::call_service(machine, pc::VIDEO_INTERRUPT, r, memory, 0);
        int retraces = 0;
        bool in = false;
        const uint64_t second = machine.clock().instructions_per_second();
        for (uint64_t t = 0; t < second; t += 200) {
            uint8_t status = 0;
            machine.port_in(pc::INPUT_STATUS_PORT, t, status);
            const bool now = status & pc::STATUS_VERTICAL_RETRACE;
            retraces += now && !in;
            in = now;
        }
        EXPECT_NEAR(retraces, graphics ? 59.94 : 70.09, 1) << (graphics ? "640 x 480" : "text");
    }
}

// ---- Port 61h and the speaker --------------------------------------------------------

TEST(Speaker, Port61hAndTheRecordOfWhatItPlays) {
    pc::Machine machine;  // 54 MIPS
    // A tone of 440 Hz: counter 2 in mode 3, then the gate and the speaker on, off.
    machine.port_out(pc::PIT_CONTROL_PORT, 0xB6, 100);
    machine.port_out(pc::PIT_COUNTER_PORT + 2, 2712 & 0xFF, 110);
    machine.port_out(pc::PIT_COUNTER_PORT + 2, 2712 >> 8, 120);
    machine.port_out(pc::SYSTEM_PORT_B, 0x03, 1000);
    machine.port_out(pc::SYSTEM_PORT_B, 0x03, 2000);  // no change, no record
    machine.port_out(pc::SYSTEM_PORT_B, 0x00, 54'000'000);
    const std::vector<pc::SpeakerChange>& changes = machine.speaker_changes();
    ASSERT_GE(changes.size(), 3u);
    const pc::SpeakerChange& on = changes[changes.size() - 2];
    EXPECT_EQ(on.at, 1000u);
    EXPECT_EQ(on.divisor, 2712u);
    EXPECT_EQ(on.mode, 3);
    EXPECT_TRUE(on.gate && on.data);
    EXPECT_EQ(changes.back().at, 54'000'000u);
    EXPECT_FALSE(changes.back().gate || changes.back().data);
    // Bit 5 follows counter 2 (high while its gate is low); bit 4 toggles with the
    // refresh, every 15 microseconds or so.
    uint8_t value = 0;
    machine.port_in(pc::SYSTEM_PORT_B, 54'000'100, value);
    EXPECT_EQ(value & 0x23, 0x20);
    int toggles = 0;
    uint8_t last = value;
    for (uint64_t t = 54'000'100; t < 54'000'100 + 54'000; t += 50) {  // a millisecond
        machine.port_in(pc::SYSTEM_PORT_B, t, value);
        toggles += ((value ^ last) & 0x10) != 0;
        last = value;
    }
    EXPECT_NEAR(toggles, 66, 2);  // 1,193,182 / 18 refreshes a second
}

// ---- The BIOS's key words ------------------------------------------------------------

TEST(Keyboard, TheBiosKeyWordOfAMakeCode) {
    struct {
        uint8_t make;
        uint16_t word;
    } rows[] = {
        {0x01, 0x011B}, {0x1C, 0x1C0D}, {0x39, 0x3920}, {0x10, 0x1071}, {0x02, 0x0231}, {0x3B, 0x3B00},  // F1: no ASCII
        {0x2A, 0},  // left Shift: nothing in the buffer
        {0x1D, 0},  // Ctrl
        {0x48, 0},  // an arrow of the numeric pad is left out
    };
    for (const auto& row : rows) EXPECT_EQ(pc::bios_key_word(row.make), row.word) << int(row.make);
}

}  // namespace
