// Small programs of ours (tests/emulator/programs) on the emulator, doing what a show
// with music and effects does: a timer interrupt of its own that keeps DOS's clock,
// the PIC's rules, the AdLib's detection, a fade through the DAC's ports paced by the
// BIOS's tick, and a closing screen with a font, a cursor and keys of its own. What
// they did is read from the model's records and from the programs' memory.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "host/emulator/emulator.h"
#include "host/emulator/interpreter.h"

namespace {

constexpr uint16_t OFFSET = 0x100;  // where a .COM's bytes begin in its segment
constexpr uint32_t SEGMENT = emulator::PSP_SEGMENT * 16;
// A BIOS tick lasts 65,536 clocks of the timer.
constexpr double BIOS_TICK_SECONDS = 65536.0 / pc::PIT_HZ;

std::vector<uint8_t> program(const std::string& name) {
    std::ifstream file(std::string(TEST_PROGRAMS) + "/" + name + ".COM", std::ios::binary);
    EXPECT_TRUE(file) << name << ".COM is not built";
    return {std::istreambuf_iterator<char>(file), {}};
}

void put_word(std::vector<uint8_t>& image, uint16_t offset, uint16_t value) {
    image[offset - OFFSET] = static_cast<uint8_t>(value);
    image[offset - OFFSET + 1] = static_cast<uint8_t>(value >> 8);
}

// A program loaded into a machine of its own.
struct Ran {
    pc::Machine machine;
    emulator::Emulator emu{machine};
    emulator::Result result;

    Ran(const std::vector<uint8_t>& image, const pc::Settings& settings = pc::Settings(), double mips = 54)
        : machine(settings) {
        emulator::Options options;
        options.mips = mips;
        options.instruction_budget = 2'000'000'000;
        std::string error;
        EXPECT_TRUE(emu.load(image, options, error)) << error;
    }
    uint32_t read(uint32_t linear, int bytes) const {
        const std::vector<uint8_t> got = emu.read_memory(linear, bytes);
        uint32_t value = 0;
        for (int i = bytes - 1; i >= 0; --i) value = value << 8 | got[i];
        return value;
    }
    uint16_t word(uint16_t offset) const { return static_cast<uint16_t>(read(SEGMENT + offset, 2)); }
    uint8_t byte(uint16_t offset) const { return static_cast<uint8_t>(read(SEGMENT + offset, 1)); }
    uint32_t bios_ticks() const { return read(pc::BDA_TIMER_TICKS, 4); }
    double seconds() const { return machine.clock().seconds(emu.instructions()); }
};

// ---- A timer of its own ------------------------------------------------------------

// TIMER.COM's fields.
constexpr uint16_t COUNT = 0x104, WANTED = 0x106, OPTIONS = 0x108, TICKS = 0x10A, CHAINED = 0x10C, BIOS_BEFORE = 0x10E,
                   BIOS_AFTER = 0x112;

std::vector<uint8_t> timer_program(uint32_t count, uint16_t wanted, uint16_t options = 0) {
    std::vector<uint8_t> image = program("TIMER");
    put_word(image, COUNT, static_cast<uint16_t>(count));
    put_word(image, WANTED, wanted);
    put_word(image, OPTIONS, options);
    return image;
}

// At rates below, at and above the BIOS's, on a slow machine and a fast one: the
// ticks come at the rate asked for, DOS's clock keeps its 18.2 Hz all through (looked
// at every tenth of a second), and the rate and the vector are the BIOS's again.
TEST(TimerOfItsOwn, CountsAtItsRateAndKeepsTheBiosClock) {
    struct {
        const char* why;
        uint32_t count;  // counter 0's, 65536 as 0
        double mips;
    } cases[] = {
        {"140 Hz, the music's rate", 8523, 54},
        {"140 Hz on a 386SX-16", 8523, 4.8},
        {"1 kHz", 1193, 54},
        {"the BIOS's own 18.2 Hz, every tick chained", 65536, 54},
        {"60 Hz on a Pentium", 19886, 180},
    };
    constexpr double SECONDS = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const double rate = static_cast<double>(pc::PIT_HZ) / c.count;
        const auto wanted = static_cast<uint16_t>(std::lround(SECONDS * rate));
        Ran ran(timer_program(c.count, wanted), pc::Settings(), c.mips);
        const uint64_t tenth = ran.machine.clock().instructions_per_second() / 10;
        for (;;) {
            ran.result = ran.emu.run(ran.emu.instructions() + tenth);
            if (ran.result.ending != emulator::Ending::paused) break;
            // The BIOS's tick lags the time by at most one of the program's ticks.
            const double due = ran.seconds() / BIOS_TICK_SECONDS;
            EXPECT_LE(ran.bios_ticks(), due + 1e-9);
            EXPECT_GE(ran.bios_ticks(), due - 1 - 1 / (rate * BIOS_TICK_SECONDS));
        }
        ASSERT_EQ(ran.result.ending, emulator::Ending::program_end) << ran.result.message;
        EXPECT_EQ(ran.word(TICKS), wanted);
        // It took the time those ticks take, within one of them.
        EXPECT_NEAR(ran.seconds(), wanted / rate, 1 / rate);
        const uint32_t bios = ran.read(SEGMENT + BIOS_AFTER, 4) - ran.read(SEGMENT + BIOS_BEFORE, 4);
        EXPECT_NEAR(bios, ran.seconds() / BIOS_TICK_SECONDS, 1.0);
        EXPECT_EQ(ran.word(CHAINED), bios);  // every BIOS tick came through the chain
        EXPECT_EQ(ran.machine.interrupts_to_program(), wanted);
        EXPECT_EQ(ran.machine.timer_requests_lost(), 0u);
        // Everything back as the BIOS left it.
        EXPECT_EQ(ran.read(4 * pc::TIMER_INTERRUPT, 4), emulator::Interpreter::bios_vector(pc::TIMER_INTERRUPT));
        EXPECT_EQ(ran.machine.pit().counter(0).divisor(), 65536u);
        EXPECT_EQ(ran.machine.pit().counter(0).mode(), 3);
        EXPECT_EQ(ran.machine.pic().in_service(), 0);
    }
}

