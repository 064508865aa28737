// Runs a DOS .COM program in real mode against the PC model of pc/.
//
// The program is loaded as DOS would load it: a Program Segment Prefix at offset 0 of
// its segment, the image at 0100h, CS = DS = ES = SS, SP = FFFEh with a zero word on
// the stack, and the rest of the segment full of garbage. It executes on our own
// interpreter of the 386 in real mode (emulator/interpreter.h); the rare instruction
// that the interpreter does not implement is run by Unicorn on the same state and
// memory. The interrupt table at 0000:0000 holds the BIOS's vectors, stubs in the
// BIOS's segment that the interpreter hands back to us (emulator/interpreter.h): INT
// 10h, 16h, 1Ah, 20h and 21h go to pc::Machine's services, INT 08h and 1Ch are the
// BIOS's timer handlers, and every port goes to the machine's devices. Window A
// (A000:0000) is the model's video memory at the window's position.
//
// The machine's clock runs at the speed that the options give (host/pc/clock.h): the
// timer's IRQ 0 comes when its count says, and is taken between instructions when IF
// is set and the PIC passes it on, through the vector in the table; while that is
// still the BIOS's, the BIOS's handler counts its tick at no cost in instructions.
//
// Every instruction is counted, a REP string instruction as one however often it
// repeats, and every run meets its instruction budget. A counted run also reports the
// count and can pause at one; an uncounted one reports none. Both run at the same
// speed and leave the same machine.
//
// A run ends at INT 20h (or DOS function 00h or 4Ch), at the instruction or time
// budget, at a fault of the processor, at an interrupt, service or port that the
// model does not know, at a wait that nothing can end (HLT with IF clear or no
// interrupt to come, a key that is never pressed), or when the tool's stop flag is
// raised (host/common/temporaries.h, Ctrl-C); each is an ending of its own, named in
// the result.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/common/com_file.h"
#include "host/common/machines.h"
#include "host/pc/machine.h"

namespace emulator {

constexpr uint16_t PSP_SEGMENT = 0x1000;
using brimshow::MAX_COM_BYTES;  // 65,280: the segment less the PSP
constexpr uint32_t WINDOW_A_LINEAR = 0xA0000;
constexpr uint32_t TEXT_MEMORY_LINEAR = 0xB8000;  // the text screen of mode 03h

// What a run may take unless told otherwise: two minutes, which our own show at its
// slowest takes a fifth of; a longer show asks for more (capture/show_probe.h).
constexpr uint64_t DEFAULT_INSTRUCTION_BUDGET = 30'000'000'000ull;
constexpr double DEFAULT_TIME_BUDGET_SECONDS = 120;

enum class Ending {
    program_end,         // INT 20h, or DOS function 00h or 4Ch
    instruction_budget,  // the instruction budget ran out
    time_budget,         // the time budget ran out
    paused,              // stopped at the instruction count asked for; can be resumed
    unknown_service,     // an interrupt, function or port that the model does not know
    processor_fault,     // an invalid instruction or another fault of the processor
    halted,              // a wait that nothing ends: HLT with IF clear or no interrupt to
                         // come, INT 16h for a key that is never pressed
    stopped,             // the stop flag was raised (Ctrl-C, SIGTERM)
};

const char* ending_name(Ending ending);

struct Options {
    std::string tail;                                          // the command tail, as DOS passes it
    bool count_instructions = true;                            // false: no counts reported, no pauses
    uint64_t instruction_budget = DEFAULT_INSTRUCTION_BUDGET;  // 0: none
    double time_budget_seconds = DEFAULT_TIME_BUDGET_SECONDS;  // 0: none
    bool scramble_registers = true;                            // services trash what they may change
    uint8_t psp_filler = 0;                                    // the PSP's unused bytes
    double mips = brimshow::DEFAULT_MACHINE.mips;              // the machine's speed, for its clock
};

struct Result {
    Ending ending = Ending::program_end;
    std::string message;        // what ended the run, in words
    uint64_t instructions = 0;  // executed instructions, when counted
    uint8_t exit_code = 0;      // DOS return code (0 after INT 20h)
    uint16_t cs = 0, ip = 0;    // where it stopped
};

class Emulator {
public:
    explicit Emulator(pc::Machine& machine);
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // Lays the program down in memory. Refuses an empty image or one too large for a
    // .COM, saying why.
    bool load(const std::vector<uint8_t>& image, const Options& options, std::string& error);

    // Runs until the program ends or something else stops it. With `pause_at` (counted
    // runs only), stops once that many instructions have been executed
    // (Ending::paused); call run again to go on.
    Result run(uint64_t pause_at = 0);

    // Stops the run once the machine's store counter (pc::VideoMemory::count_stores_at)
    // reaches `count` (0: never), right after the instruction that made the store; a
    // REP string instruction stops after that repetition and goes on when the run does.
    void stop_after_counted_stores(uint32_t count);

    uint64_t instructions() const;
    // Of those, the ones that the processor did not run but waited for: the clock's
    // ticks it idled until in HLT, and the waits of services. The rest were executed.
    uint64_t waited_instructions() const;
    // The instructions that the program's own handlers of hardware interrupts (IRQ 0
    // through a vector it set) have run, from each interrupt's delivery to the IRET that
    // returns from it, and how many such handlers have returned.
    uint64_t handler_instructions() const;
    uint64_t handlers_timed() const;
    // The instruction count at each store that the store counter counted, the storing
    // instruction included: the difference of two is exactly what the code between
    // them cost. The first pc::RECORD_LIMIT are kept; the machine's counted_stores()
    // counts them all.
    const std::vector<uint64_t>& counted_store_instructions() const;
    pc::Machine& machine() { return machine_; }
    std::vector<uint8_t> read_memory(uint32_t linear, uint32_t size) const;

    struct Impl;

private:
    pc::Machine& machine_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace emulator
