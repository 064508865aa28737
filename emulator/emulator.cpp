#include "emulator/emulator.h"

#include <capstone/capstone.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace emulator {

namespace {

constexpr uint32_t PSP_LINEAR = PSP_SEGMENT * 16u;
constexpr uint32_t MEMORY_BYTES = 0x100000;
constexpr uint32_t WINDOW_A_END = WINDOW_A_LINEAR + pc::WINDOW_SIZE;
constexpr uint32_t TEXT_MEMORY_END = TEXT_MEMORY_LINEAR + pc::Console::TEXT_MEMORY_BYTES;

// The instructions of a translated block, and the offset of its last one from its
// start; count 0 means not seen yet. A block that is one REP string instruction alone
// is marked, since Unicorn runs each of its repetitions as the same block again.
struct BlockCost {
    uint32_t count = 0;
    uint16_t last_offset = 0;
    bool lone_rep = false;
};

char hex_digit(unsigned v) { return "0123456789ABCDEF"[v & 15]; }

std::string hex(unsigned value, int digits) {
    std::string s(digits, '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4) s[i] = hex_digit(value);
    return s + "h";
}

// A string instruction with a REP prefix: Unicorn runs every repetition as a block of
// its own, which we count as one instruction, as the processor's manual does.
bool is_rep_string(const uint8_t* code, size_t size) {
    bool rep = false;
    for (size_t i = 0; i < size; ++i) {
        uint8_t b = code[i];
        if (b == 0xF2 || b == 0xF3) { rep = true; continue; }
        if (b == 0x66 || b == 0x67 || b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0x64 || b == 0x65) continue;
        return rep && ((b >= 0xA4 && b <= 0xA7) || (b >= 0xAA && b <= 0xAF) || (b >= 0x6C && b <= 0x6F));
    }
    return false;
}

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
    }
    return "?";
}

struct Emulator::Impl {
    Emulator* owner = nullptr;
    uc_engine* uc = nullptr;
    csh capstone = 0;
    Options options;
    // What each translated block costs, by the linear address it starts at: looked up
    // at every block of a counted run, so a table rather than a hash map.
    std::vector<BlockCost> blocks;
    uint64_t previous_last_instruction = UINT64_MAX;
    uint64_t pause_at = 0;
    uint64_t instructions = 0;
    uint32_t stop_after_counted = 0;
    bool stop_at_next_block = false;
    std::vector<uint64_t> counted_store_instructions;
    double seconds_used = 0;
    uint32_t scramble_state = 0x1234567u;

    // IN and OUT hooks see IP where their block began: which of the block's port
    // instructions is in hand follows from how many came since it began.
    uint64_t port_block = UINT64_MAX;
    uint32_t port_calls = 0;

    bool stop_requested = false;
    bool broken = false;  // Unicorn aborted inside a run: the engine must not be touched
    Ending ending = Ending::program_end;
    std::string message;
    uint8_t exit_code = 0;

    void stop(Ending why, std::string text) {
        if (stop_requested) return;
        stop_requested = true;
        ending = why;
        message = std::move(text);
        uc_emu_stop(uc);
    }

    uint16_t reg16(int id) const {
        uint16_t v = 0;
        uc_reg_read(uc, id, &v);
        return v;
    }
    void set16(int id, uint16_t v) { uc_reg_write(uc, id, &v); }
    uint32_t reg32(int id) const {
        uint32_t v = 0;
        uc_reg_read(uc, id, &v);
        return v;
    }
    void set32(int id, uint32_t v) { uc_reg_write(uc, id, &v); }

    uint32_t garbage() {
        scramble_state = scramble_state * 1103515245u + 12345u;
        return scramble_state ^ (scramble_state >> 15);
    }

    // Where the instruction in hand stands: an INT has moved IP past its two bytes
    // when we hear of it, an IN or OUT has not.
    std::string where(uint16_t behind = 0) const {
        uint16_t cs = reg16(UC_X86_REG_CS);
        uint16_t ip = reg16(UC_X86_REG_IP);
        return hex(cs, 4) + ":" + hex(static_cast<uint16_t>(ip - behind), 4);
    }

