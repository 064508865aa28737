#include "host/emulator/unicorn_bridge.h"

#include <setjmp.h>
#include <signal.h>
#include <string.h>

#include <iterator>
#include <mutex>

namespace emulator::unicorn_bridge {

namespace {

// Unicorn's register for each of the interpreter's, in the interpreter's order.
constexpr int GENERAL_REGISTERS[8] = {UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_EBX,
                                      UC_X86_REG_ESP, UC_X86_REG_EBP, UC_X86_REG_ESI, UC_X86_REG_EDI};
constexpr int SEGMENT_REGISTERS[6] = {UC_X86_REG_ES, UC_X86_REG_CS, UC_X86_REG_SS,
                                      UC_X86_REG_DS, UC_X86_REG_FS, UC_X86_REG_GS};

// The signals in which Unicorn can end: abort() from its code generator, a host
// divide, and a fault of its own.
constexpr int GUARDED_SIGNALS[] = {SIGABRT, SIGFPE, SIGSEGV, SIGBUS, SIGILL};
struct sigaction previous_actions[std::size(GUARDED_SIGNALS)];
std::once_flag installed;

// Where a guarded run on this thread comes back to; null outside one. The signals
// are synchronous, so they arrive on the thread that is inside Unicorn.
thread_local sigjmp_buf* landing = nullptr;

void on_signal(int number, siginfo_t* info, void* context) {
    if (landing != nullptr) siglongjmp(*landing, number);
    // Not raised inside Unicorn: whoever handled it before does, or it ends the
    // process as it would have without us.
    for (size_t i = 0; i < std::size(GUARDED_SIGNALS); ++i) {
        if (GUARDED_SIGNALS[i] != number) continue;
        const struct sigaction& before = previous_actions[i];
        if (before.sa_flags & SA_SIGINFO) {
            before.sa_sigaction(number, info, context);
        } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
            before.sa_handler(number);
        } else {
            sigaction(number, &before, nullptr);
            raise(number);
        }
        return;
    }
}

// Installed once for the process and left in place: installing and restoring around
// each run would race between threads that each run an engine.
void install_handlers() {
    struct sigaction ours {};
    ours.sa_sigaction = on_signal;
    ours.sa_flags = SA_SIGINFO;
    sigemptyset(&ours.sa_mask);
    for (size_t i = 0; i < std::size(GUARDED_SIGNALS); ++i) sigaction(GUARDED_SIGNALS[i], &ours, &previous_actions[i]);
}

}  // namespace

void write_state(uc_engine* uc, const Interpreter::State& state) {
    for (int i = 0; i < 8; ++i) uc_reg_write(uc, GENERAL_REGISTERS[i], &state.r[i]);
    for (int i = 0; i < 6; ++i) {
        const uint32_t v = state.s[i];
        uc_reg_write(uc, SEGMENT_REGISTERS[i], &v);
    }
    uc_reg_write(uc, UC_X86_REG_EFLAGS, &state.eflags);
    uc_reg_write(uc, UC_X86_REG_EIP, &state.eip);
}

Interpreter::State read_state(uc_engine* uc, Stopped how) {
    Interpreter::State state;
    for (int i = 0; i < 8; ++i) uc_reg_read(uc, GENERAL_REGISTERS[i], &state.r[i]);
    for (int i = 0; i < 6; ++i) {
        uint32_t v = 0;
        uc_reg_read(uc, SEGMENT_REGISTERS[i], &v);
        state.s[i] = static_cast<uint16_t>(v);
    }
    uc_reg_read(uc, UC_X86_REG_EFLAGS, &state.eflags);
    uc_reg_read(uc, UC_X86_REG_EIP, &state.eip);
    if (how == Stopped::by_count) state.eip -= static_cast<uint32_t>(state.s[CS]) * 16u;
    if (how == Stopped::by_hlt) state.eip -= 1;
    return state;
}

GuardedRun start_guarded(uc_engine* uc, uint64_t begin, size_t count) {
    std::call_once(installed, install_handlers);
    // What changes between sigsetjmp and a jump back to it is volatile, so that it
    // holds its value after the jump.
    volatile uc_err error = UC_ERR_OK;
    sigjmp_buf here;
    const int signal = sigsetjmp(here, 1);
    if (signal == 0) {
        landing = &here;
        error = uc_emu_start(uc, begin, 0, 0, count);
    }
    landing = nullptr;
    GuardedRun run;
    run.error = error;
    run.signal = signal;
    return run;
}

const char* signal_name(int signal) {
    switch (signal) {
        case SIGABRT: return "SIGABRT";
        case SIGFPE: return "SIGFPE";
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
    }
    return strsignal(signal);
}

}  // namespace emulator::unicorn_bridge
