#include "host/emulator/emulator.h"

#include "host/emulator/interpreter.h"
#include "host/emulator/unicorn_bridge.h"

#include "host/common/temporaries.h"

#include <unicorn/unicorn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace emulator {

namespace {

constexpr uint32_t PSP_LINEAR = PSP_SEGMENT * 16u;
constexpr uint32_t MEMORY_BYTES = Interpreter::MEMORY_BYTES;
constexpr uint32_t WINDOW_A_END = WINDOW_A_LINEAR + pc::WINDOW_SIZE;
constexpr uint32_t TEXT_MEMORY_END = TEXT_MEMORY_LINEAR + pc::Console::TEXT_MEMORY_BYTES;
static_assert(WINDOW_A_LINEAR == Interpreter::WINDOW_A && WINDOW_A_END == Interpreter::WINDOW_A_END);
static_assert(TEXT_MEMORY_LINEAR == Interpreter::TEXT_MEMORY && TEXT_MEMORY_END == Interpreter::TEXT_MEMORY_END);

constexpr uint8_t IRET = 0xCF;
constexpr uint8_t AT_MODEL = 0xFC;  // F000:FFFE, the BIOS's model byte

char hex_digit(unsigned v) { return "0123456789ABCDEF"[v & 15]; }

std::string hex(unsigned value, int digits) {
    std::string s(digits, '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4) s[i] = hex_digit(value);
    return s + "h";
}

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", value);
    return text;
}

const char* const FAULT_NAMES[16] = {"divide error",
                                     "debug",
                                     "NMI",
                                     "breakpoint",
                                     "overflow",
                                     "bound range",
                                     "invalid opcode",
                                     "no coprocessor",
                                     "double fault",
                                     "coprocessor overrun",
                                     "invalid TSS",
                                     "segment not present",
                                     "stack fault",
                                     "general protection",
                                     "page fault",
                                     "reserved"};

}  // namespace

const char* ending_name(Ending ending) {
    switch (ending) {
        case Ending::program_end: return "program end";
        case Ending::instruction_budget: return "instruction budget";
        case Ending::time_budget: return "time budget";
        case Ending::paused: return "paused";
        case Ending::unknown_service: return "unknown service";
        case Ending::processor_fault: return "processor fault";
        case Ending::halted: return "halted";
        case Ending::stopped: return "stopped";
    }
    return "?";
}

// Unicorn, for the instructions that the interpreter leaves to it: one engine a
// thread, kept from one emulator to the next, since opening one costs a fifth of a
// second and a gigabyte of touched memory. Its hooks reach whichever emulator has its
// memory mapped in it now.
struct SpareUnicorn {
    uc_engine* uc = nullptr;
    uc_context* fresh = nullptr;  // the processor as it was when opened
    Emulator::Impl* owner = nullptr;
    ~SpareUnicorn() {
        if (fresh != nullptr) uc_context_free(fresh);
        if (uc != nullptr) uc_close(uc);
    }
};

thread_local SpareUnicorn spare_unicorn;

struct Emulator::Impl : Host {
    Emulator* owner = nullptr;
    std::unique_ptr<Interpreter> cpu;
    // Unicorn runs, one at a time, the few instructions that the interpreter leaves to
    // it, over the interpreter's own memory; it is taken at the first of them.
    uc_engine* uc = nullptr;
    SpareUnicorn* spare = nullptr;  // where `uc` came from
    bool broken = false;            // Unicorn aborted inside a step: the engine must not be touched
    Options options;
    pc::CappedList<uint64_t> counted_store_instructions;
    uint32_t stop_after_counted = 0;
    double seconds_used = 0;
    uint32_t scramble_state = 0x1234567u;

    bool stopped = false;
    Ending ending = Ending::program_end;
    std::string message;
    uint8_t exit_code = 0;

    pc::Machine& machine() { return owner->machine(); }

    void stop(Ending why, std::string text) {
        if (stopped) return;
        stopped = true;
        ending = why;
        message = std::move(text);
    }

    uint32_t garbage() {
        scramble_state = scramble_state * 1103515245u + 12345u;
        return scramble_state ^ (scramble_state >> 15);
    }