    // What a service may change, it changes: every general register but the ones that
    // carry its results, 32-bit halves included, gets a value of no use to the caller.
    void scramble_after_service(bool keep_dx) {
        if (!options.scramble_registers) return;
        uint32_t eax = reg32(UC_X86_REG_EAX);
        set32(UC_X86_REG_EAX, (eax & 0xFFFF) | (garbage() << 16));
        set32(UC_X86_REG_EBX, garbage());
        set32(UC_X86_REG_ECX, garbage());
        if (keep_dx) {
            set32(UC_X86_REG_EDX, (reg32(UC_X86_REG_EDX) & 0xFFFF) | (garbage() << 16));
        } else {
            set32(UC_X86_REG_EDX, garbage());
        }
        set32(UC_X86_REG_ESI, garbage());
        set32(UC_X86_REG_EDI, garbage());
        set32(UC_X86_REG_EBP, garbage());
    }

    BlockCost cost_of_block(uint64_t address, uint32_t size);

    void count_block(uint64_t address, const BlockCost& cost) {
        // A further repetition of a REP string instruction is counted already.
        const bool repeated = cost.lone_rep && previous_last_instruction == address;
        previous_last_instruction = address + cost.last_offset;
        if (!repeated) instructions += cost.count;
        if (instructions >= next_limit) meet_limit();
    }
    __attribute__((noinline)) void block_slowly(uint64_t address, uint32_t size);
    __attribute__((noinline)) void meet_limit();
    // The smaller of the instruction budget and the pause (UINT64_MAX: neither).
    uint64_t next_limit = UINT64_MAX;

    pc::Registers read_registers() const {
        pc::Registers r;
        r.ax = reg16(UC_X86_REG_AX);
        r.bx = reg16(UC_X86_REG_BX);
        r.cx = reg16(UC_X86_REG_CX);
        r.dx = reg16(UC_X86_REG_DX);
        r.si = reg16(UC_X86_REG_SI);
        r.di = reg16(UC_X86_REG_DI);
        r.bp = reg16(UC_X86_REG_BP);
        r.ds = reg16(UC_X86_REG_DS);
        r.es = reg16(UC_X86_REG_ES);
        return r;
    }

    void call_service(uint8_t interrupt);

    // The n-th IN or OUT instruction of the block that begins at CS:IP, counted from 0.
    uint16_t port_instruction_ip(uint16_t block_ip, uint32_t n) const;
    // Where the IN or OUT in hand stands, for a message; kept cheap for port 60h, whose
    // reads come once per text position.
    std::string port_instruction_place() {
        const uint16_t cs = reg16(UC_X86_REG_CS), ip = reg16(UC_X86_REG_IP);
        const uint64_t block = cs * 16u + ip;
        port_calls = block == port_block ? port_calls + 1 : 0;
        port_block = block;
        return hex(cs, 4) + ":" + hex(port_instruction_ip(ip, port_calls), 4);
    }

    // A software INT n stands at CS:IP - 2 as CD n when we hear of it; a fault leaves IP
    // at the faulting instruction.
    bool software_interrupt(uint8_t number) const {
        uint8_t bytes[2] = {0, 0};
        const uint32_t at = reg16(UC_X86_REG_CS) * 16u + static_cast<uint16_t>(reg16(UC_X86_REG_IP) - 2);
        if (uc_mem_read(uc, at, bytes, 2) != UC_ERR_OK || bytes[0] != 0xCD || bytes[1] != number) return false;
        // A fault at an instruction right behind the bytes CD n: the instruction at IP
        // is the one that raises this fault.
        return !faults_here(number);
    }
    bool faults_here(uint8_t number) const;
};

