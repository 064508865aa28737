// The emulator on tiny programs of our own: how runs end, and what it refuses.
#include <gtest/gtest.h>

#include <vector>

#include "emulator/emulator.h"

namespace {

emulator::Result run_bytes(const std::vector<uint8_t>& program, uint64_t budget = 1'000'000) {
    pc::Machine machine;
    emulator::Emulator emu(machine);
    emulator::Options options;
    options.instruction_budget = budget;
    std::string error;
    EXPECT_TRUE(emu.load(program, options, error)) << error;
    return emu.run();
}

TEST(Emulator, EndsAtInt20hThroughThePsp) {
    // JMP 0000h: the INT 20h that DOS keeps at offset 0 of the PSP.
    auto result = run_bytes({0xE9, 0xFD, 0xFE});
    EXPECT_EQ(result.ending, emulator::Ending::program_end);
    EXPECT_EQ(result.message, "INT 20h");
    EXPECT_EQ(result.exit_code, 0);
}

TEST(Emulator, ARunawayProgramMeetsTheBudget) {
    auto result = run_bytes({0xEB, 0xFE});  // JMP $
    EXPECT_EQ(result.ending, emulator::Ending::instruction_budget);
    EXPECT_GE(result.instructions, 1'000'000u);
}

TEST(Emulator, UnknownServicesArePortsAreNamed) {
    struct { std::vector<uint8_t> program; const char* named; } cases[] = {
        {{0xCD, 0x13}, "INT 13h"},                    // a disk call
        {{0xB8, 0x07, 0x4F, 0xCD, 0x10}, "VBE function 07h"},
        {{0xB4, 0x30, 0xCD, 0x21}, "DOS function 30h"},
        {{0xE4, 0x61}, "IN from port 0061h"},
        {{0xE6, 0x43}, "OUT to port 0043h"},
    };
    for (const auto& c : cases) {
        auto result = run_bytes(c.program);
        EXPECT_EQ(result.ending, emulator::Ending::unknown_service) << c.named;
        EXPECT_NE(result.message.find(c.named), std::string::npos) << result.message;
    }
}

TEST(Emulator, AnInvalidInstructionIsAProcessorFault) {
    auto result = run_bytes({0x0F, 0x0B});  // UD2
    EXPECT_EQ(result.ending, emulator::Ending::processor_fault);
}

TEST(Emulator, RefusesProgramsThatAreNotComFiles) {
    pc::Machine machine;
    emulator::Emulator emu(machine);
    std::string error;
    EXPECT_FALSE(emu.load({}, emulator::Options(), error));
    EXPECT_FALSE(emu.load(std::vector<uint8_t>(65281, 0x90), emulator::Options(), error));
    EXPECT_NE(error.find("65281 bytes"), std::string::npos) << error;
    EXPECT_TRUE(emu.load(std::vector<uint8_t>(65280, 0x90), emulator::Options(), error)) << error;
}

TEST(Emulator, CountsRepeatedStringInstructionsOnce) {
    // MOV CX,1000; MOV DI,8000h; REP STOSB; INT 20h: four instructions, however many
    // repetitions the STOSB makes.
    auto result = run_bytes({0xB9, 0xE8, 0x03, 0xBF, 0x00, 0x80, 0xF3, 0xAA, 0xCD, 0x20});
    EXPECT_EQ(result.ending, emulator::Ending::program_end);
    EXPECT_EQ(result.instructions, 4u);
}

TEST(Emulator, LaysDownThePspAsDosDoes) {
    pc::Machine machine;
    emulator::Emulator emu(machine);
    emulator::Options options;
    options.tail = " -t8 file.txt";
    std::string error;
    ASSERT_TRUE(emu.load({0xCD, 0x20}, options, error));
    auto psp = emu.read_memory(emulator::PSP_SEGMENT * 16, 256);
    EXPECT_EQ(psp[0], 0xCD);
    EXPECT_EQ(psp[1], 0x20);
    EXPECT_EQ(psp[0x80], 13);
    EXPECT_EQ(std::string(psp.begin() + 0x81, psp.begin() + 0x81 + 13), " -t8 file.txt");
    EXPECT_EQ(psp[0x81 + 13], 0x0D);
    EXPECT_EQ(std::string(psp.begin() + 0x5D, psp.begin() + 0x5D + 11), "-T8        ");
    EXPECT_EQ(std::string(psp.begin() + 0x6D, psp.begin() + 0x6D + 11), "FILE    TXT");
    auto stack = emu.read_memory(emulator::PSP_SEGMENT * 16 + 0xFFFE, 2);
    EXPECT_EQ(stack[0] | stack[1], 0);
}

}  // namespace