    // An IP past FFFFh is shown whole: that is where a fault of the segment's limit is.
    std::string at(uint32_t eip) const { return hex(cpu->cs(), 4) + ":" + hex(eip, eip > 0xFFFF ? 8 : 4); }
    std::string here() const { return at(cpu->instruction_eip()); }

    // What a service may change, it changes: every general register but the ones that
    // carry its results (their 16 bits), 32-bit halves included, gets a value of no use
    // to the caller.
    void scramble_after_service(uint8_t results) {
        if (!options.scramble_registers) return;
        Interpreter& c = *cpu;
        const auto scramble = [&](int reg, bool result) {
            c.set_reg32(reg, result ? (c.reg32(reg) & 0xFFFF) | (garbage() << 16) : garbage());
        };
        scramble(EAX, true);
        scramble(EBX, results & pc::RESULT_BX);
        scramble(ECX, results & pc::RESULT_CX);
        scramble(EDX, results & pc::RESULT_DX);
        scramble(ESI, false);
        scramble(EDI, false);
        scramble(EBP, false);
    }

    // ---- Host ----
    Serviced interrupt(uint8_t number) override;
    bool bios_stub(uint32_t index) override;
    bool clock_event() override;
    bool port_in(uint16_t port, unsigned bytes, uint32_t& value) override {
        value = 0;
        for (unsigned i = 0; i < bytes; ++i) {
            uint8_t byte = 0;
            const uint16_t at = static_cast<uint16_t>(port + i);
            if (!machine().port_in(at, cpu->instructions(), byte)) {
                stop(Ending::unknown_service, "IN from port " + hex(at, 4) + " is not modelled (at " + here() + ")");
                return false;
            }
            value |= static_cast<uint32_t>(byte) << (8 * i);
        }
        return true;
    }
    bool port_out(uint16_t port, unsigned bytes, uint32_t value) override {
        for (unsigned i = 0; i < bytes; ++i) {
            const uint16_t at = static_cast<uint16_t>(port + i);
            if (!machine().port_out(at, static_cast<uint8_t>(value >> (8 * i)), cpu->instructions())) {
                stop(Ending::unknown_service, "OUT to port " + hex(at, 4) + " is not modelled (at " + here() + ")");
                return false;
            }
            // A write to the PIC or the timer changes when the next interrupt comes.
            if (at <= pc::PIC_DATA_PORT || (at >= pc::PIT_COUNTER_PORT && at <= pc::PIT_CONTROL_PORT)) reschedule();
        }
        return true;
    }

    // The registers as the services take them.
    pc::Registers registers() const;
    // A service of the table, for INT n or for the stub of vector n: false when it
    // ends the run. `waits` is set for a call that waits for its event (then nothing
    // is changed); otherwise its results are in the registers, but for the FLAGS bits
    // it sets, which `flags` gets (the caller puts them where its return leaves them).
    struct ServedFlags {
        uint16_t mask = 0, bits = 0;
    };
    bool serve(uint8_t number, bool& waits, ServedFlags& flags);
    bool user_tick_hooked() const {
        return cpu->vector(pc::USER_TICK_INTERRUPT) != Interpreter::bios_vector(pc::USER_TICK_INTERRUPT);
    }
    // Asks the interpreter for a look at the next interrupt, or at the end of a wait.
    void reschedule();

    uint64_t wake_at = pc::NEVER;  // a service that waits (INT 16h AH = 00h): when to try again

    bool start_unicorn();
    void release_unicorn();
    void step_in_unicorn();
};