namespace {

// The counted run's hook at the start of every block, kept small: what is rare goes
// to Impl::block_slowly.
void on_block(uc_engine*, uint64_t address, uint32_t size, void* data) {
    auto* impl = static_cast<Emulator::Impl*>(data);
    if (address >= impl->blocks.size() || impl->blocks[address].count == 0 || impl->stop_at_next_block) {
        impl->block_slowly(address, size);
        return;
    }
    impl->count_block(address, impl->blocks[address]);
}

// Window A is not guest memory but an I/O region whose reads and writes come here and
// go straight to the model's video memory. Debian's Unicorn (2.0.1) sends every store
// into guest RAM through its check for self-modifying code, which costs more than this
// callback does, and a region of our own needs no copying when the window moves.
uint64_t on_window_read(uc_engine*, uint64_t offset, unsigned size, void* data) {
    auto* impl = static_cast<Emulator::Impl*>(data);
    const pc::Machine& machine = impl->owner->machine();
    uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i) {
        value |= static_cast<uint64_t>(machine.window_load(static_cast<uint16_t>(offset + i))) << (8 * i);
    }
    return value;
}

void on_window_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* data) {
    auto* impl = static_cast<Emulator::Impl*>(data);
    pc::Machine& machine = impl->owner->machine();
    const uint32_t counted = machine.counted_stores();
    pc::VideoMemory& video = machine.video();
    for (unsigned i = 0; i < size; ++i) {
        video.window_store(static_cast<uint16_t>(offset + i), static_cast<uint8_t>(value >> (8 * i)));
    }
    if (video.counted_stores() == counted) return;
    impl->counted_store_instructions.push_back(impl->instructions);
    const uint32_t limit = impl->stop_after_counted;
    if (!limit || machine.counted_stores() < limit) return;
    if (impl->options.count_instructions) {
        // The block in progress is counted whole already; the next one's start stops
        // the run, so that the count stands where the block ends.
        impl->stop_at_next_block = true;
    } else {
        impl->stop(Ending::paused, "stopped after " + std::to_string(machine.counted_stores()) + " counted stores");
    }
}

// Text memory is the console's screen itself, so that what a program stores there
// shows on the text screen, in a dump and in its picture, as on a real adapter.
uint64_t on_text_read(uc_engine*, uint64_t offset, unsigned size, void* data) {
    const pc::Console& console = static_cast<Emulator::Impl*>(data)->owner->machine().console();
    uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i) value |= static_cast<uint64_t>(console.load_text_memory(offset + i)) << (8 * i);
    return value;
}

void on_text_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* data) {
    pc::Console& console = static_cast<Emulator::Impl*>(data)->owner->machine().console();
    for (unsigned i = 0; i < size; ++i) console.store_text_memory(offset + i, static_cast<uint8_t>(value >> (8 * i)));
}

void on_interrupt(uc_engine*, uint32_t number, void* data) {
    auto* impl = static_cast<Emulator::Impl*>(data);
    if (number == pc::PROGRAM_END_INTERRUPT) {
        impl->exit_code = 0;
        impl->stop(Ending::program_end, "INT 20h");
        return;
    }
    // Below 10h are the processor's exceptions, but for INT 3 and INTO, which a
    // program raises itself.
    if (number < 0x10 && number != 3 && number != 4 && !impl->software_interrupt(static_cast<uint8_t>(number))) {
        static const char* const names[16] = {"divide error", "debug", "NMI", "breakpoint", "overflow",
                                              "bound range", "invalid opcode", "no coprocessor",
                                              "double fault", "coprocessor overrun", "invalid TSS",
                                              "segment not present", "stack fault", "general protection",
                                              "page fault", "reserved"};
        impl->stop(Ending::processor_fault, std::string("processor fault: ") + names[number] + " at " + impl->where());
        return;
    }
    impl->call_service(static_cast<uint8_t>(number));
}

uint32_t on_in(uc_engine*, uint32_t port, int size, void* data) {
    auto* impl = static_cast<Emulator::Impl*>(data);
    const std::string at = impl->port_instruction_place();
    if (port == pc::KEYBOARD_DATA_PORT && size == 1) return impl->owner->machine().read_keyboard_port(impl->instructions);
    impl->stop(Ending::unknown_service, "IN from port " + hex(port, 4) + " is not modelled (at " + at + ")");
    return 0xFF;
}