// A tune's writes: one to the OPL2 in each tick, recorded with its time, each a
// period of the timer after the one before (the handler runs as the interrupt comes,
// the processor waiting in HLT).
TEST(TimerOfItsOwn, TheOplWritesComeAtTheTicks) {
    constexpr uint32_t COUNT_140_HZ = 8523;
    Ran ran(timer_program(COUNT_140_HZ, 50, 1));
    ran.result = ran.emu.run();
    ASSERT_EQ(ran.result.ending, emulator::Ending::program_end) << ran.result.message;
    const std::vector<pc::OplWrite>& writes = ran.machine.opl_writes();
    ASSERT_EQ(writes.size(), 50u);
    const double period =
        static_cast<double>(COUNT_140_HZ) * ran.machine.clock().instructions_per_second() / pc::PIT_HZ;
    for (size_t i = 0; i < writes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(writes[i].reg, 0xA0);
        EXPECT_EQ(writes[i].value, i + 1);
        if (i > 0) EXPECT_NEAR(static_cast<double>(writes[i].at - writes[i - 1].at), period, 2);
    }
}

// An interrupt held back by IF, by the mask and by the one in service comes once
// what holds it back goes, and only once: the edges in between are lost, as the
// PIC holds one request a line.
TEST(Interrupts, HeldBackByIfTheMaskAndTheOneInService) {
    Ran ran(program("IRQ"));
    ran.result = ran.emu.run();
    ASSERT_EQ(ran.result.ending, emulator::Ending::program_end) << ran.result.message;
    struct {
        const char* what;
        uint16_t offset;
        uint16_t ticks;
    } rows[] = {
        {"with IF clear", 0x104, 0},   {"after STI and one instruction", 0x106, 1}, {"masked", 0x108, 0},
        {"after unmasking", 0x10A, 1}, {"with no EOI from the handler", 0x10C, 1},  {"after the EOI", 0x10E, 2},
    };
    for (const auto& row : rows) EXPECT_EQ(ran.word(row.offset), row.ticks) << row.what;
    EXPECT_GT(ran.machine.timer_requests_lost(), 0u);
}