namespace {

// The guest's memory as the services see it.
class InterpreterMemory : public pc::GuestMemory {
public:
    explicit InterpreterMemory(Interpreter& cpu) : cpu_(cpu) {}
    void read(uint32_t linear, uint8_t* bytes, size_t size) const override {
        for (size_t i = 0; i < size; ++i) bytes[i] = cpu_.peek(linear + static_cast<uint32_t>(i));
    }
    void write(uint32_t linear, const uint8_t* bytes, size_t size) override {
        for (size_t i = 0; i < size; ++i) cpu_.poke(linear + static_cast<uint32_t>(i), bytes[i]);
    }

private:
    Interpreter& cpu_;
};

// ---- Unicorn's hooks, for the instructions it runs ----

void note_counted_stores(Emulator::Impl& impl, uint32_t before) {
    const uint32_t now = impl.machine().counted_stores();
    for (uint32_t i = before; i < now; ++i) impl.counted_store_instructions.push_back(impl.cpu->instructions() + 1);
}

uint64_t on_window_read(uc_engine*, uint64_t offset, unsigned size, void* data) {
    auto* impl = static_cast<SpareUnicorn*>(data)->owner;
    uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i) {
        value |= static_cast<uint64_t>(impl->machine().window_load(static_cast<uint16_t>(offset + i))) << (8 * i);
    }
    return value;
}

void on_window_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* data) {
    auto* impl = static_cast<SpareUnicorn*>(data)->owner;
    const uint32_t before = impl->machine().counted_stores();
    for (unsigned i = 0; i < size; ++i) {
        impl->machine().video().window_store(static_cast<uint16_t>(offset + i), static_cast<uint8_t>(value >> (8 * i)));
    }
    note_counted_stores(*impl, before);
}

uint64_t on_text_read(uc_engine*, uint64_t offset, unsigned size, void* data) {
    const pc::Console& console = static_cast<SpareUnicorn*>(data)->owner->machine().console();
    uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i) value |= static_cast<uint64_t>(console.load_text_memory(offset + i)) << (8 * i);
    return value;
}

void on_text_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* data) {
    pc::Console& console = static_cast<SpareUnicorn*>(data)->owner->machine().console();
    for (unsigned i = 0; i < size; ++i) console.store_text_memory(offset + i, static_cast<uint8_t>(value >> (8 * i)));
}

// The interpreter runs every INT n itself, so an interrupt that Unicorn raises is the
// processor's own: a fault.
void on_interrupt(uc_engine* uc, uint32_t number, void* data) {
    auto* impl = static_cast<SpareUnicorn*>(data)->owner;
    const std::string name = number < 16 ? FAULT_NAMES[number] : "interrupt " + hex(number, 2);
    impl->stop(Ending::processor_fault, "processor fault: " + name + " at " + impl->here());
    uc_emu_stop(uc);
}

uint32_t on_in(uc_engine* uc, uint32_t port, int size, void* data) {
    auto* impl = static_cast<SpareUnicorn*>(data)->owner;
    uint32_t value = 0xFF;
    if (!impl->port_in(static_cast<uint16_t>(port), static_cast<unsigned>(size), value)) uc_emu_stop(uc);
    return value;
}

void on_out(uc_engine* uc, uint32_t port, int size, uint32_t value, void* data) {
    auto* impl = static_cast<SpareUnicorn*>(data)->owner;
    if (!impl->port_out(static_cast<uint16_t>(port), static_cast<unsigned>(size), value)) uc_emu_stop(uc);
}

}  // namespace

pc::Registers Emulator::Impl::registers() const {
    pc::Registers r;
    r.ax = cpu->reg16(EAX);
    r.bx = cpu->reg16(EBX);
    r.cx = cpu->reg16(ECX);
    r.dx = cpu->reg16(EDX);
    r.si = cpu->reg16(ESI);
    r.di = cpu->reg16(EDI);
    r.bp = cpu->reg16(EBP);
    r.ds = cpu->segment(DS);
    r.es = cpu->segment(ES);
    return r;
}