void on_out(uc_engine*, uint32_t port, int, uint32_t, void* data) {
    auto* impl = static_cast<Emulator::Impl*>(data);
    const std::string at = impl->port_instruction_place();
    impl->stop(Ending::unknown_service, "OUT to port " + hex(port, 4) + " is not modelled (at " + at + ")");
}

// Unicorn's code generator gives up on a few invalid instruction forms (a far CALL or
// JMP through a register, FF /3 or FF /5 with a register operand) by calling abort(), which would end our whole program
// on one bad byte of a user's .COM. While a run is in Unicorn we catch that abort and
// come back here instead; nothing of Unicorn's is used after it.
thread_local sigjmp_buf* abort_landing = nullptr;

void on_abort(int) {
    if (abort_landing != nullptr) siglongjmp(*abort_landing, 1);
}

template <typename Run>
bool run_guarded(Run&& run) {
    sigjmp_buf landing;
    struct sigaction ours {}, theirs {};
    ours.sa_handler = on_abort;
    sigemptyset(&ours.sa_mask);
    sigaction(SIGABRT, &ours, &theirs);
    bool finished = false;
    if (sigsetjmp(landing, 1) == 0) {
        abort_landing = &landing;
        run();
        finished = true;
    }
    abort_landing = nullptr;
    sigaction(SIGABRT, &theirs, nullptr);
    return finished;
}

}  // namespace

void Emulator::Impl::block_slowly(uint64_t address, uint32_t size) {
    if (stop_at_next_block) {
        stop_at_next_block = false;
        stop(Ending::paused, "stopped after " + std::to_string(owner->machine().counted_stores()) + " counted stores");
        return;
    }
    if (address < blocks.size()) {
        blocks[address] = cost_of_block(address, size);
        count_block(address, blocks[address]);
    } else {
        count_block(address, cost_of_block(address, size));
    }
}

void Emulator::Impl::meet_limit() {
    if (options.instruction_budget && instructions >= options.instruction_budget) {
        stop(Ending::instruction_budget, "instruction budget of " + std::to_string(options.instruction_budget) + " ran out");
    } else if (pause_at && instructions >= pause_at) {
        stop(Ending::paused, "paused at instruction " + std::to_string(instructions));
    }
}

BlockCost Emulator::Impl::cost_of_block(uint64_t address, uint32_t size) {
    BlockCost cost;
    cost.count = 1;  // what Capstone does not know, the processor will refuse
    std::vector<uint8_t> code(size);
    if (size == 0 || uc_mem_read(uc, address, code.data(), size) != UC_ERR_OK) return cost;
    cs_insn* insn = nullptr;
    const size_t n = cs_disasm(capstone, code.data(), size, address, 0, &insn);
    if (n > 0) {
        cost.count = static_cast<uint32_t>(n);
        cost.last_offset = static_cast<uint16_t>(insn[n - 1].address - address);
    }
    cs_free(insn, n);
    cost.lone_rep = cost.count == 1 && is_rep_string(code.data(), size);
    return cost;
}

uint16_t Emulator::Impl::port_instruction_ip(uint16_t block_ip, uint32_t n) const {
    uint8_t code[256];
    const uint32_t base = reg16(UC_X86_REG_CS) * 16u;
    const uint16_t room = static_cast<uint16_t>(0x10000 - block_ip);
    const size_t size = std::min<size_t>(sizeof code, room);
    if (uc_mem_read(uc, base + block_ip, code, size) != UC_ERR_OK) return block_ip;
    cs_insn* insn = nullptr;
    const size_t count = cs_disasm(capstone, code, size, block_ip, 0, &insn);
    std::vector<uint16_t> ports;
    for (size_t i = 0; i < count; ++i) {
        const unsigned id = insn[i].id;
        if (id == X86_INS_IN || id == X86_INS_OUT) ports.push_back(static_cast<uint16_t>(insn[i].address));
        // The block ends at its first jump, call or return.
        if (cs_insn_group(capstone, &insn[i], CS_GRP_JUMP) || cs_insn_group(capstone, &insn[i], CS_GRP_CALL) ||
            cs_insn_group(capstone, &insn[i], CS_GRP_RET) || cs_insn_group(capstone, &insn[i], CS_GRP_INT)) {
            break;
        }
    }
    cs_free(insn, count);
    return ports.empty() ? block_ip : ports[n % ports.size()];
}