// The BIOS's count passes midnight after 1800B0h ticks: back to 0, with the flag set,
// which INT 1Ah AH = 00h returns in AL and clears.
TEST(Interrupts, TheBiosTickPassesMidnight) {
    pc::Settings settings;
    settings.bios_ticks = pc::TICKS_PER_DAY - 1;
    Ran ran({0xFB,                    // STI
             0xF4, 0xF4,              // HLT; HLT: two ticks
             0xB4, 0x00, 0xCD, 0x1A,  // INT 1Ah AH = 00h
             0xA2, 0x00, 0x02,        // MOV [0200h],AL
             0x89, 0x0E, 0x02, 0x02,  // MOV [0202h],CX
             0x89, 0x16, 0x04, 0x02,  // MOV [0204h],DX
             0xCD, 0x20},
            settings);
    ran.result = ran.emu.run();
    ASSERT_EQ(ran.result.ending, emulator::Ending::program_end) << ran.result.message;
    EXPECT_EQ(ran.byte(0x200), 1);  // midnight has passed
    EXPECT_EQ(ran.word(0x202), 0);  // CX:DX = 1 tick into the new day
    EXPECT_EQ(ran.word(0x204), 1);
    EXPECT_EQ(ran.read(pc::BDA_MIDNIGHT, 1), 0u);  // and the call cleared the flag
}

// ---- The AdLib ---------------------------------------------------------------------

TEST(Adlib, TheUsualDetectionFindsTheChipAndNothingWithoutIt) {
    for (bool adlib : {true, false}) {
        SCOPED_TRACE(adlib ? "with the AdLib" : "without it");
        pc::Settings settings;
        settings.adlib = adlib;
        Ran ran(program("ADLIB"), settings);
        ran.result = ran.emu.run();
        ASSERT_EQ(ran.result.ending, emulator::Ending::program_end) << ran.result.message;
        EXPECT_EQ(ran.result.exit_code, adlib ? 1 : 0);
        EXPECT_EQ(ran.byte(0x104), adlib ? 0x06 : 0xFF);  // the timers stopped and reset
        EXPECT_EQ(ran.byte(0x105), adlib ? 0xC6 : 0xFF);  // timer 1 has overflowed
        if (!adlib) {
            EXPECT_TRUE(ran.machine.opl_writes().empty());
            continue;
        }
        const std::vector<std::pair<uint8_t, uint8_t>> expected = {{4, 0x60}, {4, 0x80}, {2, 0xFF},
                                                                   {4, 0x21}, {4, 0x60}, {4, 0x80}};
        const std::vector<pc::OplWrite>& writes = ran.machine.opl_writes();
        ASSERT_EQ(writes.size(), expected.size());
        for (size_t i = 0; i < writes.size(); ++i) {
            EXPECT_EQ(std::make_pair(writes[i].reg, writes[i].value), expected[i]) << i;
            if (i > 0) EXPECT_GT(writes[i].at, writes[i - 1].at);
        }
        // At least 80 microseconds passed between starting timer 1 and the status read.
        EXPECT_GE(ran.machine.clock().seconds(writes[4].at - writes[3].at), 80e-6);
    }
}

// ---- The DAC, paced by the BIOS's clock ---------------------------------------------