bool Emulator::Impl::serve(uint8_t number, bool& waits, ServedFlags& flags) {
    waits = false;
    pc::Registers r = registers();
    InterpreterMemory memory(*cpu);
    const pc::ServiceResult result = pc::call_service(machine(), number, r, memory, cpu->instructions());
    switch (result.end) {
        case pc::ServiceResult::End::unknown:
            stop(Ending::unknown_service, result.message + " (at " + here() + ")");
            return false;
        case pc::ServiceResult::End::program_end:
            exit_code = result.exit_code;
            stop(Ending::program_end, result.message);
            return false;
        case pc::ServiceResult::End::halt: stop(Ending::halted, result.message + " (at " + here() + ")"); return false;
        case pc::ServiceResult::End::wait:
            waits = true;
            wake_at = result.wait_until;
            reschedule();
            return true;
        case pc::ServiceResult::End::returned: break;
    }
    cpu->set_reg16(EAX, r.ax);
    if (result.results & pc::RESULT_BX) cpu->set_reg16(EBX, r.bx);
    if (result.results & pc::RESULT_CX) cpu->set_reg16(ECX, r.cx);
    if (result.results & pc::RESULT_DX) cpu->set_reg16(EDX, r.dx);
    if (result.results & pc::RESULT_ES) cpu->set_segment(ES, r.es);
    flags = {result.flags_mask, result.flags};
    scramble_after_service(result.results);
    return true;
}

Host::Serviced Emulator::Impl::interrupt(uint8_t number) {
    switch (number) {
        case pc::PROGRAM_END_INTERRUPT:
            exit_code = 0;
            stop(Ending::program_end, "INT 20h");
            return Serviced::stop;
        case pc::TIMER_INTERRUPT: {
            // The BIOS's handler calls the program's INT 1Ch: that takes the table.
            if (user_tick_hooked()) return Serviced::through_vector;
            InterpreterMemory memory(*cpu);
            pc::bios_timer_tick(machine(), memory);
            pc::bios_timer_end(machine(), cpu->instructions());
            reschedule();
            return Serviced::done;
        }
        case pc::USER_TICK_INTERRUPT: return Serviced::done;  // the BIOS's own is an IRET
        default: {
            bool waits = false;
            ServedFlags flags;
            if (!serve(number, waits, flags)) return Serviced::stop;
            cpu->set_flag_bits(flags.mask, flags.bits);
            return waits ? Serviced::wait : Serviced::done;
        }
    }
}

bool Emulator::Impl::bios_stub(uint32_t index) {
    InterpreterMemory memory(*cpu);
    if (index == Interpreter::AFTER_USER_TICK) {
        // Back from the program's INT 1Ch in the BIOS's timer handler: its end.
        pc::bios_timer_end(machine(), cpu->instructions());
        cpu->return_from_interrupt();
        reschedule();
        return true;
    }
    const uint8_t number = static_cast<uint8_t>(index);
    switch (number) {
        case pc::PROGRAM_END_INTERRUPT:
            exit_code = 0;
            stop(Ending::program_end, "INT 20h");
            return false;
        case pc::TIMER_INTERRUPT:
            pc::bios_timer_tick(machine(), memory);
            if (user_tick_hooked()) {
                // INT 1Ch, which returns to the rest of the handler.
                cpu->set_code_address(Interpreter::BIOS_SEGMENT,
                                      Interpreter::BIOS_STUB_OFFSET + Interpreter::AFTER_USER_TICK);
                cpu->call_interrupt(pc::USER_TICK_INTERRUPT);
            } else {
                pc::bios_timer_end(machine(), cpu->instructions());
                cpu->return_from_interrupt();
            }
            reschedule();
            return true;
        case pc::USER_TICK_INTERRUPT: cpu->return_from_interrupt(); return true;
        default: {
            // The service sees the registers as the caller left them; the return then
            // takes IP, CS and FLAGS off the stack, and the flags the service sets go
            // on top, as a BIOS that returns with RETF 2 leaves them.
            bool waits = false;
            ServedFlags flags;
            if (!serve(number, waits, flags)) return false;
            if (waits) {
                cpu->wait_for_event();  // the stub runs again when it wakes
                return true;
            }
            cpu->return_from_interrupt();
            cpu->set_flag_bits(flags.mask, flags.bits);
            return true;
        }
    }
}