bool Emulator::Impl::faults_here(uint8_t number) const {
    uint8_t code[16];
    const uint32_t at = reg16(UC_X86_REG_CS) * 16u + reg16(UC_X86_REG_IP);
    if (uc_mem_read(uc, at, code, sizeof code) != UC_ERR_OK) return true;
    cs_insn* insn = nullptr;
    const size_t count = cs_disasm(capstone, code, sizeof code, at, 1, &insn);
    if (count == 0) return true;  // nothing to decode: an invalid opcode
    const unsigned id = insn[0].id;
    cs_free(insn, count);
    switch (number) {
    case 0: return id == X86_INS_DIV || id == X86_INS_IDIV || id == X86_INS_AAM;
    case 5: return id == X86_INS_BOUND;
    case 6: return id == X86_INS_UD2 || id == X86_INS_INVALID;
    default: return true;  // debug traps, segment limits and the rest: the processor's
    }
}

namespace {

// The guest's memory as the services see it.
class UnicornMemory : public pc::GuestMemory {
public:
    explicit UnicornMemory(uc_engine* uc) : uc_(uc) {}
    void read(uint32_t linear, uint8_t* bytes, size_t size) const override { uc_mem_read(uc_, linear, bytes, size); }
    void write(uint32_t linear, const uint8_t* bytes, size_t size) override { uc_mem_write(uc_, linear, bytes, size); }

private:
    uc_engine* uc_;
};

}  // namespace

void Emulator::Impl::call_service(uint8_t interrupt) {
    pc::Registers registers = read_registers();
    UnicornMemory memory(uc);
    const pc::ServiceResult result = pc::call_service(owner->machine(), interrupt, registers, memory, instructions);
    switch (result.end) {
    case pc::ServiceResult::End::unknown:
        stop(Ending::unknown_service, result.message + " (at " + where(2) + ")");
        return;
    case pc::ServiceResult::End::program_end:
        exit_code = result.exit_code;
        stop(Ending::program_end, result.message);
        return;
    case pc::ServiceResult::End::returned:
        set16(UC_X86_REG_AX, registers.ax);
        if (result.dx_is_result) set16(UC_X86_REG_DX, registers.dx);
        scramble_after_service(result.dx_is_result);
        return;
    }
}

Emulator::Emulator(pc::Machine& machine) : machine_(machine), impl_(std::make_unique<Impl>()) {
    impl_->owner = this;
}

