// The BIOS and DOS services of the model, one function each, in one table that both
// the emulator and the host build (platform/sim) dispatch through, so that a service
// is named, decoded and recorded in one place.
//
// A service reads its arguments from the caller's registers and memory and writes its
// results back there; each call that the model knows is recorded in the machine's log
// with the registers it was called with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

class Machine;

constexpr uint8_t VIDEO_INTERRUPT = 0x10;
constexpr uint8_t PROGRAM_END_INTERRUPT = 0x20;
constexpr uint8_t DOS_INTERRUPT = 0x21;

// Function numbers in AH (and AL where a function has subfunctions).
constexpr uint8_t VGA_SET_VIDEO_MODE = 0x00;
constexpr uint8_t VGA_PALETTE = 0x10;
constexpr uint8_t VGA_SET_DAC_BLOCK = 0x12;  // AL with AH = 10h
constexpr uint8_t VBE_FUNCTION = 0x4F;       // AL names the VBE function
constexpr uint8_t DOS_TERMINATE = 0x00;
constexpr uint8_t DOS_DISPLAY_STRING = 0x09;
constexpr uint8_t DOS_EXIT = 0x4C;  // AL: the return code

// The 16-bit registers that services read and write.
struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
    uint8_t ah() const { return ax >> 8; }
    uint8_t al() const { return ax & 0xFF; }
    uint8_t bh() const { return bx >> 8; }
    uint8_t bl() const { return bx & 0xFF; }
};

// The caller's memory, by linear address (segment * 16 + offset).
class GuestMemory {
public:
    virtual ~GuestMemory() = default;
    virtual void read(uint32_t linear, uint8_t* bytes, size_t size) const = 0;
    virtual void write(uint32_t linear, const uint8_t* bytes, size_t size) = 0;
};

// One service call as the program made it.
struct ServiceCall {
    uint8_t interrupt = 0;
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, di = 0, es = 0;
    std::string name;           // e.g. "VBE 01h mode information"
    uint64_t instructions = 0;  // the instruction count when it was called
};

// How a call went.
struct ServiceResult {
    enum class End { returned, program_end, unknown } end = End::returned;
    std::string message;        // for program_end and unknown: what happened, in words
    uint8_t exit_code = 0;      // for program_end
    bool dx_is_result = false;  // besides AX, DX carries a result
};

struct Service {
    uint8_t interrupt;
    uint8_t ah;
    int16_t al;  // -1: any
    int16_t bh;  // -1: any
    const char* name;
    ServiceResult (*call)(Machine& machine, Registers& registers, GuestMemory& memory);
};

// Every service that the model has.
const std::vector<Service>& services();

// Calls the service that `interrupt` and the registers select, at `instructions`, and
// records it; an interrupt or function that the table does not hold comes back as
// End::unknown, with a message that names it.
ServiceResult call_service(Machine& machine, uint8_t interrupt, Registers& registers, GuestMemory& memory,
                           uint64_t instructions = 0);

}  // namespace pc