bool Emulator::Impl::clock_event() {
    const uint64_t now = cpu->instructions();
    if (wake_at != pc::NEVER && now >= wake_at) {
        wake_at = pc::NEVER;
        cpu->wake();
    }
    if (cpu->interrupts_enabled()) {
        const int vector = machine().acknowledge_interrupt(now);
        if (vector >= 0) {
            const uint8_t n = static_cast<uint8_t>(vector);
            const bool bios = cpu->vector(n) == Interpreter::bios_vector(n);
            if (bios && n == pc::TIMER_INTERRUPT && !user_tick_hooked()) {
                // The BIOS's handler alone: a tick counted, at no cost to the program.
                InterpreterMemory memory(*cpu);
                pc::bios_timer_tick(machine(), memory);
                pc::bios_timer_end(machine(), now);
                cpu->wake();
            } else {
                cpu->call_interrupt(n);
                if (!bios) cpu->time_interrupt_handler();
            }
            machine().record_interrupt({now, n, !bios});
        }
    }
    reschedule();
    return !stopped;
}

void Emulator::Impl::reschedule() {
    const uint64_t now = cpu->instructions();
    const uint64_t interrupt = cpu->interrupts_enabled() ? machine().next_interrupt(now) : pc::NEVER;
    cpu->schedule_event(std::min(interrupt, wake_at));
}

bool Emulator::Impl::start_unicorn() {
    if (uc != nullptr) return true;
    SpareUnicorn& engine = spare_unicorn;
    if (engine.uc == nullptr) {
        uc_engine* opened = nullptr;
        if (uc_open(UC_ARCH_X86, UC_MODE_16, &opened) != UC_ERR_OK) return false;
        uc_hook hook;
        uc_hook_add(opened, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(on_interrupt), &engine, 1, 0);
        uc_hook_add(opened, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(on_in), &engine, 1, 0, UC_X86_INS_IN);
        uc_hook_add(opened, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(on_out), &engine, 1, 0, UC_X86_INS_OUT);
        if (uc_context_alloc(opened, &engine.fresh) != UC_ERR_OK ||
            uc_context_save(opened, engine.fresh) != UC_ERR_OK) {
            uc_close(opened);
            engine.fresh = nullptr;
            return false;
        }
        engine.uc = opened;
    }
    if (engine.owner != nullptr) engine.owner->release_unicorn();
    // What the last program left in the processor beyond what we hand over (the
    // coprocessor, control registers, descriptor tables) is not the next one's.
    uc_context_restore(engine.uc, engine.fresh);
    uint8_t* ram = cpu->ram();
    uc_engine* e = engine.uc;
    if (uc_mem_map_ptr(e, 0, WINDOW_A_LINEAR, UC_PROT_ALL, ram) != UC_ERR_OK ||
        uc_mmio_map(e, WINDOW_A_LINEAR, pc::WINDOW_SIZE, on_window_read, &engine, on_window_write, &engine) !=
            UC_ERR_OK ||
        uc_mem_map_ptr(e, WINDOW_A_END, TEXT_MEMORY_LINEAR - WINDOW_A_END, UC_PROT_ALL, ram + WINDOW_A_END) !=
            UC_ERR_OK ||
        uc_mmio_map(e, TEXT_MEMORY_LINEAR, pc::Console::TEXT_MEMORY_BYTES, on_text_read, &engine, on_text_write,
                    &engine) != UC_ERR_OK ||
        uc_mem_map_ptr(e, TEXT_MEMORY_END, MEMORY_BYTES - TEXT_MEMORY_END, UC_PROT_ALL, ram + TEXT_MEMORY_END) !=
            UC_ERR_OK) {
        // Whatever is mapped goes, and the engine with it.
        uc_context_free(engine.fresh);
        uc_close(e);
        engine.uc = nullptr;
        engine.fresh = nullptr;
        return false;
    }
    engine.owner = this;
    spare = &engine;
    uc = e;
    return true;
}

// Gives the engine back without our memory in it, which goes when we do.
void Emulator::Impl::release_unicorn() {
    if (uc == nullptr) return;
    if (broken) {
        // The engine is in no state to be used or even closed again: we leave it be.
        spare->uc = nullptr;
        uc_context_free(spare->fresh);  // memory of our own, not the engine's
        spare->fresh = nullptr;
    } else {
        uc_mem_unmap(uc, 0, MEMORY_BYTES);
    }
    spare->owner = nullptr;
    uc = nullptr;
    spare = nullptr;
}