Emulator::~Emulator() {
    if (impl_->uc && !impl_->broken) uc_close(impl_->uc);
    if (impl_->capstone) cs_close(&impl_->capstone);
}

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
    if (impl_->uc) {
        error = "a program is loaded already";
        return false;
    }
    Impl& m = *impl_;
    m.options = options;
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &m.uc) != UC_ERR_OK ||
        uc_mem_map(m.uc, 0, WINDOW_A_LINEAR, UC_PROT_ALL) != UC_ERR_OK ||
        uc_mmio_map(m.uc, WINDOW_A_LINEAR, pc::WINDOW_SIZE, on_window_read, &m, on_window_write, &m) != UC_ERR_OK ||
        uc_mem_map(m.uc, WINDOW_A_END, TEXT_MEMORY_LINEAR - WINDOW_A_END, UC_PROT_ALL) != UC_ERR_OK ||
        uc_mmio_map(m.uc, TEXT_MEMORY_LINEAR, pc::Console::TEXT_MEMORY_BYTES, on_text_read, &m, on_text_write, &m) !=
            UC_ERR_OK ||
        uc_mem_map(m.uc, TEXT_MEMORY_END, MEMORY_BYTES - TEXT_MEMORY_END, UC_PROT_ALL) != UC_ERR_OK ||
        cs_open(CS_ARCH_X86, CS_MODE_16, &m.capstone) != CS_ERR_OK) {
        error = "cannot start the processor emulator";
        return false;
    }

    // The whole segment holds garbage first, as memory that DOS hands over does.
    std::vector<uint8_t> segment(0x10000);
    for (uint32_t i = 0; i < segment.size(); ++i) segment[i] = static_cast<uint8_t>((i * 2246822519u) >> 11);
    auto psp = pc::build_psp(options.tail, options.psp_filler);
    std::copy(psp.begin(), psp.end(), segment.begin());
    std::copy(image.begin(), image.end(), segment.begin() + 0x100);
    segment[0xFFFE] = segment[0xFFFF] = 0;  // the word that a RET to offset 0 takes
    uc_mem_write(m.uc, PSP_LINEAR, segment.data(), segment.size());

    for (int reg : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS}) m.set16(reg, PSP_SEGMENT);
    // Nothing promises a program more than the 16-bit registers; the upper halves and
    // FS and GS hold whatever the last program left there.
    m.set32(UC_X86_REG_ESP, 0x5A5A0000u | 0xFFFE);
    m.set32(UC_X86_REG_EAX, 0x12340000u);
    m.set32(UC_X86_REG_EBX, 0x56780000u);
    m.set32(UC_X86_REG_ECX, 0x9ABC00FFu);
    m.set32(UC_X86_REG_EDX, 0xDEF00000u | PSP_SEGMENT);
    m.set32(UC_X86_REG_ESI, 0x11110100u);
    m.set32(UC_X86_REG_EDI, 0x2222FFFEu);
    m.set32(UC_X86_REG_EBP, 0x3333091Cu);
    m.set16(UC_X86_REG_FS, 0x4321);
    m.set16(UC_X86_REG_GS, 0x8765);
    m.set32(UC_X86_REG_EIP, 0x100);

    uc_hook hook;
    uc_hook_add(m.uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(on_interrupt), &m, 1, 0);
    uc_hook_add(m.uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(on_in), &m, 1, 0, UC_X86_INS_IN);
    uc_hook_add(m.uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(on_out), &m, 1, 0, UC_X86_INS_OUT);
    if (options.count_instructions) {
        m.blocks.assign(MEMORY_BYTES, BlockCost{});
        uc_hook_add(m.uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(on_block), &m, 1, 0);
    }
    return true;
}

uint64_t Emulator::instructions() const { return impl_->instructions; }

const std::vector<uint64_t>& Emulator::counted_store_instructions() const {
    return impl_->counted_store_instructions;
}

void Emulator::stop_after_counted_stores(uint32_t count) { impl_->stop_after_counted = count; }