TEST(Dac, AFadeThroughThePortsOneBiosTickAStep) {
    Ran ran(program("DAC"));
    ran.result = ran.emu.run();
    ASSERT_EQ(ran.result.ending, emulator::Ending::program_end) << ran.result.message;
    const std::vector<pc::DacWrite>& writes = ran.machine.dac_port_writes();
    ASSERT_EQ(writes.size(), 8u);
    const double tick = BIOS_TICK_SECONDS * ran.machine.clock().instructions_per_second();
    for (size_t i = 0; i < writes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(writes[i].index, 1);
        EXPECT_EQ(writes[i].red, i == 7 ? 70 & 0x3F : 8 * i);  // six bits kept
        EXPECT_EQ(writes[i].green, 4 * i);
        EXPECT_EQ(writes[i].blue, 2 * i);
        // HLT woke at the BIOS's tick, and nothing else woke it.
        EXPECT_NEAR(static_cast<double>(writes[i].at), (i + 1) * tick, 30);
    }
    EXPECT_EQ(ran.bios_ticks(), 8u);
    EXPECT_EQ(ran.machine.interrupts_to_program(), 0u);
    EXPECT_EQ(ran.byte(0x104), 70 & 0x3F);
    EXPECT_EQ(ran.byte(0x105), 28);
    EXPECT_EQ(ran.byte(0x106), 14);
    EXPECT_EQ(ran.byte(0x107), 0);  // writing
    EXPECT_EQ(ran.byte(0x108), 3);  // reading
    EXPECT_EQ(ran.byte(0x109), 2);  // the write index moved on past register 1
}

// ---- A closing screen of its own ----------------------------------------------------

constexpr uint8_t ESC = 0x01, ENTER = 0x1C;

TEST(ClosingScreen, FontCellsCursorAndKeys) {
    Ran ran(program("TEXT"));
    ran.machine.schedule_key({pc::KeyEvent::When::poll, 5, ESC});
    ran.machine.schedule_key({pc::KeyEvent::When::instruction, 3'000'000, ENTER});
    ran.result = ran.emu.run();
    ASSERT_EQ(ran.result.ending, emulator::Ending::program_end) << ran.result.message;
    EXPECT_EQ(ran.word(0x104), 0x050A);  // the cursor where it was put
    EXPECT_EQ(ran.word(0x106), pc::CURSOR_SHAPE);
    EXPECT_EQ(ran.word(0x108), 0x011B);  // Esc, at the fifth check
    EXPECT_EQ(ran.word(0x10C), 5);
    EXPECT_EQ(ran.word(0x10A), 0x1C0D);  // Enter, which the program waited for
    EXPECT_GE(ran.emu.instructions(), 3'000'000u);
    EXPECT_LT(ran.emu.instructions(), 3'001'000u);
    EXPECT_EQ(ran.machine.cursor_row(), 5);
    EXPECT_EQ(ran.machine.cursor_column(), 10);
    const uint8_t cells[][2] = {{'A', 0x1E}, {0x80, 0x4F}, {0x81, 0x2A}, {'B', 0x9C}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ran.machine.text_screen()[i].character, cells[i][0]) << i;
        EXPECT_EQ(ran.machine.text_screen()[i].attribute, cells[i][1]) << i;
    }
    int rows = 0;
    const uint8_t* frame = ran.machine.text_font().glyph(0x80, rows);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(rows, 16);
    EXPECT_EQ(frame[0], 0xFF);
    EXPECT_EQ(frame[1], 0x81);
    EXPECT_EQ(frame[15], 0xFF);
    EXPECT_EQ(ran.machine.text_font().glyph('A', rows), nullptr);  // the ROM's
}

TEST(ClosingScreen, AWaitForAKeyThatNeverComesEndsTheRun) {
    Ran ran(program("TEXT"));
    ran.machine.schedule_key({pc::KeyEvent::When::poll, 1, ESC});
    ran.result = ran.emu.run();
    EXPECT_EQ(ran.result.ending, emulator::Ending::halted);
    EXPECT_NE(ran.result.message.find("INT 16h AH = 00h waits for a key, and no key is scheduled"), std::string::npos)
        << ran.result.message;
}

}  // namespace