// One instruction that the interpreter does not run, run by Unicorn on the same state
// and memory.
void Emulator::Impl::step_in_unicorn() {
    const std::string place = here();
    if (broken || !start_unicorn()) {
        stop(Ending::processor_fault, "cannot start the processor emulator for the instruction at " + place);
        return;
    }
    const Interpreter::State before = cpu->state();
    unicorn_bridge::write_state(uc, before);
    // The interpreter, or the emulator that had the engine before, may have changed
    // the code that Unicorn translated there: its translations of those bytes go.
    const uint32_t stores_before = machine().counted_stores();
    const uint64_t begin = before.s[CS] * 16u + before.eip;
    uc_ctl_remove_cache(uc, begin, begin + 16);
    const unicorn_bridge::GuardedRun ran = unicorn_bridge::start_guarded(uc, begin, 1);
    if (!ran.survived()) {
        broken = true;
        release_unicorn();
        if (ran.signal == SIGFPE) {
            // Unicorn divides on the host for IDIV, and a quotient that overflows
            // there too (8000000000000000h by -1) raises the host's SIGFPE instead
            // of the guest's #DE. The instruction has changed nothing, as a #DE
            // leaves it.
            stop(Ending::processor_fault, "processor fault: divide error at " + place);
        } else {
            stop(Ending::processor_fault, "the processor emulator could not run the code at " + place +
                                              " (Unicorn gave up on an instruction it cannot handle, with " +
                                              unicorn_bridge::signal_name(ran.signal) + ")");
        }
        return;
    }
    if (ran.error != UC_ERR_OK) {
        // Unicorn's words for its errors end in the name of its constant, "(UC_ERR_...)",
        // which means nothing to whoever reads the message: only the words stay.
        std::string what = uc_strerror(ran.error);
        what = what.substr(0, what.find(" (UC_ERR"));
        stop(Ending::processor_fault, "processor fault: " + what + " at " + place);
        return;
    }
    if (stopped) return;
    const Interpreter::State after = unicorn_bridge::read_state(uc, unicorn_bridge::Stopped::by_count);
    cpu->set_state(after);
    cpu->add_instructions(1);
    if (stop_after_counted && stores_before < stop_after_counted && machine().counted_stores() >= stop_after_counted) {
        stop(Ending::paused, "stopped after " + std::to_string(machine().counted_stores()) + " counted stores");
    }
}

Emulator::Emulator(pc::Machine& machine) : machine_(machine), impl_(std::make_unique<Impl>()) { impl_->owner = this; }

Emulator::~Emulator() { impl_->release_unicorn(); }

