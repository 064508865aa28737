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

constexpr uint8_t TIMER_INTERRUPT = 0x08;  // IRQ 0, the BIOS's tick
constexpr uint8_t VIDEO_INTERRUPT = 0x10;
constexpr uint8_t KEYBOARD_INTERRUPT = 0x16;
constexpr uint8_t TIME_INTERRUPT = 0x1A;
constexpr uint8_t USER_TICK_INTERRUPT = 0x1C;  // called by the BIOS's INT 08h handler
constexpr uint8_t PROGRAM_END_INTERRUPT = 0x20;
constexpr uint8_t DOS_INTERRUPT = 0x21;

// Function numbers in AH (and AL where a function has subfunctions).
constexpr uint8_t VGA_SET_VIDEO_MODE = 0x00;
constexpr uint8_t VGA_SET_CURSOR_SHAPE = 0x01;
constexpr uint8_t VGA_SET_CURSOR = 0x02;
constexpr uint8_t VGA_GET_CURSOR = 0x03;
constexpr uint8_t VGA_PALETTE = 0x10;
constexpr uint8_t VGA_SET_BLINK = 0x03;      // AL with AH = 10h
constexpr uint8_t VGA_SET_DAC_BLOCK = 0x12;  // AL with AH = 10h
constexpr uint8_t VGA_FONT = 0x11;
constexpr uint8_t VGA_LOAD_FONT = 0x00;  // AL with AH = 11h; 10h loads it and sets the height
constexpr uint8_t VGA_LOAD_FONT_SET_HEIGHT = 0x10;
constexpr uint8_t VGA_LOAD_ROM_8X16 = 0x04;  // and 14h
constexpr uint8_t VGA_LOAD_ROM_8X16_SET_HEIGHT = 0x14;
constexpr uint8_t VBE_FUNCTION = 0x4F;  // AL names the VBE function
constexpr uint8_t KEY_READ = 0x00;      // AH of INT 16h; 10h and 11h are the same for 101 keys
constexpr uint8_t KEY_CHECK = 0x01;
constexpr uint8_t KEY_READ_EXTENDED = 0x10;
constexpr uint8_t KEY_CHECK_EXTENDED = 0x11;
constexpr uint8_t TIME_GET_TICKS = 0x00;
constexpr uint8_t DOS_TERMINATE = 0x00;
constexpr uint8_t DOS_DISPLAY_STRING = 0x09;
constexpr uint8_t DOS_SET_VECTOR = 0x25;  // AL: the vector, DS:DX its handler
constexpr uint8_t DOS_GET_VECTOR = 0x35;  // AL: the vector; ES:BX back
constexpr uint8_t DOS_EXIT = 0x4C;        // AL: the return code

// FLAGS bits that services return.
constexpr uint16_t FLAG_CARRY = 0x0001;
constexpr uint16_t FLAG_ZERO = 0x0040;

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

// The registers besides AX that carry a service's results.
constexpr uint8_t RESULT_BX = 0x01, RESULT_CX = 0x02, RESULT_DX = 0x04, RESULT_ES = 0x08;

// How a call went.
struct ServiceResult {
    // returned: done, with its results; program_end: the program ended; unknown: the
    // model has no such service; wait: the caller waits (a key that has not come) and
    // calls again at `wait_until`, or at an interrupt before it; halt: the caller
    // waits for something that never comes.
    enum class End { returned, program_end, unknown, wait, halt } end = End::returned;
    std::string message;                 // for program_end, unknown and halt: what happened, in words
    uint8_t exit_code = 0;               // for program_end
    uint8_t results = 0;                 // RESULT_ bits: the registers besides AX that carry results
    uint16_t flags_mask = 0, flags = 0;  // FLAGS bits the service sets, and to what
    uint64_t wait_until = 0;             // for wait: the instruction count to call again at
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
// records it (a call that waits is recorded when it is answered); an interrupt or
// function that the table does not hold comes back as End::unknown, with a message
// that names it.
ServiceResult call_service(Machine& machine, uint8_t interrupt, Registers& registers, GuestMemory& memory,
                           uint64_t instructions = 0);

// The BIOS's handler of IRQ 0 (INT 08h), in the two halves around its call of INT
// 1Ch: the tick counted at 0040:006Ch (at midnight back to 0, with the flag at
// 0040:0070h set), then the end of interrupt sent to the PIC. Hardware handlers, not
// service calls: they change no register and are not recorded as calls (the machine
// counts the ticks).
void bios_timer_tick(Machine& machine, GuestMemory& memory);
void bios_timer_end(Machine& machine, uint64_t instructions);

}  // namespace pc
