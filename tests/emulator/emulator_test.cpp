// The emulator on tiny programs of our own: how runs end, what it refuses, what it
// counts, and that a counted and an uncounted run do the same.
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <csignal>

#include <memory>
#include <vector>

#include "host/common/temporaries.h"
#include "host/emulator/emulator.h"
#include "host/emulator/unicorn_bridge.h"

namespace {

emulator::Result run_bytes(const std::vector<uint8_t>& program, bool counted = true, uint64_t budget = 1'000'000,
                           double seconds = 900) {
    pc::Machine machine;
    emulator::Emulator emu(machine);
    emulator::Options options;
    options.count_instructions = counted;
    options.instruction_budget = budget;
    options.time_budget_seconds = seconds;
    std::string error;
    EXPECT_TRUE(emu.load(program, options, error)) << error;
    return emu.run();
}

// A program run to its end, with its machine and emulator kept for a look inside.
struct Ran {
    pc::Machine machine;
    emulator::Emulator emu{machine};
    emulator::Result result;
    // The bytes at `offset` of the program's segment.
    std::vector<uint8_t> bytes(uint16_t offset, uint32_t size) const {
        return emu.read_memory(emulator::PSP_SEGMENT * 16 + offset, size);
    }
};

std::unique_ptr<Ran> run_program(const std::vector<uint8_t>& program, bool counted) {
    auto ran = std::make_unique<Ran>();
    emulator::Options options;
    options.count_instructions = counted;
    std::string error;
    EXPECT_TRUE(ran->emu.load(program, options, error)) << error;
    ran->result = ran->emu.run();
    return ran;
}

class BothModes : public testing::TestWithParam<bool> {};

TEST_P(BothModes, EndAtInt20hThroughThePsp) {
    // JMP 0000h: the INT 20h that DOS keeps at offset 0 of the PSP.
    auto result = run_bytes({0xE9, 0xFD, 0xFE}, GetParam());
    EXPECT_EQ(result.ending, emulator::Ending::program_end);
    EXPECT_EQ(result.message, "INT 20h");
    EXPECT_EQ(result.exit_code, 0);
}

TEST_P(BothModes, NameUnknownServicesAndPorts) {
    struct {
        std::vector<uint8_t> program;
        const char* named;
    } cases[] = {
        {{0xCD, 0x13}, "INT 13h"},  // a disk call
        {{0xB8, 0x07, 0x4F, 0xCD, 0x10}, "VBE function 07h"},
        {{0xB8, 0x05, 0x4F, 0xBB, 0x00, 0x02, 0xCD, 0x10}, "VBE function 05h with BH = 02h"},
        {{0xB8, 0x0E, 0x41, 0xCD, 0x10}, "INT 10h AX = 410Eh"},  // teletype output
        {{0xB8, 0x13, 0x00, 0xCD, 0x10}, "video mode 13h"},
        {{0xB4, 0x30, 0xCD, 0x21}, "DOS function 30h"},
        {{0xE4, 0x64}, "IN from port 0064h"},  // the keyboard controller's status
        {{0xE6, 0xA0}, "OUT to port 00A0h"},   // the second PIC
        {{0xB4, 0x02, 0xCD, 0x16}, "INT 16h AH = 02h"},
    };
    for (const auto& c : cases) {
        auto result = run_bytes(c.program, GetParam());
        EXPECT_EQ(result.ending, emulator::Ending::unknown_service) << c.named;
        EXPECT_NE(result.message.find(c.named), std::string::npos) << result.message;
        EXPECT_NE(result.message.find("(at 1000h:01"), std::string::npos) << result.message;
    }
}

TEST_P(BothModes, NameAProcessorFault) {
    struct {
        std::vector<uint8_t> program;
        const char* named;
    } cases[] = {
        {{0x0F, 0x0B}, "Invalid instruction"},  // UD2
        // ES ES ES ES UD2: four prefixes go to Unicorn, whose words must read as ours.
        {{0x26, 0x26, 0x26, 0x26, 0x0F, 0x0B}, "processor fault: Invalid instruction at 1000h:0100h"},
        {{0x31, 0xC9, 0xF7, 0xF1}, "divide error"},  // XOR CX,CX; DIV CX
        // EDX:EAX = 80000000_00000000h, ECX = -1; ES ES ES IDIV ECX: with four prefixes
        // the interpreter leaves it to Unicorn, whose host divide raised SIGFPE.
        {{0x66, 0xBA, 0x00, 0x00, 0x00, 0x80, 0x66, 0x31, 0xC0, 0x66, 0xB9, 0xFF,
          0xFF, 0xFF, 0xFF, 0x26, 0x26, 0x26, 0x66, 0xF7, 0xF9, 0xCD, 0x20},
         "divide error at 1000h:010Fh"},
        // The same with DX:AX = 8000_0000h and CX = -1, in 16 bits.
        {{0xBA, 0x00, 0x80, 0x31, 0xC0, 0xB9, 0xFF, 0xFF, 0x26, 0x26, 0x26, 0x26, 0xF7, 0xF9, 0xCD, 0x20},
         "divide error at 1000h:0108h"},
    };
    for (const auto& c : cases) {
        auto result = run_bytes(c.program, GetParam());
        EXPECT_EQ(result.ending, emulator::Ending::processor_fault) << c.named;
        EXPECT_NE(result.message.find(c.named), std::string::npos) << result.message;
        EXPECT_NE(result.message.find("1000h:010"), std::string::npos) << result.message;
        EXPECT_EQ(result.message.find("UC_ERR"), std::string::npos) << result.message;
    }
}

// Each names where it stands: the instruction's own address, which an IN or OUT in
// the middle of its block and a fault must not lose, and what it is.
TEST_P(BothModes, NameTheEndingAndTheInstructionItself) {
    struct {
        const char* why;
        std::vector<uint8_t> program;
        emulator::Ending ending;
        const char* message;
    } cases[] = {
        {"HLT with interrupts off ends the run", {0xFA, 0xF4}, emulator::Ending::halted, "HLT at 1000h:0101h"},
        // IN AL, 21h; OR AL, 1; OUT 21h, AL; HLT: with IRQ 0 masked nothing comes.
        {"HLT with the timer masked ends the run",
         {0xE4, 0x21, 0x0C, 0x01, 0xE6, 0x21, 0xF4},
         emulator::Ending::halted,
         "HLT at 1000h:0106h, and no interrupt will come"},
        {"a far return to 0000:0000",
         {0x31, 0xC0, 0x50, 0x50, 0xCB},
         emulator::Ending::processor_fault,
         "linear address 0"},
        {"an OUT behind another instruction",
         {0xB0, 0x01, 0xE6, 0x60},
         emulator::Ending::unknown_service,
         "OUT to port 0060h is not modelled (at 1000h:0102h)"},
        {"the second port instruction of a block",
         {0xE4, 0x60, 0xE4, 0x60, 0xE6, 0x64},
         emulator::Ending::unknown_service,
         "OUT to port 0064h is not modelled (at 1000h:0104h)"},
        {"a software INT 5 is a call, not a fault", {0xCD, 0x05}, emulator::Ending::unknown_service, "INT 05h"},
        // A far CALL or JMP needs its pointer in memory; Unicorn's code generator would
        // abort the whole process on these.
        {"a far CALL through a register",
         {0xFF, 0xDD},
         emulator::Ending::processor_fault,
         "Invalid instruction at 1000h:0100h"},
        {"a far JMP through a register",
         {0x90, 0xFF, 0xED},
         emulator::Ending::processor_fault,
         "Invalid instruction at 1000h:0101h"},
        {"a far jump past the first megabyte",
         {0xEA, 0x10, 0x00, 0xFF, 0xFF},
         emulator::Ending::processor_fault,
         "linear address 00100000h, past the first megabyte, at FFFFh:0010h"},
        {"an instruction in the last byte that runs past it",
         {0xEA, 0x0F, 0x00, 0xFF, 0xFF},
         emulator::Ending::processor_fault,
         "past the first megabyte, at FFFFh:000Fh"},
        {"a divide error at the DIV",
         {0x31, 0xC9, 0x31, 0xC0, 0xF7, 0xF1},
         emulator::Ending::processor_fault,
         "divide error at 1000h:0104h"},
        // MOV AX,00CDh puts the bytes CD 00 right before the DIV: still a fault.
        {"a divide error behind the bytes CD 00",
         {0x31, 0xC9, 0xB8, 0xCD, 0x00, 0xF7, 0xF1},
         emulator::Ending::processor_fault,
         "divide error at 1000h:0105h"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto result = run_bytes(c.program, GetParam(), 1'000'000, 5);
        EXPECT_EQ(result.ending, c.ending) << result.message;
        EXPECT_NE(result.message.find(c.message), std::string::npos) << result.message;
    }
}

// A 386 in real mode keeps each segment's 64 KB limit: IP does not wrap past FFFFh,
// a jump cannot go there, and a 32-bit offset past it faults (#GP, #SS for SS). Each
// ends the run where the processor would raise it.
TEST_P(BothModes, KeepTheSegmentLimitOfRealMode) {
    struct {
        const char* why;
        std::vector<uint8_t> program;
        const char* message;
    } cases[] = {
        // MOV BYTE [FFFFh],90h; MOV WORD [0000h],20CDh; JMP FFFFh: a NOP in the last
        // byte, and INT 20h where IP would wrap to.
        {"code past the segment's last byte",
         {0xC6, 0x06, 0xFF, 0xFF, 0x90, 0xC7, 0x06, 0x00, 0x00, 0xCD, 0x20, 0xE9, 0xF1, 0xFE},
         "general protection, offset 00010000h is past the 64 KB limit of CS, at 1000h:00010000h"},
        // MOV WORD [FFFEh],34B8h; JMP FFFEh: MOV AX,imm16 wants a byte past FFFFh.
        {"an instruction across the segment's end",
         {0xC7, 0x06, 0xFE, 0xFF, 0xB8, 0x34, 0xE9, 0xF5, 0xFE},
         "general protection, offset 00010000h is past the 64 KB limit of CS, at 1000h:FFFEh"},
        // JMP B800h:0000h: text memory and the RAM above it run as code up to the end.
        {"code run from text memory",
         {0xEA, 0x00, 0x00, 0x00, 0xB8},
         "offset 00010000h is past the 64 KB limit of CS, at B800h:00010000h"},
        // JMP rel32 under 66h to offset 10000h: the jump itself faults.
        {"a near jump past FFFFh",
         {0x66, 0xE9, 0xFA, 0xFE, 0x00, 0x00},
         "general protection, offset 00010000h is past the 64 KB limit of CS, at 1000h:0100h"},
        // MOV EBX,10000h; MOV AL,[EBX]
        {"a 32-bit offset past FFFFh",
         {0x66, 0xBB, 0x00, 0x00, 0x01, 0x00, 0x67, 0x8A, 0x03},
         "general protection, offset 00010000h is past the 64 KB limit of DS, at 1000h:0106h"},
        // MOV EBP,0FFFFFFFFh; MOV AL,[EBP+0]: the stack segment's fault
        {"a 32-bit offset past FFFFh in SS",
         {0x66, 0xBD, 0xFF, 0xFF, 0xFF, 0xFF, 0x67, 0x8A, 0x45, 0x00},
         "stack fault, offset FFFFFFFFh is past the 64 KB limit of SS, at 1000h:0106h"},
        // MOV ESI,10000h; LODSB with 32-bit addresses
        {"a string instruction past FFFFh",
         {0x66, 0xBE, 0x00, 0x00, 0x01, 0x00, 0x67, 0xAC},
         "general protection, offset 00010000h is past the 64 KB limit of DS, at 1000h:0106h"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto result = run_bytes(c.program, GetParam(), 1'000'000, 5);
        EXPECT_EQ(result.ending, emulator::Ending::processor_fault) << result.message;
        EXPECT_NE(result.message.find(c.message), std::string::npos) << result.message;
    }
}

// LOCK is for the instructions that change memory in place; on any other a 386
// raises #UD.
TEST_P(BothModes, LockOnlyWhatChangesMemoryInPlace) {
    struct {
        const char* why;
        std::vector<uint8_t> program;
        emulator::Ending ending;
    } cases[] = {
        {"LOCK MOV AX,BX", {0xF0, 0x89, 0xD8, 0xCD, 0x20}, emulator::Ending::processor_fault},
        {"LOCK ADD AX,BX", {0xF0, 0x01, 0xD8, 0xCD, 0x20}, emulator::Ending::processor_fault},
        {"LOCK CMP [0200h],BX", {0xF0, 0x39, 0x1E, 0x00, 0x02, 0xCD, 0x20}, emulator::Ending::processor_fault},
        {"LOCK BT [0200h],3",
         {0xF0, 0x0F, 0xBA, 0x26, 0x00, 0x02, 0x03, 0xCD, 0x20},
         emulator::Ending::processor_fault},
        {"LOCK ADD [0200h],BX", {0xF0, 0x01, 0x1E, 0x00, 0x02, 0xCD, 0x20}, emulator::Ending::program_end},
        {"LOCK INC WORD [0200h]", {0xF0, 0xFF, 0x06, 0x00, 0x02, 0xCD, 0x20}, emulator::Ending::program_end},
        {"LOCK XCHG [0200h],AL, after ES",
         {0x26, 0xF0, 0x86, 0x06, 0x00, 0x02, 0xCD, 0x20},
         emulator::Ending::program_end},
        {"LOCK BTS [0200h],3", {0xF0, 0x0F, 0xBA, 0x2E, 0x00, 0x02, 0x03, 0xCD, 0x20}, emulator::Ending::program_end},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto result = run_bytes(c.program, GetParam(), 1'000'000, 5);
        EXPECT_EQ(result.ending, c.ending) << result.message;
        if (c.ending == emulator::Ending::processor_fault) {
            EXPECT_NE(result.message.find("Invalid instruction at 1000h:0100h"), std::string::npos) << result.message;
        }
    }
}

// Text memory at B800:0000 is the text screen: what a program stores there shows, and
// reads back.
TEST_P(BothModes, TextMemoryIsTheScreen) {
    // MOV AX,B800h; MOV ES,AX; MOV WORD ES:[0],1F48h ("H" white on blue); MOV AL,ES:[0]
    // into the first byte of the next cell; INT 20h.
    pc::Machine machine;
    emulator::Emulator emu(machine);
    emulator::Options options;
    options.count_instructions = GetParam();
    std::string error;
    ASSERT_TRUE(emu.load({0xB8, 0x00, 0xB8, 0x8E, 0xC0, 0x26, 0xC7, 0x06, 0x00, 0x00, 0x48,
                          0x1F, 0x26, 0xA0, 0x00, 0x00, 0x26, 0xA2, 0x02, 0x00, 0xCD, 0x20},
                         options, error));
    ASSERT_EQ(emu.run().ending, emulator::Ending::program_end);
    EXPECT_EQ(machine.text_screen()[0].character, 'H');
    EXPECT_EQ(machine.text_screen()[0].attribute, 0x1F);
    EXPECT_EQ(machine.text_screen()[1].character, 'H');
}

TEST_P(BothModes, StopAtTheStoreCounter) {
    // MOV AX,A000h; MOV ES,AX; XOR DI,DI; again: STOSB; DEC DI; JMP again: the same
    // byte of window A stored into for ever, until the counter stops the run.
    pc::Machine machine;
    machine.video().count_stores_at(0, 0);
    emulator::Emulator emu(machine);
    emulator::Options options;
    options.count_instructions = GetParam();
    std::string error;
    ASSERT_TRUE(emu.load({0xB8, 0x00, 0xA0, 0x8E, 0xC0, 0x31, 0xFF, 0xAA, 0x4F, 0xEB, 0xFC}, options, error));
    emu.stop_after_counted_stores(1000);
    auto result = emu.run();
    EXPECT_EQ(result.ending, emulator::Ending::paused) << result.message;
    EXPECT_EQ(machine.counted_stores(), 1000u);
    EXPECT_EQ(emu.counted_store_instructions().size(), 1000u);
}

// What the interpreter leaves to Unicorn runs on the same state and goes on where it
// should, also in a segment whose base is not a multiple of 64 KB: DAA, far away.
TEST_P(BothModes, AnInstructionLeftToUnicornGoesOnInPlace) {
    std::vector<uint8_t> program = {
        0x8C, 0xC8,        // MOV AX,CS
        0x05, 0x34, 0x02,  // ADD AX,0234h
        0x50,              // PUSH AX
        0x68, 0x00, 0x01,  // PUSH 0100h
        0xCB,              // RETF: to CS+0234h:0100h, 2340h bytes on
    };
    program.resize(0x2340);
    for (uint8_t b : {0xB0, 0x0F,        // MOV AL,0Fh
                      0x27,              // DAA: AL = 15h
                      0xA2, 0x00, 0x02,  // MOV [0200h],AL, in the program's own segment
                      0xCD, 0x20}) {     // INT 20h
        program.push_back(b);
    }
    const auto ran = run_program(program, GetParam());
    ASSERT_EQ(ran->result.ending, emulator::Ending::program_end) << ran->result.message;
    EXPECT_EQ(ran->result.cs, 0x1234);
    EXPECT_EQ(ran->bytes(0x200, 1)[0], 0x15);
    if (GetParam()) EXPECT_EQ(ran->result.instructions, 9u);
}

// Unicorn keeps what it translated: code changed since, by the program or by the
// emulator that had the engine before, must run as it stands now. A routine at 011Bh
// is DAA the first time it is called and DAS the second.
TEST_P(BothModes, CodeLeftToUnicornRunsAsItStandsNow) {
    const std::vector<uint8_t> program = {
        0xB0, 0x0F, 0x30, 0xE4,        // MOV AL,0Fh; XOR AH,AH (AF and CF clear)
        0xE8, 0x14, 0x00,              // CALL 011Bh: DAA, AL = 15h
        0xA2, 0x00, 0x02,              // MOV [0200h],AL
        0xC6, 0x06, 0x1B, 0x01, 0x2F,  // MOV BYTE [011Bh],2Fh: DAS now
        0xB0, 0x0F, 0x30, 0xE4,        // MOV AL,0Fh; XOR AH,AH
        0xE8, 0x05, 0x00,              // CALL 011Bh: DAS, AL = 09h
        0xA2, 0x01, 0x02,              // MOV [0201h],AL
        0xCD, 0x20,                    // INT 20h
        0x27, 0xC3,                    // 011Bh: DAA; RET
    };
    for (int emulator = 0; emulator < 2; ++emulator) {  // the second one gets the engine used
        const auto ran = run_program(program, GetParam());
        ASSERT_EQ(ran->result.ending, emulator::Ending::program_end) << ran->result.message;
        EXPECT_EQ(ran->bytes(0x200, 2), (std::vector<uint8_t>{0x15, 0x09}));
    }
}

// RDTSC reads the instruction count, not the host's clock: a run does the same every
// time.
TEST_P(BothModes, TheTimeStampCounterIsTheInstructionCount) {
    // NOP; NOP; RDTSC; MOV [0200h],AL; INT 20h
    const auto ran = run_program({0x90, 0x90, 0x0F, 0x31, 0xA2, 0x00, 0x02, 0xCD, 0x20}, GetParam());
    ASSERT_EQ(ran->result.ending, emulator::Ending::program_end);
    EXPECT_EQ(ran->bytes(0x200, 1)[0], 2);
}

// The Unicorn engine passes from one emulator to the next, but what a program leaves
// in the processor does not: here the coprocessor's rounding, set to chop by one
// program, must not turn the next one's 2.7 into 2.
TEST_P(BothModes, TheNextProgramGetsAProcessorOfItsOwn) {
    const std::vector<uint8_t> chop = {
        0xC7, 0x06, 0x00, 0x02, 0x7F, 0x0F,  // MOV WORD [0200h],0F7Fh: round toward zero
        0xD9, 0x2E, 0x00, 0x02,              // FLDCW [0200h]
        0xCD, 0x20,
    };
    const std::vector<uint8_t> round = {
        0x66, 0xC7, 0x06, 0x04, 0x02, 0xCD, 0xCC, 0x2C, 0x40,  // MOV DWORD [0204h],2.7
        0xD9, 0x06, 0x04, 0x02,                                // FLD DWORD [0204h]
        0xDF, 0x1E, 0x08, 0x02,                                // FISTP WORD [0208h]
        0xCD, 0x20,
    };
    for (const auto* program : {&chop, &round}) {
        const auto ran = run_program(*program, GetParam());
        ASSERT_EQ(ran->result.ending, emulator::Ending::program_end);
        if (program == &round) EXPECT_EQ(ran->bytes(0x208, 1)[0], 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Emulator, BothModes, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "counted" : "uncounted"; });

TEST(Emulator, ARunawayProgramMeetsTheInstructionBudget) {
    auto result = run_bytes({0xEB, 0xFE});  // JMP $
    EXPECT_EQ(result.ending, emulator::Ending::instruction_budget);
    EXPECT_GE(result.instructions, 1'000'000u);
}

TEST_P(BothModes, ARunawayProgramWithNoInstructionBudgetMeetsTheTimeBudget) {
    auto result = run_bytes({0xEB, 0xFE}, GetParam(), 0, 0.2);
    EXPECT_EQ(result.ending, emulator::Ending::time_budget);
    EXPECT_EQ(result.instructions > 0, GetParam());  // an uncounted run reports no count
}

// The stop flag (raised by Ctrl-C) ends a run within 65,536 instructions, with or
// without a time budget, where the program stands.
TEST(Emulator, TheStopFlagEndsARunawayProgram) {
    for (double seconds : {0.0, 60.0}) {
        SCOPED_TRACE(seconds);
        brimshow::stop_flag() = true;
        auto result = run_bytes({0xEB, 0xFE}, true, 0, seconds);
        brimshow::stop_flag() = false;
        EXPECT_EQ(result.ending, emulator::Ending::stopped);
        EXPECT_EQ(result.message, "stopped at 1000h:0100h by a signal");
        EXPECT_LE(result.instructions, 65'536u);
    }
}

TEST(Emulator, AnUncountedRunawayProgramMeetsTheInstructionBudgetToo) {
    auto result = run_bytes({0xEB, 0xFE}, false, 1'000'000);
    EXPECT_EQ(result.ending, emulator::Ending::instruction_budget);
}

TEST(Emulator, PausesOnlyInACountedRun) {
    pc::Machine machine;
    emulator::Emulator emu(machine);
    emulator::Options options;
    options.count_instructions = false;
    std::string error;
    ASSERT_TRUE(emu.load({0xEB, 0xFE}, options, error));
    auto result = emu.run(1000);
    EXPECT_NE(result.message.find("counted run"), std::string::npos) << result.message;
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

TEST(Emulator, CountsTheClocksIdleApartFromWhatRan) {
    // STI; HLT; HLT; INT 20h: each HLT waits for the BIOS's tick, which costs nothing;
    // the count moves on by the wait, and the four instructions are what was executed.
    auto ran = run_program({0xFB, 0xF4, 0xF4, 0xCD, 0x20}, true);
    EXPECT_EQ(ran->result.ending, emulator::Ending::program_end);
    EXPECT_GT(ran->emu.waited_instructions(), 0u);
    EXPECT_EQ(ran->result.instructions - ran->emu.waited_instructions(), 4u);
}

TEST(Emulator, CountsTwoRepStringInstructionsInARow) {
    // MOV CX,3; REP STOSB; MOV CX,5; REP STOSB; INT 20h: five, and the second REP is
    // not taken for a repetition of the first.
    auto result = run_bytes({0xB9, 0x03, 0x00, 0xF3, 0xAA, 0xB9, 0x05, 0x00, 0xF3, 0xAA, 0xCD, 0x20});
    EXPECT_EQ(result.ending, emulator::Ending::program_end);
    EXPECT_EQ(result.instructions, 5u);
}

TEST(Emulator, StoresThroughWindowAReachVideoMemoryAtTheWindowsPosition) {
    // Window A to position 2 (granularity 4 KB: 8 KB in), then store 5Ah at A000:0010h
    // and read it back into the console through DOS 09h: "Z$".
    const std::vector<uint8_t> program = {
        0xB8, 0x05, 0x4F, 0x31, 0xDB, 0xBA, 0x02, 0x00, 0xCD, 0x10,  // MOV AX,4F05h; XOR BX,BX; MOV DX,2; INT 10h
        0xB8, 0x00, 0xA0, 0x8E, 0xC0,                                // MOV AX,A000h; MOV ES,AX
        0x26, 0xC6, 0x06, 0x10, 0x00, 0x5A,                          // MOV BYTE ES:[0010h],5Ah
        0x26, 0xA0, 0x10, 0x00,                                      // MOV AL,ES:[0010h]
        0xA2, 0x80, 0x01, 0xC6, 0x06, 0x81, 0x01, 0x24,              // MOV [0180h],AL; MOV BYTE [0181h],'$'
        0xB4, 0x09, 0xBA, 0x80, 0x01, 0xCD, 0x21,                    // MOV AH,9; MOV DX,0180h; INT 21h
        0xCD, 0x20};
    for (bool counted : {true, false}) {
        pc::Settings settings;
        settings.granularity_kb = 4;
        pc::Machine machine(settings);
        emulator::Emulator emu(machine);
        emulator::Options options;
        options.count_instructions = counted;
        std::string error;
        ASSERT_TRUE(emu.load(program, options, error)) << error;
        auto result = emu.run();
        ASSERT_EQ(result.ending, emulator::Ending::program_end) << result.message;
        EXPECT_EQ(machine.video_memory()[2 * 4096 + 0x10], 0x5A);
        EXPECT_EQ(machine.console_bytes(), std::vector<uint8_t>{'Z'});
        EXPECT_EQ(machine.window_positions_set(), std::vector<uint16_t>{2});
    }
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

namespace {

uint16_t word_at(const std::vector<uint8_t>& block, size_t at) { return block[at] | block[at + 1] << 8; }

TEST(VbeBios, WritesItsBlocksAtTheOffsetsOfTheVbeTables) {
    pc::Settings settings;
    settings.granularity_kb = 4;
    settings.controller_block_bytes = 512;
    settings.video_memory_bytes = 2048 * 1024;
    pc::Machine machine(settings);
    std::vector<uint8_t> block;
    ASSERT_EQ(machine.vbe().controller_info(block), pc::VBE_SUCCESS);
    ASSERT_EQ(block.size(), 512u);
    EXPECT_EQ(std::string(block.begin(), block.begin() + 4), "VESA");
    EXPECT_EQ(word_at(block, 4), 0x0102);  // VbeVersion
    EXPECT_EQ(word_at(block, 18), 32);     // TotalMemory, 64 KB blocks
    EXPECT_EQ(block[256], 0xA5);           // OemData, filled

    ASSERT_EQ(machine.vbe().mode_info(0x101, block), pc::VBE_SUCCESS);
    ASSERT_EQ(block.size(), 256u);
    EXPECT_EQ(word_at(block, 0), 0x009B);  // ModeAttributes
    EXPECT_EQ(block[2], 0x07);             // WinAAttributes
    EXPECT_EQ(word_at(block, 4), 4);       // WinGranularity
    EXPECT_EQ(word_at(block, 6), 64);      // WinSize
    EXPECT_EQ(word_at(block, 8), 0xA000);  // WinASegment
    EXPECT_EQ(word_at(block, 16), 640);    // BytesPerScanLine
    EXPECT_EQ(word_at(block, 18), 640);    // XResolution
    EXPECT_EQ(word_at(block, 20), 480);    // YResolution
    EXPECT_EQ(block[24], 1);               // NumberOfPlanes
    EXPECT_EQ(block[25], 8);               // BitsPerPixel
    EXPECT_EQ(block[27], 4);               // MemoryModel: packed pixel
    EXPECT_EQ(machine.vbe().mode_info(0x103, block), pc::VBE_FAILED);
}

// A window position is counted in granules; one that lies past the end of video memory
// is refused, also when position times granule does not fit in 32 bits, and the window
// stays where it was.
TEST(VbeBios, RefusesAWindowPastVideoMemory) {
    const struct {
        uint16_t granularity_kb;
        uint16_t position;
        bool accepted;
    } cases[] = {
        {64, 15, true},        // the last 64 KB of 1 MB
        {64, 16, false},       // just past it
        {256, 0x4000, false},  // 16384 x 256 KB wraps to 0 in 32 bits
        {4, 255, true},       {4, 256, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.granularity_kb << " KB, position " << c.position);
        pc::Settings settings;
        settings.granularity_kb = c.granularity_kb;
        pc::Machine machine(settings);
        ASSERT_EQ(machine.vbe().set_window(0, 1), pc::VBE_SUCCESS);
        EXPECT_EQ(machine.vbe().set_window(0, c.position), c.accepted ? pc::VBE_SUCCESS : pc::VBE_FAILED);
        EXPECT_EQ(machine.video().window_position(), c.accepted ? c.position : 1);
    }
}

// Whatever signal a fault inside Unicorn raises, a guarded run comes back with its
// name and the process goes on; here a hook on the first instruction raises each
// (Unicorn itself raises SIGABRT and SIGFPE, on the programs above).
TEST(UnicornBridge, AGuardedRunSurvivesEverySignalOfAFault) {
    alignas(4096) static uint8_t memory[0x1000];
    for (int number : {SIGABRT, SIGFPE, SIGSEGV, SIGBUS, SIGILL}) {
        SCOPED_TRACE(emulator::unicorn_bridge::signal_name(number));
        uc_engine* uc = nullptr;
        ASSERT_EQ(uc_open(UC_ARCH_X86, UC_MODE_16, &uc), UC_ERR_OK);
        std::fill(std::begin(memory), std::end(memory), 0x90);  // NOPs
        ASSERT_EQ(uc_mem_map_ptr(uc, 0, sizeof memory, UC_PROT_ALL, memory), UC_ERR_OK);
        static int raised;
        raised = number;
        uc_hook hook;
        uc_hook_add(uc, &hook, UC_HOOK_CODE,
                    reinterpret_cast<void*>(+[](uc_engine*, uint64_t, uint32_t, void*) { std::raise(raised); }),
                    nullptr, 1, 0);
        emulator::Interpreter::State state;
        state.eip = 0x10;  // (Unicorn stops at once where it starts at 0, its address to stop at)
        emulator::unicorn_bridge::write_state(uc, state);
        const auto ran = emulator::unicorn_bridge::start_guarded(uc, 0x10, 1);
        EXPECT_FALSE(ran.survived());
        EXPECT_EQ(ran.signal, number);
        // The engine stays as it is, unclosed: nothing of it may be used again.
    }
}

// The state goes into Unicorn's registers and comes back the same, EIP as Unicorn
// reports it after each way of stopping.
TEST(UnicornBridge, TheStateGoesOverAndBack) {
    alignas(4096) static uint8_t memory[0x20000];
    uc_engine* uc = nullptr;
    ASSERT_EQ(uc_open(UC_ARCH_X86, UC_MODE_16, &uc), UC_ERR_OK);
    ASSERT_EQ(uc_mem_map_ptr(uc, 0, sizeof memory, UC_PROT_ALL, memory), UC_ERR_OK);
    emulator::Interpreter::State state;
    for (int i = 0; i < 8; ++i) state.r[i] = 0x11111111u * (i + 1);
    for (int i = 0; i < 6; ++i) state.s[i] = static_cast<uint16_t>(0x0100 * (i + 1));
    state.s[emulator::CS] = 0x1000;
    state.eip = 0x0010;
    state.eflags = 0x0893;   // CF AF SF OF and bit 1
    memory[0x10010] = 0x90;  // NOP, then HLT
    memory[0x10011] = 0xF4;
    emulator::unicorn_bridge::write_state(uc, state);
    using emulator::unicorn_bridge::Stopped;
    const auto ran = emulator::unicorn_bridge::start_guarded(uc, 0x10010, 1);
    ASSERT_TRUE(ran.survived());
    ASSERT_EQ(ran.error, UC_ERR_OK);
    const emulator::Interpreter::State after = emulator::unicorn_bridge::read_state(uc, Stopped::by_count);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(after.r[i], state.r[i]) << i;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(after.s[i], state.s[i]) << i;
    EXPECT_EQ(after.eip, 0x0011u);  // past the NOP
    EXPECT_EQ(after.eflags, state.eflags);
    // On to the HLT, which stops it: EIP comes back on the HLT.
    ASSERT_EQ(emulator::unicorn_bridge::start_guarded(uc, 0x10011, 0).error, UC_ERR_OK);
    EXPECT_EQ(emulator::unicorn_bridge::read_state(uc, Stopped::by_hlt).eip, 0x0011u);
    uc_close(uc);
}

}  // namespace