bool Emulator::load(const std::vector<uint8_t>& image, const Options& options, std::string& error) {
    if (image.empty()) {
        error = "the program is empty";
        return false;
    }
    if (image.size() > MAX_COM_BYTES) {
        error = "the program is " + std::to_string(image.size()) + " bytes, more than the " +
                std::to_string(MAX_COM_BYTES) + " that a .COM may have";
        return false;
    }
    if (impl_->cpu) {
        error = "a program is loaded already";
        return false;
    }
    Impl& m = *impl_;
    m.options = options;
    m.cpu = std::make_unique<Interpreter>(machine_.video(), machine_.console());
    Interpreter& cpu = *m.cpu;
    machine_.clock().set_mips(options.mips);

    // The interrupt table holds the BIOS's vectors, each to a stub of its own; a stub
    // holds an IRET, which is what a program that reads the BIOS's code finds there
    // (the interpreter runs the BIOS's service instead). The BIOS data area, and the
    // model byte of an AT.
    uint8_t* ram = cpu.ram();
    for (uint32_t n = 0; n < 256; ++n) {
        const uint32_t vector = Interpreter::bios_vector(n);
        std::memcpy(ram + 4 * n, &vector, 4);
    }
    std::fill(ram + Interpreter::BIOS_STUBS, ram + Interpreter::BIOS_STUBS + Interpreter::BIOS_STUB_COUNT, IRET);
    ram[Interpreter::BIOS_SEGMENT * 16u + 0xFFFE] = AT_MODEL;
    InterpreterMemory bios_memory(cpu);
    machine_.lay_down_bios_data(bios_memory);

    // The whole segment holds garbage first, as memory that DOS hands over does.
    uint8_t* segment = cpu.ram() + PSP_LINEAR;
    for (uint32_t i = 0; i < 0x10000; ++i) segment[i] = static_cast<uint8_t>((i * 2246822519u) >> 11);
    auto psp = pc::build_psp(options.tail, options.psp_filler);
    std::copy(psp.begin(), psp.end(), segment);
    std::copy(image.begin(), image.end(), segment + 0x100);
    segment[0xFFFE] = segment[0xFFFF] = 0;  // the word that a RET to offset 0 takes

    Interpreter::State st;
    st.s[CS] = st.s[DS] = st.s[ES] = st.s[SS] = PSP_SEGMENT;
    // Nothing promises a program more than the 16-bit registers; the upper halves and
    // FS and GS hold whatever the last program left there.
    st.r[ESP] = 0x5A5A0000u | 0xFFFE;
    st.r[EAX] = 0x12340000u;
    st.r[EBX] = 0x56780000u;
    st.r[ECX] = 0x9ABC00FFu;
    st.r[EDX] = 0xDEF00000u | PSP_SEGMENT;
    st.r[ESI] = 0x11110100u;
    st.r[EDI] = 0x2222FFFEu;
    st.r[EBP] = 0x3333091Cu;
    st.s[FS] = 0x4321;
    st.s[GS] = 0x8765;
    st.eip = 0x100;
    st.eflags = 0x0202;
    cpu.set_state(st);
    cpu.watch_counted_stores(&m.counted_store_instructions, 0);
    return true;
}

uint64_t Emulator::instructions() const {
    return impl_->cpu && impl_->options.count_instructions ? impl_->cpu->instructions() : 0;
}

uint64_t Emulator::waited_instructions() const {
    return impl_->cpu && impl_->options.count_instructions ? impl_->cpu->waited_instructions() : 0;
}

uint64_t Emulator::handler_instructions() const {
    return impl_->cpu && impl_->options.count_instructions ? impl_->cpu->handler_instructions() : 0;
}

uint64_t Emulator::handlers_timed() const { return impl_->cpu ? impl_->cpu->handlers_timed() : 0; }

const std::vector<uint64_t>& Emulator::counted_store_instructions() const {
    return impl_->counted_store_instructions.kept();
}

void Emulator::stop_after_counted_stores(uint32_t count) {
    impl_->stop_after_counted = count;
    if (impl_->cpu) impl_->cpu->watch_counted_stores(&impl_->counted_store_instructions, count);
}

