// The one place where the interpreter's state meets Unicorn's registers, and where a
// run of Unicorn is guarded against the ways it can end the whole process. The
// emulator and both harnesses that hold the interpreter to Unicorn go through here.
//
// Unicorn 2.0.1 calls abort() on some code that its code generator cannot handle,
// and it divides on the host for a 32-bit IDIV, so that 8000000000000000h / -1 raises
// SIGFPE instead of the guest's divide error. A guarded run catches those and any
// other signal of a fault inside Unicorn (SIGSEGV, SIGBUS, SIGILL) and comes back
// with its name; the engine is then beyond use, and must not be touched again, not
// even to close it.
#pragma once

#include <unicorn/unicorn.h>

#include <cstddef>
#include <cstdint>

#include "host/emulator/interpreter.h"

namespace emulator::unicorn_bridge {

// The general and segment registers, EIP and EFLAGS into Unicorn.
void write_state(uc_engine* uc, const Interpreter::State& state);

// How the run that the state is read after came to an end. Unicorn 2.0.1 in 16-bit
// mode reports EIP in a way of its own after each.
enum class Stopped {
    by_count,   // its instruction count ran out: EIP is the linear address, CS * 16 + IP
    by_hlt,     // a HLT stopped it: EIP is past the HLT
    otherwise,  // an exception or an error: EIP as it stands
};

// Unicorn's registers as the interpreter's state, EIP the offset in CS (for by_hlt,
// the offset of the HLT).
Interpreter::State read_state(uc_engine* uc, Stopped how);

struct GuardedRun {
    uc_err error = UC_ERR_OK;
    int signal = 0;  // the signal that Unicorn ended in, 0 for none
    bool survived() const { return signal == 0; }
};

// uc_emu_start from linear `begin` for at most `count` instructions (0: no count),
// coming back whatever Unicorn does. A signal of the guarded kinds raised outside a
// guarded run goes on to whatever handled it before, or ends the process as it would
// have.
GuardedRun start_guarded(uc_engine* uc, uint64_t begin, size_t count);

// "SIGFPE" and the like.
const char* signal_name(int signal);

}  // namespace emulator::unicorn_bridge