Result Emulator::run(uint64_t pause_at) {
    Impl& m = *impl_;
    Result result;
    if (!m.uc) {
        result.ending = Ending::processor_fault;
        result.message = "no program loaded";
        return result;
    }
    if (pause_at && !m.options.count_instructions) {
        result.ending = Ending::processor_fault;
        result.message = "pausing at an instruction count needs a counted run";
        return result;
    }
    m.stop_requested = false;
    m.pause_at = pause_at;
    m.next_limit = UINT64_MAX;
    if (m.options.instruction_budget) m.next_limit = m.options.instruction_budget;
    if (pause_at) m.next_limit = std::min(m.next_limit, pause_at);
    const uint64_t begin = m.reg16(UC_X86_REG_CS) * 16u + m.reg16(UC_X86_REG_IP);
    // The time budget is kept by a thread of our own that sleeps until it runs out:
    // Unicorn's own timeout wakes every few microseconds to look at the clock, which
    // costs a core and slows the run on a busy machine.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::atomic<bool> timed_out{false};
    std::thread watchdog;
    if (m.options.time_budget_seconds > 0) {
        const double left = std::max(m.options.time_budget_seconds - m.seconds_used, 0.000001);
        watchdog = std::thread([&, left] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!finished.wait_for(lock, std::chrono::duration<double>(left), [&] { return done; })) {
                timed_out = true;
                uc_emu_stop(m.uc);
            }
        });
    }
    auto started = std::chrono::steady_clock::now();
    uc_err err = UC_ERR_OK;
    const bool translated = run_guarded([&] { err = uc_emu_start(m.uc, begin, 0, 0, 0); });
    m.seconds_used += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!translated) {
        // The engine is in no state to be used or even closed again: we leave it be.
        m.broken = true;
        m.stop_requested = true;
        m.ending = Ending::processor_fault;
        m.message = "the processor emulator could not translate the code at or after " +
                    hex(m.reg16(UC_X86_REG_CS), 4) + ":" + hex(m.reg16(UC_X86_REG_IP), 4) +
                    " (Unicorn gave up on an instruction it cannot handle, such as a far CALL or JMP through a register)";
    }
    if (watchdog.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        finished.notify_one();
        watchdog.join();
    }

    if (err == UC_ERR_OK && !m.stop_requested && !timed_out) {
        // Unicorn comes back by itself at a HLT, and at linear address 0, where the run
        // was told to end since nothing should ever go there.
        const uint16_t cs = m.reg16(UC_X86_REG_CS), ip = m.reg16(UC_X86_REG_IP);
        const uint64_t here = cs * 16u + ip;
        uint8_t before = 0;
        if (here == 0) {
            m.stop(Ending::processor_fault, "a jump or call to linear address 0 (0000:0000), the interrupt table");
        } else if (uc_mem_read(m.uc, here - 1, &before, 1) == UC_ERR_OK && before == 0xF4) {
            m.stop(Ending::halted, "HLT at " + hex(cs, 4) + ":" + hex(static_cast<uint16_t>(ip - 1), 4) +
                                       ", with no interrupt to wake the processor");
        } else {
            m.stop(Ending::processor_fault, "the processor stopped at " + hex(cs, 4) + ":" + hex(ip, 4));
        }
    }
    if (err != UC_ERR_OK && !m.stop_requested) {
        m.stop_requested = true;
        m.ending = Ending::processor_fault;
        m.message = std::string("processor fault: ") + uc_strerror(err) + " at " +
                    hex(m.reg16(UC_X86_REG_CS), 4) + ":" + hex(m.reg16(UC_X86_REG_IP), 4);
    }
    if (!m.stop_requested) {
        m.ending = Ending::time_budget;
        m.message = "time budget of " + std::to_string(m.options.time_budget_seconds) + " s ran out";
    }
    result.ending = m.ending;
    result.message = m.message;
    result.instructions = m.instructions;
    result.exit_code = m.exit_code;
    result.cs = m.reg16(UC_X86_REG_CS);
    result.ip = m.reg16(UC_X86_REG_IP);
    return result;
}

void Emulator::sync_video_memory() {}

std::vector<uint8_t> Emulator::read_memory(uint32_t linear, uint32_t size) const {
    std::vector<uint8_t> bytes(size);
    if (impl_->uc) uc_mem_read(impl_->uc, linear, bytes.data(), size);
    return bytes;
}

bool read_com_file(const std::string& path, std::vector<uint8_t>& image, std::string& error) {
    // Only a regular file, and its size known before anything is read: a folder, a
    // device or an endless stream is refused at once.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": cannot open the file";
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = path + (S_ISDIR(info.st_mode) ? ": is a folder, not a program" : ": not a regular file");
        close(fd);
        return false;
    }
    if (info.st_size == 0 || static_cast<uint64_t>(info.st_size) > MAX_COM_BYTES) {
        error = info.st_size == 0 ? path + ": the file is empty"
                                  : path + ": " + std::to_string(info.st_size) +
                                        " bytes is too large for a .COM program (at most " +
                                        std::to_string(MAX_COM_BYTES) + ")";
        close(fd);
        return false;
    }
    image.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < image.size()) {
        const ssize_t got = read(fd, image.data() + done, image.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            error = path + ": read error";
            close(fd);
            return false;
        }
        done += static_cast<size_t>(got);
    }
    close(fd);
    return true;
}

}  // namespace emulator