Result Emulator::run(uint64_t pause_at) {
    Impl& m = *impl_;
    Result result;
    if (!m.cpu) {
        result.ending = Ending::processor_fault;
        result.message = "no program loaded";
        return result;
    }
    if (pause_at && !m.options.count_instructions) {
        result.ending = Ending::processor_fault;
        result.message = "pausing at an instruction count needs a counted run";
        return result;
    }
    Interpreter& cpu = *m.cpu;
    cpu.watch_counted_stores(&m.counted_store_instructions, m.stop_after_counted);
    m.stopped = false;
    uint64_t limit = UINT64_MAX;
    const uint64_t budget = m.options.instruction_budget;
    if (budget) limit = budget;
    if (pause_at) limit = std::min(limit, pause_at);

    // The interpreter looks at one flag every 65,536 instructions. Without a time
    // budget that is the tool's stop flag itself; with one, a thread of our own raises
    // it when the budget runs out or the stop flag is raised, looking at the stop flag
    // ten times a second.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::atomic<bool> timed_out{false};
    std::thread watchdog;
    if (m.options.time_budget_seconds > 0) {
        timed_out = brimshow::stop_flag().load();  // a stop that came before the run
        const double left = std::max(m.options.time_budget_seconds - m.seconds_used, 0.000001);
        watchdog = std::thread([&, left] {
            using Clock = std::chrono::steady_clock;
            const Clock::time_point end =
                Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(left));
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                const Clock::time_point slice = std::min(end, Clock::now() + std::chrono::milliseconds(100));
                if (finished.wait_until(lock, slice, [&] { return done; })) return;
                if (brimshow::stop_flag().load() || Clock::now() >= end) {
                    timed_out = true;
                    return;
                }
            }
        });
    }
    cpu.set_time_flag(watchdog.joinable() ? &timed_out : &brimshow::stop_flag());
    const auto started = std::chrono::steady_clock::now();
    while (!m.stopped) {
        const Interpreter::Stop why = cpu.run(m, limit);
        switch (why) {
            case Interpreter::Stop::none:
            case Interpreter::Stop::rep_cut_short:
            case Interpreter::Stop::host: break;  // the host has said why
            case Interpreter::Stop::limit:
                if (budget && cpu.instructions() >= budget) {
                    m.stop(Ending::instruction_budget, "instruction budget of " + std::to_string(budget) + " ran out");
                } else {
                    m.stop(Ending::paused, "paused at instruction " + std::to_string(cpu.instructions()));
                }
                break;
            case Interpreter::Stop::counted_store:
                m.stop(Ending::paused,
                       "stopped after " + std::to_string(machine_.counted_stores()) + " counted stores");
                break;
            case Interpreter::Stop::halt:
                m.stop(Ending::halted, "HLT at " + m.here() +
                                           (cpu.interrupts_enabled()
                                                ? ", and no interrupt will come (IRQ 0 masked, stopped or in service)"
                                                : ", with interrupts off (IF clear): nothing wakes the processor"));
                break;
            case Interpreter::Stop::divide_error:
                m.stop(Ending::processor_fault, "processor fault: divide error at " + m.here());
                break;
            case Interpreter::Stop::invalid:
                m.stop(Ending::processor_fault, "processor fault: Invalid instruction at " + m.here());
                break;
            case Interpreter::Stop::beyond_memory:
                m.stop(Ending::processor_fault, "processor fault: an access to linear address " +
                                                    hex(cpu.beyond_linear(), 8) + ", past the first megabyte, at " +
                                                    m.here());
                break;
            case Interpreter::Stop::segment_limit: {
                // Real mode keeps the 64 KB limit of every segment: code or an operand past
                // it is a #GP, or a #SS for the stack segment.
                static const char* const NAMES[6] = {"ES", "CS", "SS", "DS", "FS", "GS"};
                const Interpreter::SegmentFault fault = cpu.segment_fault();
                m.stop(Ending::processor_fault,
                       std::string("processor fault: ") + (fault.segment == SS ? "stack fault" : "general protection") +
                           ", offset " + hex(fault.offset, 8) + " is past the 64 KB limit of " + NAMES[fault.segment] +
                           ", at " + m.here());
                break;
            }
            case Interpreter::Stop::linear_zero:
                m.stop(Ending::processor_fault, "a jump or call to linear address 0 (0000:0000), the interrupt table");
                break;
            case Interpreter::Stop::time:
                if (brimshow::stop_flag().load()) {
                    m.stop(Ending::stopped, "stopped at " + m.at(cpu.eip()) + " by a signal");
                } else {
                    m.stop(Ending::time_budget,
                           "time budget of " + seconds(m.options.time_budget_seconds) + " ran out");
                }
                break;
            case Interpreter::Stop::unimplemented:
                m.step_in_unicorn();
                // What Unicorn ran may have set IF.
                if (!m.stopped) m.reschedule();
                break;
        }
    }
    cpu.set_time_flag(nullptr);
    m.seconds_used += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (watchdog.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        finished.notify_one();
        watchdog.join();
    }
    result.ending = m.ending;
    result.message = m.message;
    result.instructions = instructions();
    result.exit_code = m.exit_code;
    result.cs = cpu.cs();
    result.ip = static_cast<uint16_t>(cpu.eip());
    return result;
}

std::vector<uint8_t> Emulator::read_memory(uint32_t linear, uint32_t size) const {
    std::vector<uint8_t> bytes(size);
    if (impl_->cpu) {
        for (uint32_t i = 0; i < size; ++i) bytes[i] = impl_->cpu->peek(linear + i);
    }
    return bytes;
}

}  // namespace emulator
