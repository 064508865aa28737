// The interpreter against Unicorn, one instruction at a time. Each instruction form of
// the tables below runs from many random starting states (registers, flags, and
// operands in memory that is random too) on both engines, each over a megabyte of its
// own that starts the same; afterwards the eight general registers, the six segment
// registers, EIP, EFLAGS and the memory that the instruction can reach must agree. A
// flag that the processor leaves undefined after an instruction is left out of the
// comparison by the case's own mask (INTERPRETER_UNDEFINED_FLAGS=1 in the environment
// lists where the two differ on one). A case that expects #DE expects the interpreter
// to stop with divide_error having changed nothing, and Unicorn to raise exception 0.
//
// Where things lie, so that every access stays in RAM below window A: code segments
// 0F00h-0FFFh (linear F000h-1FFFFh, all HLT but the instruction under test, so that
// wherever a jump lands Unicorn translates nothing worse), data segments 2000h-20FFh
// (linear 20000h-30FFFh and a little past). 32-bit addresses are kept below 10000h by
// small base and index registers.
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/emulator/interpreter.h"
#include "host/emulator/unicorn_bridge.h"
#include "host/pc/machine.h"

namespace {

using emulator::CS;
using emulator::DS;
using emulator::EAX;
using emulator::EBP;
using emulator::EBX;
using emulator::ECX;
using emulator::EDI;
using emulator::EDX;
using emulator::ES;
using emulator::ESI;
using emulator::ESP;
using emulator::FS;
using emulator::GS;
using emulator::Interpreter;
using emulator::SS;
using Bytes = std::vector<uint8_t>;
using State = Interpreter::State;
using Stop = Interpreter::Stop;

constexpr uint32_t CF = 0x0001, PF = 0x0004, AF = 0x0010, ZF = 0x0040, SF = 0x0080, TF = 0x0100, IF = 0x0200,
                   DF = 0x0400, OF = 0x0800, IOPL = 0x3000, NT = 0x4000;
// The six status flags. Random starts draw them freely, and DIV and IDIV use the whole set as
// their undefined mask.
constexpr uint32_t ARITHMETIC = CF | PF | AF | ZF | SF | OF;

constexpr uint32_t MEGABYTE = 0x100000;
constexpr uint16_t CODE_SEGMENT = 0x0F00, DATA_SEGMENT = 0x2000, SEGMENT_SPREAD = 0x100;
// The highest code byte is 0FFFh * 16 + FFFFh = 1FFEFh. A data segment ends at 20FFh * 16 + FFFFh
// = 30FEFh at most, and a bit offset of up to 7FFFh reaches nearly 1000h bytes further, which
// still lies below the end of the area at 32000h.
constexpr uint32_t CODE_BEGIN = 0xF000, CODE_END = 0x20000;
// All that an instruction of the tables can reach: code, data and a bit test's reach.
constexpr uint32_t AREA_BEGIN = CODE_BEGIN, AREA_END = 0x32000;
// The unit in which settle() compares and restores memory. Both ends of the area are multiples of
// it, so whole pages cover the area exactly.
constexpr uint32_t PAGE = 0x1000;
constexpr uint8_t HLT = 0xF4;
constexpr int STARTS = 96;

// Indexed by the register number that ModRM, SIB and the short opcodes use, so one number serves
// for encoding, for state access and for messages.
const char* const REGISTER_NAMES[8] = {"EAX", "ECX", "EDX", "EBX", "ESP", "EBP", "ESI", "EDI"};
const char* const SEGMENT_NAMES[6] = {"ES", "CS", "SS", "DS", "FS", "GS"};
// In the same order as SEGMENT_NAMES: entry i is the override prefix for segment number i.
const uint8_t SEGMENT_PREFIX[6] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65};

// `digits` is a minimum width, not a limit: hex(0x123, 1) gives "123" and hex(0x5, 2) gives "05".
// A 32-bit value needs at most eight digits, so the buffer suffices for the widths used here.
std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

std::string hex_bytes(const Bytes& bytes) {
    std::string s;
    for (uint8_t b : bytes) s += (s.empty() ? "" : " ") + hex(b, 2);
    return s;
}

// Takes each named bit out of the value as it goes, so whatever remains at the end has no name and
// is printed as a number. For example 0A43h gives "CF ZF IF OF", with the fixed bit 1 left
// unmentioned.
std::string flag_names(uint32_t flags) {
    static const std::pair<uint32_t, const char*> NAMES[] = {
        {CF, "CF"}, {PF, "PF"}, {AF, "AF"},     {ZF, "ZF"}, {SF, "SF"},      {0x100, "TF"},   {IF, "IF"},
        {DF, "DF"}, {OF, "OF"}, {IOPL, "IOPL"}, {NT, "NT"}, {0x10000, "RF"}, {0x40000, "AC"}, {0x200000, "ID"}};
    std::string s;
    // Bit 1 of EFLAGS reads as 1 on the processor, so naming it would only add noise to each
    // message.
    flags &= ~2u;
    for (const auto& [bit, name] : NAMES) {
        if (flags & bit) s += (s.empty() ? "" : " ") + std::string(name);
        flags &= ~bit;
    }
    if (flags) s += (s.empty() ? "" : " ") + hex(flags, 8) + "h";
    return s;
}

std::string describe(const State& s) {
    std::string text;
    for (int i = 0; i < 8; ++i) text += std::string(REGISTER_NAMES[i]) + "=" + hex(s.r[i], 8) + " ";
    for (int i = 0; i < 6; ++i) text += std::string(SEGMENT_NAMES[i]) + "=" + hex(s.s[i], 4) + " ";
    return text + "EIP=" + hex(s.eip, 8) + " EFLAGS=" + hex(s.eflags, 8) + " (" + flag_names(s.eflags) + ")";
}

// The source of all variation in the tables and the starts. The seeds are constants, so a failing
// start comes back on the next run as long as the draws before it stay the same; an extra draw
// anywhere shifts everything after it.
class Random {
public:
    explicit Random(uint32_t seed) : engine_(seed) {}
    uint32_t next() { return static_cast<uint32_t>(engine_()); }
    // `n` must not be 0, since it is a divisor. The result runs from 0 to n - 1.
    uint32_t below(uint32_t n) { return next() % n; }
    bool coin() { return next() & 1; }
    // Often a value on an edge (0, 1, a sign bit, all ones) in the dword, the word or
    // either byte of the word, the rest at random.
    uint32_t value() {
        static const uint32_t EDGES[] = {0,       1,          2,          0x7F,       0x80,       0x81,      0xFE,
                                         0xFF,    0x100,      0x7FFF,     0x8000,     0x8001,     0xFFFE,    0xFFFF,
                                         0x10000, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF};
        const uint32_t edge = EDGES[below(std::size(EDGES))];
        // With the edge 8080h and a draw of 12345678h, case 1 gives 12348080h and case 2 gives
        // 12348078h, which puts the edge's low byte where AH, CH, DH or BH lies. Cases 4 and 5
        // both fall to the default, so about a third of the values are plain random.
        switch (below(6)) {
            case 0: return edge;
            case 1: return (next() & 0xFFFF0000u) | (edge & 0xFFFF);
            case 2: return (next() & 0xFFFF00FFu) | ((edge & 0xFF) << 8);
            case 3: return next() & 0xFF;
            default: return next();
        }
    }

private:
    std::mt19937 engine_;
};

// ---- Cases ----------------------------------------------------------------------

// An operand in memory: its ModRM (reg field 0), SIB and displacement, and how the
// effective address comes out of them, so that a case can place an operand there.
struct Address {
    std::string text;
    Bytes bytes;
    bool wide = false;  // 32-bit addressing, under 67h
    // Register numbers, or -1 where the form has none. The index counts 1 << scale times.
    int base = -1, index = -1, scale = 0;
    // A byte displacement is kept sign-extended to 32 bits, so that adding it with wraparound
    // subtracts: FEh becomes FFFFFFFEh, which is -2 after the sum is masked.
    uint32_t displacement = 0;
    int segment = DS;  // the default
    // A 32-bit base or index register is set to this plus a small value, and the
    // displacement takes the part above off again.
    uint32_t base_high = 0, index_high = 0;
};

// Everything random about one run except the immediate bytes. It is kept as data rather than
// written straight to memory, so that the same start can be laid down for both engines and again
// for the log of memory reads.
struct Start {
    State state;
    std::vector<std::pair<uint32_t, uint8_t>> pokes;  // memory set before the run
    // Stores the low `bytes` bytes of the value, lowest first. The address is linear, so a value
    // that begins at offset FFFFh runs on past the segment instead of wrapping to its start. Pokes
    // are applied in the order they were added, so a later one wins over an earlier one at the
    // same address.
    void put(uint32_t linear, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) pokes.emplace_back(linear + i, static_cast<uint8_t>(value >> (8 * i)));
    }
};

// Declared early because Arrange takes a Case and a Case holds lists of Arrange.
struct Case;
using Arrange = std::function<void(Start&, Random&, const Case&)>;

// One encoded instruction with what check() needs to build its starts and judge the outcome. The
// two lists differ in timing: a setup may still have a register replaced by a small address
// register, while a poke sees the final registers and may therefore compute the operand's address,
// but must not change a register that the address uses.
struct Case {
    std::string name;
    Bytes code;                      // prefixes, opcode, ModRM, SIB, displacement, fixed immediates
    int immediate = 0;               // immediate bytes drawn for each start, after `code`
    uint32_t undefined = 0;          // flags the processor leaves undefined
    Stop stop = Stop::limit;         // divide_error: a #DE on both
    std::optional<Address> address;  // the memory operand
    int segment = -1;                // its override prefix
    int rm = -1;                     // or the register operand, by its ModRM number
    int reg = -1;                    // the ModRM reg field
    std::vector<Arrange> setups;     // before small 32-bit address registers are chosen
    std::vector<Arrange> pokes;      // after: they may use the operand's address
};

uint32_t register_value(const State& s, int reg, int bits) {
    // Byte registers 0 to 3 are the low bytes of the first four registers and 4 to 7 are their
    // second bytes: number 6 is DH, so it reads register 2 shifted down by 8.
    if (bits == 8) return (s.r[reg & 3] >> (reg & 4 ? 8 : 0)) & 0xFF;
    return bits == 16 ? s.r[reg] & 0xFFFF : s.r[reg];
}

// The counterpart of register_value(). A byte or word write keeps the other bits of the register,
// which stay random and so show whether an instruction touches more of the register than it
// should.
void set_register(State& s, int reg, int bits, uint32_t v) {
    if (bits == 8) {
        const int shift = reg & 4 ? 8 : 0;
        s.r[reg & 3] = (s.r[reg & 3] & ~(0xFFu << shift)) | ((v & 0xFF) << shift);
    } else if (bits == 16) {
        s.r[reg] = (s.r[reg] & 0xFFFF0000u) | (v & 0xFFFF);
    } else {
        s.r[reg] = v;
    }
}

// The linear address of the case's memory operand in a starting state.
uint32_t operand_linear(const State& s, const Case& c) {
    // The case must have an address, and the registers must be final, since a later change to the
    // base or index would move the operand.
    const Address& a = *c.address;
    // With 16-bit addressing the registers are cut to 16 bits and so is the sum: BX=FFF0h and
    // SI=0020h give offset 0010h, which in segment 2000h is linear 20010h. With 32-bit addressing
    // the sum wraps at 32 bits only, so high register bits can cancel against the displacement.
    const uint32_t mask = a.wide ? 0xFFFFFFFFu : 0xFFFFu;
    uint32_t offset = a.displacement;
    if (a.base >= 0) offset += s.r[a.base] & mask;
    if (a.index >= 0) offset += (s.r[a.index] & mask) << a.scale;
    // An override prefix takes the place of the default segment, which is SS for a BP, EBP or ESP
    // base and DS otherwise.
    const int segment = c.segment >= 0 ? c.segment : a.segment;
    return s.s[segment] * 16u + (offset & mask);
}

// The stack uses SP alone, so the offset wraps at 64 KB whatever the upper half of ESP holds.
uint32_t stack_linear(const State& s, uint32_t above) { return s.s[SS] * 16u + ((s.r[ESP] + above) & 0xFFFF); }

uint16_t code_segment(Random& r) { return static_cast<uint16_t>(CODE_SEGMENT + r.below(SEGMENT_SPREAD)); }

// Builds a start from which any case may depart; setups and pokes then narrow it where an
// instruction would otherwise leave the area or fault.
State random_state(Random& r) {
    State s;
    for (auto& reg : s.r) reg = r.value();
    for (int i : {ES, SS, DS, FS, GS}) s.s[i] = static_cast<uint16_t>(DATA_SEGMENT + r.below(SEGMENT_SPREAD));
    s.s[CS] = code_segment(r);
    // The highest value is FFEFh, so even an instruction of 15 bytes, the longest the architecture
    // allows, ends inside the code segment.
    s.eip = r.below(0xFFF0);
    // Bit 1 is fixed at 1. The trap flag is not among the bits drawn, because it would raise a
    // debug exception after the one instruction that runs.
    s.eflags = 2 | (r.next() & (ARITHMETIC | IF | DF));
    // About one start in four may also carry IOPL and NT bits, which PUSHF and POPF must treat as
    // the processor does.
    if (r.below(4) == 0) s.eflags |= r.next() & (IOPL | NT);
    return s;
}

// ---- The two engines --------------------------------------------------------------

// The interpreter's host: no case makes an interrupt or touches a port.
class Host : public emulator::Host {
public:
    std::string trouble;
    Serviced interrupt(uint8_t number) override {
        trouble += "INT " + hex(number, 2) + "h reached the host; ";
        return Serviced::stop;
    }
    bool bios_stub(uint32_t index) override {
        trouble += "BIOS stub " + hex(index, 3) + "h reached; ";
        return false;
    }
    bool clock_event() override { return true; }
    bool port_in(uint16_t port, unsigned, uint32_t&) override {
        trouble += "IN from " + hex(port, 4) + "h reached the host; ";
        return false;
    }
    bool port_out(uint16_t port, unsigned, uint32_t) override {
        trouble += "OUT to " + hex(port, 4) + "h reached the host; ";
        return false;
    }
};

// What one engine made of a start. Both runners fill the same type, each leaving the field that
// belongs to the other at its default.
struct End {
    State state;
    Stop stop = Stop::limit;  // the interpreter's
    int interrupt = -1;       // Unicorn's: the exception it raised
    uc_err error = UC_ERR_OK;
    std::string trouble;
};

// There is no default label, so a compiler that checks switches over enums can point out a Stop
// value that has no name here.
const char* stop_name(Stop stop) {
    switch (stop) {
        case Stop::none: return "none";
        case Stop::limit: return "limit";
        case Stop::host: return "host";
        case Stop::counted_store: return "counted_store";
        case Stop::halt: return "halt";
        case Stop::divide_error: return "divide_error";
        case Stop::invalid: return "invalid";
        case Stop::beyond_memory: return "beyond_memory";
        case Stop::unimplemented: return "unimplemented";
        case Stop::time: return "time";
        case Stop::segment_limit: return "segment_limit";
        case Stop::linear_zero: return "linear_zero";
        case Stop::rep_cut_short: return "rep_cut_short";
    }
    return "?";
}

// A string instruction with REP, REPE or REPNE.
bool repeats(const Bytes& code) {
    // Walks the prefixes and gives up at the first byte that is not one, so that an F3h further on
    // does not count: 26 F3 A4 repeats, but in 81 F3 the second byte is the ModRM of XOR BX,imm.
    for (uint8_t b : code) {
        if (b == 0xF2 || b == 0xF3) return true;
        if (b != 0x26 && b != 0x2E && b != 0x36 && b != 0x3E && b != 0x64 && b != 0x65 && b != 0x66 && b != 0x67) {
            return false;
        }
    }
    return false;
}

class InterpreterAgainstUnicorn : public testing::Test {
protected:
    InterpreterAgainstUnicorn();
    ~InterpreterAgainstUnicorn() override;
    void check(const std::vector<Case>& cases, int starts = STARTS);
    // An interrupt's way in or out on the interpreter against Unicorn's equivalent.
    enum class Transfer { int_through_table, taken_between_instructions, bios_return, hlt };
    std::string check_transfer(Transfer transfer, Random& r);

private:
    void prepare(const Start& start, const Bytes& code);
    std::string settle();
    End run_interpreter(const State& state);
    End run_unicorn(const State& state, const Bytes& code, bool read_log);
    void place(uint8_t* memory, uint32_t linear, const Bytes& bytes) {
        std::copy(bytes.begin(), bytes.end(), memory + linear);
    }
    // Both memories as the image has them at [linear, linear + size).
    void restore(uint32_t linear, uint32_t size) {
        std::memcpy(cpu_.ram() + linear, image_.data() + linear, size);
        std::memcpy(uc_memory_ + linear, image_.data() + linear, size);
    }
    std::string compare(const Case& c, const Start& start, const End& ours, const End& theirs,
                        uint32_t& undefined_seen);
    std::string memory_reads(const Start& start, const Bytes& code);

    // Must stay above cpu_: members are initialised in the order they are declared, and cpu_ takes
    // its arguments from the machine.
    pc::Machine machine_;
    Interpreter cpu_{machine_.video(), machine_.console()};
    Host host_;
    // The reference from which both memories are restored. It must not change once the constructor
    // is done, or the page comparisons in settle() lose their meaning.
    std::vector<uint8_t> image_;
    // Owned by the fixture and mapped into Unicorn as it is, so the test reads and writes the
    // guest's memory directly. It must outlive the engine.
    uint8_t* uc_memory_ = nullptr;
    // Null if Unicorn did not open or if a run ended in a signal; run_unicorn() checks it before
    // every use.
    uc_engine* uc_ = nullptr;
    // The processor state of the new engine, saved before anything has run, to return to after an
    // exception.
    uc_context* uc_clean_ = nullptr;
    std::unordered_set<uint64_t> translated_;  // CS:EIP where Unicorn may hold a translation
    // Set by the interrupt hook, -1 for none. It is not only a result: the next run looks at it to
    // decide whether the clean context must be restored, so it may not be cleared between runs.
    int uc_interrupt_ = -1;
    std::string uc_trouble_;
    std::string uc_reads_;
    // Video and text memory as the constructor left them. settle() does not look there, so check()
    // compares them once after its last case.
    std::vector<uint8_t> video_before_, text_before_;
};

// The fixed seed gives every test the same image. Random contents matter because a wrong address
// then usually yields a wrong value, which a memory full of zeros would hide.
InterpreterAgainstUnicorn::InterpreterAgainstUnicorn() : image_(MEGABYTE, 0) {
    Random r(0x5EED);
    for (uint32_t i = 0; i < Interpreter::WINDOW_A; i += 4) {
        const uint32_t v = r.value();
        std::memcpy(&image_[i], &v, 4);
    }
    // Has to come after the random fill and before the copies, so that the image and both memories
    // agree on the HLT bytes.
    std::fill(image_.begin() + CODE_BEGIN, image_.begin() + CODE_END, HLT);
    std::memcpy(cpu_.ram(), image_.data(), MEGABYTE);
    video_before_ = machine_.video_memory();
    for (uint32_t i = 0; i < pc::Console::TEXT_MEMORY_BYTES; ++i) {
        text_before_.push_back(machine_.console().load_text_memory(i));
    }

    // aligned_alloc wants a size that is a multiple of the alignment; a megabyte is 256 pages of
    // 4096 bytes.
    uc_memory_ = static_cast<uint8_t*>(std::aligned_alloc(4096, MEGABYTE));
    std::memcpy(uc_memory_, image_.data(), MEGABYTE);
    // GoogleTest's ASSERT macros cannot be used in a constructor. The failure is recorded, and the
    // null engine makes check() stop at its first line.
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc_) != UC_ERR_OK) {
        uc_ = nullptr;
        ADD_FAILURE() << "Unicorn does not open";
        return;
    }
    // The megabyte is mapped at address 0, so a guest linear address is also an index into
    // uc_memory_.
    EXPECT_EQ(uc_mem_map_ptr(uc_, 0, MEGABYTE, UC_PROT_ALL, uc_memory_), UC_ERR_OK);
    // One handle is enough for the hooks added here, because they stay for the life of the engine
    // and are not removed one by one.
    uc_hook hook;
    // The leading + turns the lambda, which captures nothing, into the plain function pointer that
    // the C interface takes; the fixture travels as the user data. A range whose begin (1) is
    // above its end (0) tells Unicorn to call the hook at every address.
    uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(+[](uc_engine* uc, uint32_t number, void* self) {
                    static_cast<InterpreterAgainstUnicorn*>(self)->uc_interrupt_ = static_cast<int>(number);
                    // Unicorn would otherwise carry on after the hook returns; stopping here keeps
                    // the state as the exception left it.
                    uc_emu_stop(uc);
                }),
                this, 1, 0);
    // Port access is a failure on this side as well. The value returned would be what the guest
    // reads, but the run stops and the text in uc_trouble_ fails the case.
    uc_hook_add(uc_, &hook, UC_HOOK_INSN,
                reinterpret_cast<void*>(+[](uc_engine* uc, uint32_t port, int, void* self) -> uint32_t {
                    static_cast<InterpreterAgainstUnicorn*>(self)->uc_trouble_ += "IN from " + hex(port, 4) + "h; ";
                    uc_emu_stop(uc);
                    return 0;
                }),
                this, 1, 0, UC_X86_INS_IN);
    uc_hook_add(uc_, &hook, UC_HOOK_INSN,
                reinterpret_cast<void*>(+[](uc_engine* uc, uint32_t port, int, uint32_t, void* self) {
                    static_cast<InterpreterAgainstUnicorn*>(self)->uc_trouble_ += "OUT to " + hex(port, 4) + "h; ";
                    uc_emu_stop(uc);
                }),
                this, 1, 0, UC_X86_INS_OUT);
    // Taken after the engine is set up and before the first run. The context holds the processor's
    // registers and not the guest's memory, so restoring it leaves uc_memory_ alone.
    uc_context_alloc(uc_, &uc_clean_);
    uc_context_save(uc_, uc_clean_);
}

// The engine is closed before its memory is freed, since it still maps that memory. After a run
// that ended in a signal uc_ is null, so the engine is left unclosed on purpose.
InterpreterAgainstUnicorn::~InterpreterAgainstUnicorn() {
    if (uc_clean_) uc_context_free(uc_clean_);
    if (uc_) uc_close(uc_);
    std::free(uc_memory_);
}

// Both memories hold the image; the start's own bytes and the instruction at CS:IP go
// on top.
void InterpreterAgainstUnicorn::prepare(const Start& start, const Bytes& code) {
    uint8_t* ram = cpu_.ram();
    // Both memories must hold the plain image at this point, as settle() leaves them. Each byte
    // goes to both in one assignment, so the engines cannot start from different memory.
    for (const auto& [linear, value] : start.pokes) ram[linear] = uc_memory_[linear] = value;
    // The real-mode linear address. The instruction is written after the pokes, so no poke can
    // overwrite it.
    const uint32_t at = start.state.s[CS] * 16u + start.state.eip;
    for (size_t i = 0; i < code.size(); ++i) ram[at + i] = uc_memory_[at + i] = code[i];
}

End InterpreterAgainstUnicorn::run_interpreter(const State& state) {
    End end;
    host_.trouble.clear();
    cpu_.set_state(state);
    // The limit is a running total of instructions, not a number to execute, hence the current
    // count plus one. A normal instruction therefore ends with Stop::limit, which is the default
    // expectation of a Case.
    end.stop = cpu_.run(host_, cpu_.instructions() + 1);
    end.state = cpu_.state();
    end.trouble = host_.trouble;
    return end;
}

// Runs the instruction once on Unicorn. The order matters: the outcome of the previous run decides
// on the restore, then the state is written, stale translations are dropped, and only then are the
// result fields cleared for this run.
End InterpreterAgainstUnicorn::run_unicorn(const State& state, const Bytes& code, bool read_log) {
    End end;
    if (!uc_) {
        // Reported as an ordinary Unicorn error, so once the engine is lost every later start
        // fails visibly instead of passing unexamined.
        end.error = UC_ERR_HANDLE;
        return end;
    }
    // Stopped inside an exception, Unicorn still counts it as being delivered and
    // would make the next one a double fault: a clean processor state ends that.
    if (uc_interrupt_ >= 0) uc_context_restore(uc_, uc_clean_);
    // After the restore and never before it, since restoring the context replaces the registers
    // written here.
    emulator::unicorn_bridge::write_state(uc_, state);
    // A repeated string instruction takes a step of the count for each repetition: it
    // runs on into the HLT after it, where Unicorn stops. (Unicorn flushes all its
    // translations when the address to stop at changes, or the count is dropped.)
    const bool whole = repeats(code);
    // Unicorn does not see our writes to its memory: where it has translated code before,
    // the translation must go. Anywhere else a fresh CS:IP gets a fresh translation.
    const uint64_t at = state.s[CS] * 16u + state.eip;
    // insert() gives false when this CS:EIP was already in the set, that is, when Unicorn may
    // still hold a translation of an earlier instruction there. The range dropped includes one
    // byte past the instruction, where a repeated one runs into the HLT.
    if (!translated_.insert(static_cast<uint64_t>(state.s[CS]) << 32 | state.eip).second || whole) {
        uc_ctl_remove_cache(uc_, at, at + code.size() + 1);
    }
    // Not earlier: the restore above needs the value from the previous run.
    uc_interrupt_ = -1;
    uc_trouble_.clear();
    uc_hook reads = 0;
    // The hook slows the run and is of use only in a failure message, so it is added for that one
    // run and removed again.
    if (read_log) {
        uc_reads_.clear();
        uc_hook_add(
            uc_, &reads, UC_HOOK_MEM_READ,
            reinterpret_cast<void*>(+[](uc_engine*, uc_mem_type, uint64_t address, int size, int64_t, void* self) {
                auto* test = static_cast<InterpreterAgainstUnicorn*>(self);
                std::string value;
                // Goes from the highest byte to the lowest, so that a little-endian value reads as
                // a number: the bytes 34 12 are shown as 1234. The remainder keeps the index
                // inside the megabyte whatever address Unicorn reports.
                for (int i = size - 1; i >= 0; --i) value += hex(test->uc_memory_[(address + i) % MEGABYTE], 2);
                test->uc_reads_ += hex(static_cast<uint32_t>(address), 5) + "h: " + value + "h; ";
            }),
            this, 1, 0);
    }
    // The count is 1 for a plain instruction. For a repeated one it is only an upper bound, far
    // above the 24 or so steps that the tables ask for, and the HLT is what ends the run.
    const emulator::unicorn_bridge::GuardedRun ran =
        emulator::unicorn_bridge::start_guarded(uc_, at, whole ? 1'000'000 : 1);
    if (!ran.survived()) {
        // The engine may not be touched again, not even to close it.
        uc_ = nullptr;
        // A code other than UC_ERR_OK makes compare() report the start, and the text names the
        // signal. The state in this End stays at its defaults.
        end.error = UC_ERR_EXCEPTION;
        end.trouble = std::string("Unicorn ended in ") + emulator::unicorn_bridge::signal_name(ran.signal) + "; ";
        return end;
    }
    end.error = ran.error;
    // Skipped when the run ended in a signal, because the engine may not be called then.
    if (read_log) uc_hook_del(uc_, reads);
    using emulator::unicorn_bridge::Stopped;
    // Exceptions and errors are tested first, since a repeated instruction can end that way as
    // well and did not then arrive at the HLT.
    end.state =
        emulator::unicorn_bridge::read_state(uc_, uc_interrupt_ >= 0 || end.error != UC_ERR_OK ? Stopped::otherwise
                                                  : whole                                      ? Stopped::by_hlt
                                                                                               : Stopped::by_count);
    // Where it went on to, it has translated the code that follows.
    translated_.insert(static_cast<uint64_t>(end.state.s[CS]) << 32 | end.state.eip);
    // Copied out because the next run overwrites the fields of the fixture.
    end.interrupt = uc_interrupt_;
    end.trouble = uc_trouble_;
    return end;
}

// Where the two memories differ in the area after a run, and both back to the image:
// only the pages that either has changed need a look.
std::string InterpreterAgainstUnicorn::settle() {
    // Besides reporting, this is the step that undoes a run: the pokes, the instruction bytes and
    // whatever the instruction stored all go. It must be called once after every prepare(), or the
    // next start begins with leftovers.
    std::string text;
    size_t found = 0;
    uint8_t* ram = cpu_.ram();
    const uint8_t* image = image_.data();
    for (uint32_t page = AREA_BEGIN; page < AREA_END; page += PAGE) {
        if (std::memcmp(ram + page, image + page, PAGE) == 0 &&
            std::memcmp(uc_memory_ + page, image + page, PAGE) == 0) {
            continue;
        }
        if (std::memcmp(ram + page, uc_memory_ + page, PAGE) != 0) {
            for (uint32_t a = page; a < page + PAGE; ++a) {
                // `found` goes up only for bytes that differ, since && stops before it otherwise.
                // The first eight are spelled out and the rest counted: 11 differing bytes give
                // eight entries and "and 3 bytes more".
                if (ram[a] != uc_memory_[a] && found++ < 8) {
                    text += hex(a, 5) + "h: " + hex(ram[a], 2) + " vs " + hex(uc_memory_[a], 2) + " (was " +
                            hex(image[a], 2) + "); ";
                }
            }
        }
        // Done even if the two memories agree with each other, because a store made alike by both
        // has still moved them away from the image.
        std::memcpy(ram + page, image + page, PAGE);
        std::memcpy(uc_memory_ + page, image + page, PAGE);
    }
    if (found > 8) text += "and " + std::to_string(found - 8) + " bytes more";
    return text;
}

// What Unicorn reads of memory for the instruction, to reproduce a start elsewhere.
std::string InterpreterAgainstUnicorn::memory_reads(const Start& start, const Bytes& code) {
    // Lays the same start down again, which needs memories that compare() has already restored.
    // Only Unicorn runs this time; the closing settle() cleans both memories, and its text is
    // dropped because a difference is natural when one engine has not run.
    prepare(start, code);
    run_unicorn(start.state, code, true);
    settle();
    return uc_reads_.empty() ? "none" : uc_reads_;
}

// Returns an empty string if the engines agree, otherwise all the differences found and not just
// the first. It also restores both memories, so it must be called for every start, even one whose
// result is already known to be wrong.
std::string InterpreterAgainstUnicorn::compare(const Case& c, const Start& start, const End& ours, const End& theirs,
                                               uint32_t& undefined_seen) {
    std::string wrong;
    if (!ours.trouble.empty()) wrong += "interpreter: " + ours.trouble;
    if (!theirs.trouble.empty()) wrong += "Unicorn: " + theirs.trouble;
    if (theirs.error != UC_ERR_OK) wrong += std::string("Unicorn failed: ") + uc_strerror(theirs.error) + "; ";
    if (ours.stop != c.stop) wrong += std::string("interpreter stopped for ") + stop_name(ours.stop) + "; ";
    // The hook sees exception 0 for #DE and nothing for an instruction that completes, so any
    // other number, or a missing #DE, is an error.
    const int fault = c.stop == Stop::divide_error ? 0 : -1;
    if (theirs.interrupt != fault) wrong += "Unicorn raised exception " + std::to_string(theirs.interrupt) + "; ";
    // After a fault the interpreter has changed nothing, EIP included; Unicorn stops
    // in the exception with EIP at the instruction too.
    const State& expected_ours = c.stop == Stop::limit ? theirs.state : start.state;
    for (int i = 0; i < 8; ++i) {
        if (ours.state.r[i] != expected_ours.r[i]) wrong += std::string(REGISTER_NAMES[i]) + " differs; ";
    }
    for (int i = 0; i < 6; ++i) {
        if (ours.state.s[i] != expected_ours.s[i]) wrong += std::string(SEGMENT_NAMES[i]) + " differs; ";
    }
    if (ours.state.eip != expected_ours.eip) wrong += "EIP differs; ";
    // A bit is 1 where the two disagree. Those in the case's mask are forgiven; any other is named
    // in the message.
    const uint32_t flags = ours.state.eflags ^ expected_ours.eflags;
    if (flags & ~c.undefined) wrong += "EFLAGS differ in " + flag_names(flags & ~c.undefined) + "; ";
    // Gathered over all the starts of a case. After a #DE the comparison is with the starting
    // flags and not with Unicorn's, so it says nothing about where the engines differ.
    if (c.stop == Stop::limit) undefined_seen |= flags & c.undefined;
    // Runs on every path through the function, and must, since it puts the memories back.
    const std::string memory = settle();
    if (!memory.empty()) wrong += "memory differs (interpreter vs Unicorn): " + memory;
    return wrong;
}

// Runs every case from `starts` random states. A case adds at most one GoogleTest failure for its
// differences, with the first failing start in full and a count of the rest, and the loop goes on
// so that one broken instruction does not hide another.
void InterpreterAgainstUnicorn::check(const std::vector<Case>& cases, int starts) {
    ASSERT_NE(uc_, nullptr);
    const bool list_undefined = std::getenv("INTERPRETER_UNDEFINED_FLAGS") != nullptr;
    // Seeded anew for each call, so the starts do not depend on which tests ran before.
    Random r(0xD1FF);
    for (const Case& c : cases) {
        int failures = 0;
        uint32_t undefined_seen = 0;
        std::string first;
        for (int n = 0; n < starts; ++n) {
            Start start{random_state(r), {}};
            // Runs while the registers are still free to change; what a setup puts in a base or
            // index register above the low byte is replaced just below when the address is a
            // 32-bit one.
            for (const Arrange& s : c.setups) s(start, r, c);
            if (c.address && c.address->wide) {
                // Small base and index registers keep the offset within the segment;
                // the low byte stays, for a count in CL or an operand in a byte.
                const Address& a = *c.address;
                // Each register becomes its high part plus 100h to FFFh. The largest offset is
                // then FFFh for the base, 8 * FFFh = 7FF8h for the index and 5FFFh for the
                // displacement, together EFF6h; the smallest is 100h less a displacement of -80h,
                // so it does not fall below 0.
                for (auto [reg, high] : {std::pair{a.base, a.base_high}, std::pair{a.index, a.index_high}}) {
                    if (reg >= 0)
                        start.state.r[reg] = high + (0x100 + (r.below(0xF) << 8)) + (start.state.r[reg] & 0xFF);
                }
            }
            // The registers are final from here on, so operand_linear() gives the address that the
            // instruction will use.
            for (const Arrange& s : c.pokes) s(start, r, c);
            Bytes code = c.code;
            // Drawn even for a case without an immediate, so that the number of draws per start
            // does not depend on it. Shorter immediates take the low bytes, and so get their share
            // of edge values.
            const uint32_t imm = r.value();
            for (int i = 0; i < c.immediate; ++i) code.push_back(static_cast<uint8_t>(imm >> (8 * i)));

            // prepare() once, then both runs, then compare(), which restores. Each engine has its
            // own memory, so what the first stores cannot reach the second.
            prepare(start, code);
            const End ours = run_interpreter(start.state);
            const End theirs = run_unicorn(start.state, code, false);
            const std::string wrong = compare(c, start, ours, theirs, undefined_seen);
            // The count goes up only for a start that went wrong, and the long text is built for
            // the first one alone. Building it runs Unicorn once more for the memory log, which is
            // possible because compare() has already restored both memories.
            if (!wrong.empty() && failures++ == 0) {
                first = c.name + ": " + hex_bytes(code) + "\n  " + wrong + "\n  start:       " + describe(start.state) +
                        "\n  interpreter: " + describe(ours.state) + " (" + stop_name(ours.stop) + ")" +
                        "\n  Unicorn:     " + describe(theirs.state) +
                        (theirs.interrupt >= 0 ? " (exception " + std::to_string(theirs.interrupt) + ")" : "") +
                        "\n  memory read: " + memory_reads(start, code);
                if (!start.pokes.empty()) {
                    first += "\n  memory set:  ";
                    for (const auto& [linear, value] : start.pokes)
                        first += hex(linear, 5) + "h=" + hex(value, 2) + " ";
                }
            }
        }
        // If all the starts differ, the instruction itself is probably wrong; a few out of many
        // point to an edge value, which the starting state printed above will show.
        if (failures) {
            ADD_FAILURE() << first << "\n  (" << failures << " of " << starts << " starts differ)";
        }
        if (list_undefined && undefined_seen) {
            std::printf("undefined flags differ: %s (%s): %s\n", c.name.c_str(), hex_bytes(c.code).c_str(),
                        flag_names(undefined_seen).c_str());
        }
        // Nothing outside the area may change, in either memory.
        if (std::memcmp(cpu_.ram(), image_.data(), AREA_BEGIN) != 0 ||
            std::memcmp(cpu_.ram() + AREA_END, image_.data() + AREA_END, Interpreter::WINDOW_A - AREA_END) != 0 ||
            std::memcmp(uc_memory_, image_.data(), AREA_BEGIN) != 0 ||
            std::memcmp(uc_memory_ + AREA_END, image_.data() + AREA_END, MEGABYTE - AREA_END) != 0) {
            ADD_FAILURE() << c.name << ": memory outside the area changed";
            // settle() restores the area only, so a stray write outside it has to be undone here
            // or every later case would report it again.
            std::memcpy(cpu_.ram(), image_.data(), MEGABYTE);
            std::memcpy(uc_memory_, image_.data(), MEGABYTE);
        }
    }
    // The interpreter's RAM is compared only as far as window A, so video memory needs its own
    // check. It is done once for the whole table and cannot tell which case was at fault.
    EXPECT_TRUE(machine_.video_memory() == video_before_) << "a case reached video memory";
    for (uint32_t i = 0; i < pc::Console::TEXT_MEMORY_BYTES; ++i) {
        if (machine_.console().load_text_memory(i) != text_before_[i]) {
            ADD_FAILURE() << "a case reached text memory at B8000h + " << hex(i, 4) << "h";
            break;
        }
    }
}

// ---- Building the tables ------------------------------------------------------------

Bytes operator+(Bytes a, const Bytes& b) {
    // Takes its left side by value and appends, so prefixes, opcode and operand can be chained:
    // Bytes{0x66} + le(0x1234, 2) is 66 34 12.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes le(uint32_t value, int bytes) {
    Bytes b;
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return b;
}

// Unicorn has no interrupt table (it hands every INT to its hook), so what INT n and
// an interrupt taken between instructions do is shown to it as PUSHF, then IF and TF
// cleared by hand, then CALL FAR to the vector, placed so that it returns where the
// interrupt returns to. The BIOS stub's return is Unicorn's IRET; HLT stops with EIP
// past it on both. Registers, segments, EIP, every flag and the stack must agree.
std::string InterpreterAgainstUnicorn::check_transfer(Transfer transfer, Random& r) {
    State start = random_state(r);
    if (r.coin()) start.eflags |= TF;  // which the interrupt must clear, and push
    start.eip = 8 + r.below(0xFF00);
    set_register(start, ESP, 16, 0x100 + r.below(0xFE00));  // room for the frame
    const uint32_t code = start.s[CS] * 16u + start.eip;
    const uint32_t stack = stack_linear(start, 0) - 6;
    const uint8_t n = static_cast<uint8_t>(0x40 + r.below(0xC0));
    const uint16_t target_cs = code_segment(r), target_ip = static_cast<uint16_t>(r.below(0xFFF0));
    const Bytes far_call = Bytes{0x9A} + le(target_ip, 2) + le(target_cs, 2);
    State ours, theirs;
    std::string wrong;
    // A single step's trap after an instruction run with TF set is Unicorn's due.
    const auto unicorn = [&](const State& state, const Bytes& bytes, uint32_t at) {
        place(uc_memory_, at, bytes);
        End end = run_unicorn(state, bytes, false);
        const bool stepped = end.interrupt == 1 && (state.eflags & TF);
        if ((end.interrupt >= 0 && !stepped) || end.error != UC_ERR_OK || !end.trouble.empty()) {
            wrong += "Unicorn stopped: " + end.trouble + std::to_string(end.interrupt) + "; ";
        }
        return end.state;
    };
    switch (transfer) {
        case Transfer::int_through_table:
        case Transfer::taken_between_instructions: {
            const bool instruction = transfer == Transfer::int_through_table;
            const Bytes vector = le(target_ip, 2) + le(target_cs, 2);
            place(cpu_.ram(), 4u * n, vector);
            place(uc_memory_, 4u * n, vector);
            cpu_.set_state(start);
            if (instruction) {
                place(cpu_.ram(), code, {0xCD, n});
                const Stop stop = cpu_.run(host_, cpu_.instructions() + 1);
                if (stop != Stop::limit) wrong += std::string("the interpreter stopped for ") + stop_name(stop) + "; ";
            } else {
                cpu_.call_interrupt(n);
            }
            ours = cpu_.state();
            // The CALL FAR ends where the interrupt's frame returns to: past the INT, or
            // at the instruction that the interrupt came before.
            const uint32_t returns_to = start.eip + (instruction ? 2 : 0);
            State pushed = unicorn(start, {0x9C}, code);
            pushed.eflags &= ~(IF | TF);
            pushed.eip = returns_to - static_cast<uint32_t>(far_call.size());
            theirs = unicorn(pushed, far_call, pushed.s[CS] * 16u + pushed.eip);
            restore(0, 0x400);
            break;
        }
        case Transfer::bios_return: {
            const Bytes frame = le(r.below(0xFFF0), 2) + le(code_segment(r), 2) + le(r.next(), 2);
            place(cpu_.ram(), stack, frame);
            place(uc_memory_, stack, frame);
            set_register(start, ESP, 16, start.r[ESP] - 6);
            cpu_.set_state(start);
            cpu_.return_from_interrupt();
            ours = cpu_.state();
            theirs = unicorn(start, {0xCF}, code);
            break;
        }
        case Transfer::hlt: {
            place(cpu_.ram(), code, {0xF4});
            cpu_.set_state(start);
            // Nothing schedules an event here: with IF set or clear, nothing wakes it.
            const Stop stop = cpu_.run(host_, cpu_.instructions() + 1);
            if (stop != Stop::halt) wrong += std::string("the interpreter stopped for ") + stop_name(stop) + "; ";
            ours = cpu_.state();
            place(uc_memory_, code, {0xF4});
            emulator::unicorn_bridge::write_state(uc_, start);
            uc_ctl_remove_cache(uc_, code, code + 1);
            emulator::unicorn_bridge::start_guarded(uc_, code, 1);
            // Unicorn stands past the HLT, as the interpreter does.
            theirs = emulator::unicorn_bridge::read_state(uc_, emulator::unicorn_bridge::Stopped::otherwise);
            break;
        }
    }
    for (int i = 0; i < 8; ++i) {
        if (ours.r[i] != theirs.r[i]) wrong += std::string(REGISTER_NAMES[i]) + " differs; ";
    }
    for (int i = 0; i < 6; ++i) {
        if (ours.s[i] != theirs.s[i]) wrong += std::string(SEGMENT_NAMES[i]) + " differs; ";
    }
    if (ours.eip != theirs.eip) wrong += "EIP differs; ";
    if (ours.eflags != theirs.eflags) wrong += "EFLAGS differ in " + flag_names(ours.eflags ^ theirs.eflags) + "; ";
    // The code placed differs between the two; the stack must not.
    restore(code - 8, 16);
    const std::string memory = settle();
    if (!memory.empty()) wrong += "memory differs (interpreter vs Unicorn): " + memory;
    if (wrong.empty()) return "";
    return wrong + "\n  start:       " + describe(start) + "\n  interpreter: " + describe(ours) +
           "\n  Unicorn:     " + describe(theirs);
}

std::string signed_hex(int32_t v) {
    // Negates as an unsigned number, which is defined for the most negative value too. A
    // displacement of -128 reads "-80h", one of 5 reads "+5h".
    return v < 0 ? "-" + hex(-static_cast<uint32_t>(v), 1) + "h" : "+" + hex(v, 1) + "h";
}

// The tables list base and index for each rm number. The ModRM byte has 0 in its reg field, which
// Table::one() fills in later, so one Address can serve many instructions.
Address address16(int mod, int rm, Random& t) {
    static const int BASE[8] = {EBX, EBX, EBP, EBP, -1, -1, EBP, EBX};
    static const int INDEX[8] = {ESI, EDI, ESI, EDI, ESI, EDI, -1, -1};
    static const char* const TEXT[8] = {"BX+SI", "BX+DI", "BP+SI", "BP+DI", "SI", "DI", "BP", "BX"};
    Address a;
    a.bytes = {static_cast<uint8_t>(mod << 6 | rm)};
    // mod 0 with rm 6 would be [BP], but the encoding gives that place to a bare 16-bit
    // displacement. It uses DS, since no BP takes part.
    if (mod == 0 && rm == 6) {
        a.displacement = t.below(0x10000);
        a.bytes = a.bytes + le(a.displacement, 2);
        a.text = "[" + hex(a.displacement, 4) + "h]";
        return a;
    }
    a.base = BASE[rm];
    a.index = INDEX[rm];
    // [SI] and [DI] have an index only. Moving it to the base gives the rest a single rule: a lone
    // register is the base.
    if (a.base < 0) std::swap(a.base, a.index);
    // Only a BP base selects SS; [SI], [BX+DI] and the like use DS.
    a.segment = a.base == EBP ? SS : DS;
    a.text = std::string("[") + TEXT[rm];
    if (mod == 1) {
        // Drawn as a signed byte and widened with its sign, as the processor does. 80h is -128,
        // which wraps below offset 0 when the register is small.
        const int8_t d = static_cast<int8_t>(t.next());
        a.displacement = static_cast<uint32_t>(d);
        a.bytes.push_back(static_cast<uint8_t>(d));
        a.text += signed_hex(d);
    } else if (mod == 2) {
        a.displacement = t.below(0x10000);
        a.bytes = a.bytes + le(a.displacement, 2);
        a.text += "+" + hex(a.displacement, 4) + "h";
    }
    a.text += "]";
    return a;
}

// A 32-bit address; `sib` is used when rm is 4. Displacements stay small and positive
// but for a byte's, so that the offset stays below 10000h.
Address address32(int mod, int rm, uint8_t sib, Random& t) {
    Address a;
    a.wide = true;
    a.bytes = {static_cast<uint8_t>(mod << 6 | rm)};
    std::string text;
    // rm 4 does not name ESP here: it says that a SIB byte follows, which is the only way to use
    // ESP as a base.
    if (rm == 4) {
        a.bytes.push_back(sib);
        a.scale = sib >> 6;
        a.index = (sib >> 3) & 7;
        a.base = sib & 7;
        // Index number 4 means that there is no index, so ESP cannot be scaled.
        if (a.index == ESP) a.index = -1;
        // Base number 5 with mod 0 means no base but a 32-bit displacement, the same exception
        // that rm 5 makes without a SIB byte. [EBP] itself must be written with a displacement of
        // 0.
        if (a.base == EBP && mod == 0) a.base = -1;
    } else if (!(rm == 5 && mod == 0)) {
        a.base = rm;
    }
    if (a.base >= 0) text = REGISTER_NAMES[a.base];
    if (a.index >= 0)
        text += (text.empty() ? "" : "+") + std::string(REGISTER_NAMES[a.index]) + "*" + std::to_string(1 << a.scale);
    // Covers both exceptions, rm 5 and SIB base 5, since either leaves no base under mod 0. The
    // displacement has four bytes even though its value is small.
    if (a.base < 0 && mod == 0) {
        a.displacement = t.below(0x6000);
        a.bytes = a.bytes + le(a.displacement, 4);
        text += (text.empty() ? "" : "+") + hex(a.displacement, 8) + "h";
    } else if (mod == 1) {
        const int8_t d = static_cast<int8_t>(t.next());
        a.displacement = static_cast<uint32_t>(d);
        a.bytes.push_back(static_cast<uint8_t>(d));
        text += signed_hex(d);
    } else if (mod == 2) {
        a.displacement = t.below(0x6000);
        a.bytes = a.bytes + le(a.displacement, 4);
        text += "+" + hex(a.displacement, 8) + "h";
    }
    // Only the base decides: EBP as an index leaves the default at DS.
    a.segment = a.base == ESP || a.base == EBP ? SS : DS;
    a.text = "[" + text + "]";
    return a;
}

// A 32-bit address whose registers have bits above 16 that only the full 32-bit sum
// takes off again: [base+disp32] or [base+index*scale].
Address address32_high(int base, uint32_t base_high, int index, int scale, uint32_t index_high, Random& t) {
    Address a;
    a.wide = true;
    a.base = base;
    a.base_high = base_high;
    a.index = index;
    a.index_high = index_high;
    a.scale = scale;
    a.segment = base == ESP || base == EBP ? SS : DS;
    const uint32_t small = t.below(0x3000);
    // Takes the high parts off modulo 2^32. With base_high 12340000h and small 100h it is
    // EDCC0100h, and 12340500h + EDCC0100h wraps to 600h. A high part such as C0000000h in an
    // index times 4 is shifted out altogether and subtracts 0.
    a.displacement = small - base_high - (index >= 0 ? index_high << scale : 0);
    if (index < 0) {
        // mod 2 with the base in rm. The base must not be ESP here, because rm 4 would announce a
        // SIB byte that is not there.
        a.bytes = Bytes{static_cast<uint8_t>(0x80 | base)} + le(a.displacement, 4);
        a.text = "[" + std::string(REGISTER_NAMES[base]) + "+" + hex(a.displacement, 8) + "h]";
    } else {
        // 84h is mod 2 with rm 4, so a SIB byte follows. The index must not be ESP, which would
        // mean no index.
        a.bytes = Bytes{0x84, static_cast<uint8_t>(scale << 6 | index << 3 | base)} + le(a.displacement, 4);
        a.text = "[" + std::string(REGISTER_NAMES[base]) + "+" + REGISTER_NAMES[index] + "*" +
                 std::to_string(1 << scale) + "+" + hex(a.displacement, 8) + "h]";
    }
    return a;
}

constexpr int V = -1;  // an immediate of the operand size: a word, a dword under 66h
// Bits for Form::operands, so that both kinds can be allowed together.
constexpr int REGISTER = 1, MEMORY = 2;

// One instruction form with a ModRM byte.
struct Form {
    std::string name;
    Bytes opcode;
    int reg = -1;       // the ModRM reg field that picks the operation, or -1: a register operand
    int imm = 0;        // immediate bytes drawn for each start: 0, 1, 2, or V
    bool sized = true;  // 66h makes the operands 32-bit
    uint32_t undefined = 0;
    // Instructions such as LEA, LES and far calls exist only with a memory operand and must not be
    // given a register.
    int operands = REGISTER | MEMORY;
    Bytes tail = {};  // fixed bytes after the ModRM operand (a shift count)
    // Handed on unchanged to every case made from the form.
    std::vector<Arrange> setups = {};
    std::vector<Arrange> pokes = {};
    Stop stop = Stop::limit;
};

// Turns instruction forms into cases. It keeps one generator and three running counters, so
// addressing forms and segments are spread over the whole table instead of each form being tried
// with all of them; AddressingModes does that thorough pass for a few instructions.
class Table {
public:
    // mod runs from 0 to 2 because mod 3 means a register operand. That gives 24 addresses of
    // either width, and the shuffle keeps neighbouring forms from sharing one mod.
    explicit Table(uint32_t seed) : t_(seed) {
        for (int mod = 0; mod < 3; ++mod) {
            for (int rm = 0; rm < 8; ++rm) a16_.push_back(address16(mod, rm, t_));
        }
        for (int mod = 0; mod < 3; ++mod) {
            for (int rm = 0; rm < 8; ++rm) a32_.push_back(address32(mod, rm, static_cast<uint8_t>(t_.next()), t_));
        }
        std::shuffle(a16_.begin(), a16_.end(), std::mt19937(seed));
        std::shuffle(a32_.begin(), a32_.end(), std::mt19937(seed + 1));
    }

    std::vector<Case> cases;
    Random& random() { return t_; }
    const std::vector<Address>& addresses16() const { return a16_; }

    // Goes round the shuffled list, so no address comes up again before the other 23 have been
    // used.
    Address next16() { return a16_[n16_++ % a16_.size()]; }
    Address next32() { return a32_[n32_++ % a32_.size()]; }
    // Gives the six segments in turn, starting with ES, as an index into SEGMENT_PREFIX.
    int next_segment() { return static_cast<int>(nseg_++ % 6); }

    // One case of a ModRM form: with a register operand (rm >= 0) or an address.
    Case& one(const Form& f, bool o32, int segment, const std::optional<Address>& address, int reg, int rm) {
        Case c;
        // Prefixes come first, in the fixed order segment, 66h, 67h. has_prefix() and repeats()
        // rely only on their standing before the opcode.
        if (segment >= 0) c.code.push_back(SEGMENT_PREFIX[segment]);
        if (o32) c.code.push_back(0x66);
        if (address && address->wide) c.code.push_back(0x67);
        c.code = c.code + f.opcode;
        if (address) {
            Bytes m = address->bytes;
            // The field is still 0, so OR sets it: reg 7 with [BX], ModRM 07h, makes 3Fh. It works
            // on a copy, leaving the address fit for the next case.
            m[0] |= static_cast<uint8_t>(reg << 3);
            c.code = c.code + m;
        } else {
            // C0h is mod 3, a register operand: reg 4 and rm 3 make E3h.
            c.code.push_back(static_cast<uint8_t>(0xC0 | reg << 3 | rm));
        }
        // Fixed trailing bytes follow the displacement, as the encoding demands; the immediates
        // drawn for each start come after these.
        c.code = c.code + f.tail;
        // V follows the operand size: two bytes, or four under 66h.
        c.immediate = f.imm == V ? (o32 ? 4 : 2) : f.imm;
        c.undefined = f.undefined;
        c.stop = f.stop;
        c.address = address;
        c.segment = segment;
        c.rm = address ? -1 : rm;
        c.reg = reg;
        c.setups = f.setups;
        c.pokes = f.pokes;
        c.name = f.name + (o32 ? " o32" : "") +
                 (segment >= 0 ? std::string(" ") + SEGMENT_NAMES[segment] + ":" : std::string()) + " " +
                 (address ? address->text : "reg " + std::to_string(reg) + ", rm " + std::to_string(rm));
        cases.push_back(c);
        // The reference is good only until the next case is added, because the vector may then
        // move its elements. Callers use it at once.
        return cases.back();
    }

    // The forms of a ModRM instruction: register operands, 16-bit addresses, a 32-bit
    // address and a segment override, each with 66h too where it applies.
    void modrm(const Form& f) {
        // A fixed reg field selects the operation; otherwise a register is drawn anew for each
        // case of the form.
        const auto reg = [&] { return f.reg >= 0 ? f.reg : static_cast<int>(t_.below(8)); };
        const std::vector<bool> sizes = f.sized ? std::vector<bool>{false, true} : std::vector<bool>{false};
        // A sized form that allows both kinds gives six cases: two with registers, two with 16-bit
        // addresses, one with a 32-bit address and one with an override. An unsized one gives
        // four.
        if (f.operands & REGISTER) {
            for (bool o32 : sizes) one(f, o32, -1, std::nullopt, reg(), static_cast<int>(t_.below(8)));
        }
        if (f.operands & MEMORY) {
            for (bool o32 : sizes) one(f, o32, -1, next16(), reg(), 0);
            // The operand size is left to chance here to keep the table short; a form without a
            // 32-bit version never gets 66h.
            one(f, f.sized && t_.coin(), -1, next32(), reg(), 0);
            const int segment = next_segment();
            one(f, f.sized && t_.coin(), segment, t_.coin() ? next16() : next32(), reg(), 0);
        }
    }

    // An instruction without ModRM, and with 66h where it applies.
    void plain(const std::string& name, const Bytes& opcode, int imm = 0, bool sized = false, uint32_t undefined = 0,
               std::vector<Arrange> setups = {}, std::vector<Arrange> pokes = {}) {
        // A sized instruction gives two cases, the second with 66h in front. A setup that cares
        // about the width finds it out through has_prefix().
        for (bool o32 : sized ? std::vector<bool>{false, true} : std::vector<bool>{false}) {
            Case c;
            c.name = name + (o32 ? " o32" : "");
            c.code = (o32 ? Bytes{0x66} : Bytes{}) + opcode;
            c.immediate = imm == V ? (o32 ? 4 : 2) : imm;
            c.undefined = undefined;
            c.setups = setups;
            c.pokes = pokes;
            cases.push_back(c);
        }
    }

    // For code written out in full. The same caution as for one() applies: the reference lasts
    // only until another case is added.
    Case& add(const std::string& name, const Bytes& code, uint32_t undefined = 0, std::vector<Arrange> setups = {}) {
        Case c;
        c.name = name;
        c.code = code;
        c.undefined = undefined;
        c.setups = std::move(setups);
        cases.push_back(c);
        return cases.back();
    }

private:
    Random t_;
    std::vector<Address> a16_, a32_;
    size_t n16_ = 0, n32_ = 0, nseg_ = 0;
};

}  // namespace

namespace {

// ---- Arrangements of a start ---------------------------------------------------------

bool has_prefix(const Case& c, uint8_t prefix) {
    // Looks at the prefixes only and stops at the opcode, so a 66h inside a displacement is not
    // mistaken for one. Unlike repeats() it steps over F2h and F3h too.
    for (uint8_t b : c.code) {
        if (b == prefix) return true;
        if (b != 0x26 && b != 0x2E && b != 0x36 && b != 0x3E && b != 0x64 && b != 0x65 && b != 0x66 && b != 0x67 &&
            b != 0xF2 && b != 0xF3) {
            return false;
        }
    }
    return false;
}

// Moves the sign bit to the top and shifts back arithmetically: 80h with 8 bits becomes -128.
// `bits` runs from 1 to 64, and 64 leaves the value as it is.
int64_t sign_extend(uint64_t v, int bits) { return static_cast<int64_t>(v << (64 - bits)) >> (64 - bits); }

enum class Quotient { fits, zero_divisor, too_big };

// DIV or IDIV of `bits` by the register rm (its ModRM number) or, rm < 0, by the
// memory operand, with a dividend and a divisor that give the quotient asked for.
Arrange divide(int bits, bool is_signed, int rm, Quotient quotient) {
    // The lambda keeps copies of its parameters, since it runs long after divide() has returned.
    return [=](Start& s, Random& r, const Case& c) {
        const uint64_t mask = bits == 32 ? 0xFFFFFFFFull : (1ull << bits) - 1;
        // Shifting a 64-bit value by 64 is undefined in C++, so the 32-bit case is written out.
        const uint64_t wide_mask = bits == 32 ? ~0ull : (1ull << (2 * bits)) - 1;
        uint64_t divisor = r.value() & mask, dividend = 0;
        if (quotient == Quotient::zero_divisor) {
            divisor = 0;
            dividend = ((static_cast<uint64_t>(r.value()) << 32) | r.value()) & wide_mask;
        } else if (!is_signed) {
            if (divisor == 0) divisor = 1 + r.below(7);
            const uint64_t low = r.value() & mask;
            uint64_t high;
            // An unsigned quotient fits exactly when the high half of the dividend is below the
            // divisor. With the byte divisor 10h, high 0Fh and low FFh, 0FFFh / 10h is FFh with
            // remainder Fh, the largest that fits.
            if (quotient == Quotient::fits) {
                high = (static_cast<uint64_t>(r.next()) << 32 | r.next()) % divisor;
            } else {
                // A high half from the divisor up to the mask makes the quotient at least 2^bits.
                // The divisor is not 0 here, so the division is refused for its size alone.
                high = divisor + (static_cast<uint64_t>(r.next()) << 32 | r.next()) % (mask - divisor + 1);
            }
            dividend = high << bits | low;
        } else if (quotient == Quotient::fits) {
            // Works backwards: picks the quotient and a remainder smaller than the divisor, then
            // multiplies out the dividend. That reaches edge quotients such as the most negative
            // one, which random dividends would hardly hit.
            int64_t d = sign_extend(divisor, bits);
            if (d == 0) d = -1;
            const int64_t q = sign_extend(r.value(), bits);
            const __int128 magnitude = d < 0 ? -static_cast<__int128>(d) : d;
            int64_t rest = static_cast<int64_t>(r.next() % static_cast<uint64_t>(magnitude));
            // The remainder has the sign of the dividend, which is negative when quotient and
            // divisor differ in sign. For -3 and 5 with a remainder of 2 the dividend is -15 - 2 =
            // -17, and -17 / 5 is -3 again; -15 + 2 would give -2.
            if ((q < 0) != (d < 0) && q != 0) rest = -rest;
            // With a quotient of 0 the dividend is the remainder itself, and either sign is right.
            if (q == 0 && r.coin()) rest = -rest;
            dividend = static_cast<uint64_t>(static_cast<__int128>(q) * d + rest) & wide_mask;
            divisor = static_cast<uint64_t>(d) & mask;
        } else {
            // A small divisor of a large dividend, or the most negative one by -1.
            const int64_t d = r.coin() ? -1 - static_cast<int64_t>(r.below(3)) : 1 + r.below(3);
            __int128 n = 0;
            const __int128 limit = static_cast<__int128>(1) << (bits - 1);
            // Draws until the quotient leaves the signed range. For bytes and a divisor of 3, 300
            // gives 100 and is drawn again, while 384 gives 128 and is taken. The 128-bit type
            // keeps the most negative dividend over -1 from overflowing here.
            do {
                n = sign_extend((static_cast<uint64_t>(r.value()) << 32 | r.value()) & wide_mask, 2 * bits);
                if (r.below(4) == 0) n = -(static_cast<__int128>(1) << (2 * bits - 1));
            } while (n / d >= -limit && n / d < limit);
            dividend = static_cast<uint64_t>(n) & wide_mask;
            // Unicorn 2.0.1 divides 8000000000000000h by -1 on the host, which takes
            // the process down with SIGFPE; by -2 it overflows as well.
            divisor = static_cast<uint64_t>(bits == 32 && d == -1 && dividend == 1ull << 63 ? -2 : d) & mask;
        }
        // A byte division takes its dividend from AX; the wider ones take the high half from DX or
        // EDX and the low half from AX or EAX.
        if (bits == 8) {
            set_register(s.state, EAX, 16, static_cast<uint32_t>(dividend));
        } else {
            set_register(s.state, EAX, bits, static_cast<uint32_t>(dividend));
            set_register(s.state, EDX, bits, static_cast<uint32_t>(dividend >> bits));
        }
        // The divisor goes in after the dividend, so the operand must not be a register that holds
        // the dividend, nor be addressed through one.
        if (rm >= 0) {
            set_register(s.state, rm, bits, static_cast<uint32_t>(divisor));
        } else {
            s.put(operand_linear(s.state, c), static_cast<uint32_t>(divisor), bits / 8);
        }
    };
}

// Sets CL alone. The rest of ECX stays random, and so does the operand when CL or ECX is itself
// being shifted.
Arrange count_in_cl(unsigned count) {
    return [count](Start& s, Random&, const Case&) { set_register(s.state, ECX, 8, count); };
}

// `high` is excluded, and must be above `low`.
Arrange ip_between(uint32_t low, uint32_t high) {
    return [=](Start& s, Random& r, const Case&) { s.state.eip = low + r.below(high - low); };
}

Arrange flag(uint32_t bit, bool set) {
    return [=](Start& s, Random&, const Case&) { s.state.eflags = set ? s.state.eflags | bit : s.state.eflags & ~bit; };
}

// A near jump or call through r/m under 66h: a target within the segment.
Arrange near_target() {
    return [](Start& s, Random&, const Case& c) {
        // Without 66h only the low 16 bits are the target, so any value will do. With it all 32
        // bits count, and the upper half must be 0 for the jump to stay in the segment.
        if (!has_prefix(c, 0x66)) return;
        if (c.rm >= 0) {
            s.state.r[c.rm] &= 0xFFFF;
        } else {
            s.put(operand_linear(s.state, c) + 2, 0, 2);
        }
    };
}

// A near or far return, IRET included: an offset within the segment and a code
// segment on the stack, all below the end of the stack segment (where a 386 would
// raise #SS for the words past it).
Arrange return_address(bool far) {
    return [far](Start& s, Random& r, const Case& c) {
        // Each item on the stack takes this many bytes, the code segment included, though only two
        // of its bytes matter.
        const int width = has_prefix(c, 0x66) ? 4 : 2;
        // SP is FFEFh at most. The longest frame, three dwords for IRET under 66h, then ends at
        // FFFAh.
        set_register(s.state, ESP, 16, r.below(0xFFF0));
        if (width == 4) s.put(stack_linear(s.state, 2), 0, 2);
        // The segment lies just above the offset. It has to be set, because a random one could
        // lead the jump out of the HLT area; the offset may stay random.
        if (far) s.put(stack_linear(s.state, width), code_segment(r), 2);
    };
}

// The far pointer of CALL FAR and JMP FAR through memory.
Arrange far_pointer() {
    return [](Start& s, Random& r, const Case& c) {
        // The offset comes first, two or four bytes, then the segment. The upper half of a long
        // offset is cleared, and the segment is drawn from the code range.
        const bool wide = has_prefix(c, 0x66);
        const uint32_t at = operand_linear(s.state, c);
        if (wide) s.put(at + 2, 0, 2);
        s.put(at + (wide ? 4 : 2), code_segment(r), 2);
    };
}

// A bit offset in the register operand that reaches at most 4 KB either side of the
// memory operand; with a 32-bit address only after it, since an offset below 0 wraps
// to one past FFFFh, a fault on a 386 and an address far away in Unicorn.
Arrange near_bit_offset() {
    return [](Start& s, Random& r, const Case& c) {
        // With a register operand the bit number is taken modulo the operand size and reaches no
        // memory, so any value is fine.
        if (!c.address) return;
        // Between -32768 and 32767 bits, which is -4096 to 4095 bytes. Should this register also
        // be the base or index of a 32-bit address, check() replaces all but its low byte
        // afterwards, and the operand still stays near.
        const int16_t offset = static_cast<int16_t>(r.next());
        s.state.r[c.reg] = static_cast<uint32_t>(c.address->wide ? offset & 0x7FFF : offset);
    };
}

// SHL of a byte by 9 leaves OF, AF and CF undefined, SAR by 9 only OF and AF, and ROL by 9 only
// OF. The processor uses five bits of the count, so 32 counts as 0 and touches no flag, and 33
// counts as 1.
uint32_t shift_undefined(int op, int bits, unsigned count) {
    const unsigned masked = count & 31;
    if (masked == 0) return 0;
    uint32_t undefined = masked == 1 ? 0 : OF;
    if (op >= 4) undefined |= AF;
    // Once the count reaches the width, the last bit shifted out is no longer defined for SHL and
    // SHR. SAR keeps shifting in copies of the sign, so its CF stays defined.
    if (op != 7 && op >= 4 && masked >= static_cast<unsigned>(bits)) undefined |= CF;
    return undefined;
}

}  // namespace

namespace {

// In the order of the opcode blocks and of the reg field in 80h to 83h, so one number picks the
// operation in both.
const char* const ALU_NAMES[8] = {"ADD", "OR", "ADC", "SBB", "AND", "SUB", "XOR", "CMP"};

TEST_F(InterpreterAgainstUnicorn, Arithmetic) {
    Table t(1);
    for (int op = 0; op < 8; ++op) {
        const std::string n = ALU_NAMES[op];
        // OR, AND and XOR leave AF undefined. The others define all six flags, so their mask is
        // empty and every flag must agree.
        const uint32_t u = op == 1 || op == 4 || op == 6 ? AF : 0;
        // Each operation has a block of eight opcodes of which the first six are its forms: SUB,
        // number 5, begins at 28h.
        const uint8_t base = static_cast<uint8_t>(op * 8);
        t.modrm({.name = n + " r/m8,r8", .opcode = {base}, .sized = false, .undefined = u});
        t.modrm({.name = n + " r/m,r", .opcode = {static_cast<uint8_t>(base + 1)}, .undefined = u});
        t.modrm({.name = n + " r8,r/m8", .opcode = {static_cast<uint8_t>(base + 2)}, .sized = false, .undefined = u});
        t.modrm({.name = n + " r,r/m", .opcode = {static_cast<uint8_t>(base + 3)}, .undefined = u});
        t.plain(n + " AL,imm8", {static_cast<uint8_t>(base + 4)}, 1, false, u);
        t.plain(n + " eAX,imm", {static_cast<uint8_t>(base + 5)}, V, true, u);
        t.modrm({.name = n + " r/m8,imm8", .opcode = {0x80}, .reg = op, .imm = 1, .sized = false, .undefined = u});
        t.modrm({.name = n + " r/m,imm", .opcode = {0x81}, .reg = op, .imm = V, .undefined = u});
        t.modrm({.name = n + " r/m,imm8", .opcode = {0x83}, .reg = op, .imm = 1, .undefined = u});
    }
    // Opcode 82h does the same as 80h. Two operations are enough to show that it is decoded, one
    // that reads CF and one that does not.
    t.modrm({.name = "ADC r/m8,imm8 (82)", .opcode = {0x82}, .reg = 2, .imm = 1, .sized = false});
    t.modrm({.name = "XOR r/m8,imm8 (82)", .opcode = {0x82}, .reg = 6, .imm = 1, .sized = false, .undefined = AF});
    for (int r = 0; r < 8; ++r) {
        t.plain("INC r", {static_cast<uint8_t>(0x40 + r)}, 0, true);
        t.plain("DEC r", {static_cast<uint8_t>(0x48 + r)}, 0, true);
    }
    t.modrm({.name = "INC r/m8", .opcode = {0xFE}, .reg = 0, .sized = false});
    t.modrm({.name = "DEC r/m8", .opcode = {0xFE}, .reg = 1, .sized = false});
    t.modrm({.name = "INC r/m", .opcode = {0xFF}, .reg = 0});
    t.modrm({.name = "DEC r/m", .opcode = {0xFF}, .reg = 1});
    // NOT has no mask because it changes no flags, so the starting ones must come through.
    t.modrm({.name = "NOT r/m8", .opcode = {0xF6}, .reg = 2, .sized = false});
    t.modrm({.name = "NOT r/m", .opcode = {0xF7}, .reg = 2});
    t.modrm({.name = "NEG r/m8", .opcode = {0xF6}, .reg = 3, .sized = false});
    t.modrm({.name = "NEG r/m", .opcode = {0xF7}, .reg = 3});
    t.modrm({.name = "TEST r/m8,r8", .opcode = {0x84}, .sized = false, .undefined = AF});
    t.modrm({.name = "TEST r/m,r", .opcode = {0x85}, .undefined = AF});
    t.plain("TEST AL,imm8", {0xA8}, 1, false, AF);
    t.plain("TEST eAX,imm", {0xA9}, V, true, AF);
    t.modrm({.name = "TEST r/m8,imm8", .opcode = {0xF6}, .reg = 0, .imm = 1, .sized = false, .undefined = AF});
    t.modrm({.name = "TEST r/m,imm", .opcode = {0xF7}, .reg = 0, .imm = V, .undefined = AF});
    // Under 66h these two are CWDE and CDQ, which sized = true tests as well.
    t.plain("CBW", {0x98}, 0, true);
    t.plain("CWD", {0x99}, 0, true);
    check(t.cases);
}

}  // namespace

namespace {

TEST_F(InterpreterAgainstUnicorn, MultiplyAndDivide) {
    Table t(2);
    // Multiplication defines only CF and OF, which tell whether the upper half of the product is
    // needed.
    const uint32_t product = SF | ZF | AF | PF;
    t.modrm({.name = "MUL r/m8", .opcode = {0xF6}, .reg = 4, .sized = false, .undefined = product});
    t.modrm({.name = "MUL r/m", .opcode = {0xF7}, .reg = 4, .undefined = product});
    t.modrm({.name = "IMUL r/m8", .opcode = {0xF6}, .reg = 5, .sized = false, .undefined = product});
    t.modrm({.name = "IMUL r/m", .opcode = {0xF7}, .reg = 5, .undefined = product});
    t.modrm({.name = "IMUL r,r/m", .opcode = {0x0F, 0xAF}, .undefined = product});
    t.modrm({.name = "IMUL r,r/m,imm", .opcode = {0x69}, .imm = V, .undefined = product});
    t.modrm({.name = "IMUL r,r/m,imm8", .opcode = {0x6B}, .imm = 1, .undefined = product});

    Random& random = t.random();
    // None of the three addresses uses AX or DX, which the dividend fills before the divisor is
    // stored. The SIB byte 73h stands for EBX+ESI*2.
    const Address bx = address16(0, 7, random);
    const Address bp_di = address16(1, 3, random);
    const Address ebx_esi = address32(1, 4, 0x73, random);
    for (bool is_signed : {false, true}) {
        const std::string name = is_signed ? "IDIV" : "DIV";
        const int reg = is_signed ? 7 : 6;
        // The rm given here must be the one given to one(), or -1 for memory, since divide()
        // places the divisor by it while one() encodes it. The flags are all undefined after a
        // division, and after a #DE the mask applies as well.
        const auto form = [&](int bits, int rm, Quotient q) {
            return Form{.name = name + (bits == 8 ? " r/m8" : " r/m"),
                        .opcode = {static_cast<uint8_t>(bits == 8 ? 0xF6 : 0xF7)},
                        .undefined = ARITHMETIC,
                        .pokes = {divide(bits, is_signed, rm, q)},
                        .stop = q == Quotient::fits ? Stop::limit : Stop::divide_error};
        };
        // CL, BL, DH and BH. AL and AH are left out because they hold the dividend; DH is free in
        // a byte division.
        for (int rm : {1, 3, 6, 7}) t.one(form(8, rm, Quotient::fits), false, -1, std::nullopt, reg, rm);
        // CX, BX, BP and SI, or their 32-bit forms. AX and DX hold the dividend and so cannot be
        // the divisor.
        for (int rm : {1, 3, 5, 6}) {
            t.one(form(16, rm, Quotient::fits), false, -1, std::nullopt, reg, rm);
            t.one(form(32, rm, Quotient::fits), true, -1, std::nullopt, reg, rm);
        }
        t.one(form(8, -1, Quotient::fits), false, -1, bx, reg, 0);
        t.one(form(16, -1, Quotient::fits), false, ES, bp_di, reg, 0);
        t.one(form(32, -1, Quotient::fits), true, -1, ebx_esi, reg, 0);
        t.one(form(8, 1, Quotient::zero_divisor), false, -1, std::nullopt, reg, 1);
        t.one(form(16, 3, Quotient::zero_divisor), false, -1, std::nullopt, reg, 3);
        t.one(form(32, -1, Quotient::zero_divisor), true, -1, bx, reg, 0);
        t.one(form(8, 7, Quotient::too_big), false, -1, std::nullopt, reg, 7);
        t.one(form(16, -1, Quotient::too_big), false, -1, bp_di, reg, 0);
        t.one(form(32, 6, Quotient::too_big), true, -1, std::nullopt, reg, 6);
    }

    // 0Ah is the usual base; the others check that the byte in the instruction is used and not
    // assumed, including a large one.
    for (uint8_t base : {0x0A, 0x07, 0x10, 0x01, 0xFF}) {
        t.add("AAM " + hex(base, 2) + "h", {0xD4, base}, OF | AF | CF);
        t.add("AAD " + hex(base, 2) + "h", {0xD5, base}, OF | AF | CF);
    }
    // AAD multiplies by its base, so 0 is harmless there. AAM divides by it, so 0 must raise #DE,
    // which the next case expects.
    t.add("AAD 00h", {0xD5, 0x00}, OF | AF | CF);
    Case& aam_zero = t.add("AAM 00h", {0xD4, 0x00});
    aam_zero.stop = Stop::divide_error;
    check(t.cases);
}

const char* const SHIFT_NAMES[8] = {"ROL", "ROR", "RCL", "RCR", "SHL", "SHR", "SAL", "SAR"};

TEST_F(InterpreterAgainstUnicorn, ShiftsAndRotates) {
    Table t(3);
    Random& random = t.random();
    for (int op = 0; op < 8; ++op) {
        const std::string n = SHIFT_NAMES[op];
        // The counts sit around the byte and word widths and at 31, the largest that is not
        // reduced. The last but one is always 32 to 255 and so checks that the count is cut to
        // five bits.
        std::vector<unsigned> counts = {0, 1, 7, 8, 9, 15, 16, 17, 31, 32 + random.below(224), random.below(256)};
        for (unsigned count : counts) {
            const std::string by = " by " + std::to_string(count);
            // The same count is given either as a fixed byte after the operand or in CL. It is
            // fixed for the whole case and not drawn per start, because the undefined flags depend
            // on it.
            const auto form = [&](const char* what, uint8_t opcode, int bits) {
                Form f{.name = n + what + by,
                       .opcode = {opcode},
                       .reg = op,
                       .undefined = shift_undefined(op, bits, count)};
                if (opcode == 0xC0 || opcode == 0xC1) {
                    f.tail = {static_cast<uint8_t>(count)};
                } else {
                    f.setups = {count_in_cl(count)};
                }
                return f;
            };
            const int rm = static_cast<int>(random.below(8));
            t.one(form(" r/m8,imm8", 0xC0, 8), false, -1, std::nullopt, op, rm);
            t.one(form(" r/m,imm8", 0xC1, 16), false, -1, std::nullopt, op, rm);
            t.one(form(" r/m,imm8", 0xC1, 32), true, -1, std::nullopt, op, rm);
            t.one(form(" r/m8,CL", 0xD2, 8), false, -1, std::nullopt, op, rm);
            t.one(form(" r/m,CL", 0xD3, 16), false, -1, std::nullopt, op, rm);
            t.one(form(" r/m,CL", 0xD3, 32), true, -1, std::nullopt, op, rm);
            // Memory operands share the arithmetic with registers, so a few counts are enough to
            // cover loading and storing.
            if (count == 1 || count == 17 || count > 31) {
                t.one(form(" r/m8,imm8", 0xC0, 8), false, -1, t.next16(), op, 0);
                t.one(form(" r/m,imm8", 0xC1, 32), true, -1, t.next32(), op, 0);
                t.one(form(" r/m,CL", 0xD3, 16), false, t.next_segment(), t.next16(), op, 0);
                t.one(form(" r/m8,CL", 0xD2, 8), false, -1, t.next32(), op, 0);
            }
        }
        // The width makes no difference for a count of 1, so the mask for bytes serves the wider
        // form too.
        const uint32_t by_one = shift_undefined(op, 8, 1);
        t.modrm({.name = n + " r/m8,1", .opcode = {0xD0}, .reg = op, .sized = false, .undefined = by_one});
        t.modrm({.name = n + " r/m,1", .opcode = {0xD1}, .reg = op, .undefined = by_one});
    }
    check(t.cases);
}

TEST_F(InterpreterAgainstUnicorn, Moves) {
    Table t(4);
    Random& random = t.random();
    t.modrm({.name = "MOV r/m8,r8", .opcode = {0x88}, .sized = false});
    t.modrm({.name = "MOV r/m,r", .opcode = {0x89}});
    t.modrm({.name = "MOV r8,r/m8", .opcode = {0x8A}, .sized = false});
    t.modrm({.name = "MOV r,r/m", .opcode = {0x8B}});
    t.modrm({.name = "MOV r/m8,imm8", .opcode = {0xC6}, .reg = 0, .imm = 1, .sized = false});
    t.modrm({.name = "MOV r/m,imm", .opcode = {0xC7}, .reg = 0, .imm = V});
    for (int r = 0; r < 8; ++r) {
        t.plain("MOV r8,imm8", {static_cast<uint8_t>(0xB0 + r)}, 1);
        t.plain("MOV r,imm", {static_cast<uint8_t>(0xB8 + r)}, V, true);
    }
    for (uint8_t op : {0xA0, 0xA1, 0xA2, 0xA3}) {
        // In A0h to A3h bit 1 gives the direction, set for a store, and bit 0 the size, clear for
        // a byte.
        const std::string name = std::string("MOV ") + (op & 2 ? "moffs,acc" : "acc,moffs") + (op & 1 ? "" : "8");
        const uint32_t offset = random.below(0x10000);
        t.add(name, Bytes{op} + le(offset, 2));
        // Under 67h the offset takes four bytes; its value stays below 10000h and so within the
        // segment.
        t.add(name + " a32", Bytes{0x67, op} + le(random.below(0x10000), 4));
        const int segment = t.next_segment();
        t.add(name + " " + SEGMENT_NAMES[segment] + ":", Bytes{SEGMENT_PREFIX[segment], op} + le(offset, 2));
        if (op & 1) t.add(name + " o32", Bytes{0x66, op} + le(random.below(0x10000), 2));
    }
    for (int s = 0; s < 6; ++s) {
        const std::string sreg = SEGMENT_NAMES[s];
        // With a register operand 66h changes what is written. A store to memory is a word in
        // either case, so the next line tries it without the prefix.
        t.modrm({.name = "MOV r/m," + sreg, .opcode = {0x8C}, .reg = s, .operands = REGISTER});
        t.modrm({.name = "MOV r/m," + sreg, .opcode = {0x8C}, .reg = s, .sized = false, .operands = MEMORY});
        // CS cannot be the destination of a MOV: that encoding is invalid. The other segment
        // registers may take any random value, since nothing is executed after the load.
        if (s != CS) t.modrm({.name = "MOV " + sreg + ",r/m", .opcode = {0x8E}, .reg = s, .sized = false});
    }
    t.modrm({.name = "MOVZX r,r/m8", .opcode = {0x0F, 0xB6}});
    t.modrm({.name = "MOVZX r,r/m16", .opcode = {0x0F, 0xB7}});
    t.modrm({.name = "MOVSX r,r/m8", .opcode = {0x0F, 0xBE}});
    t.modrm({.name = "MOVSX r,r/m16", .opcode = {0x0F, 0xBF}});
    t.modrm({.name = "XCHG r/m8,r8", .opcode = {0x86}, .sized = false});
    t.modrm({.name = "XCHG r/m,r", .opcode = {0x87}});
    // Number 0 is 90h, an exchange of eAX with itself, which is NOP.
    for (int r = 0; r < 8; ++r) t.plain("XCHG eAX,r", {static_cast<uint8_t>(0x90 + r)}, 0, true);
    check(t.cases);
}

// Every addressing form: LEA with every register at random, and MOV through each form
// for the segment it defaults to or is told.
TEST_F(InterpreterAgainstUnicorn, AddressingModes) {
    Table t(5);
    Random& random = t.random();
    const Form lea{.name = "LEA r,m", .opcode = {0x8D}, .operands = MEMORY};
    const Form load{.name = "MOV r,r/m", .opcode = {0x8B}};
    const Form store{.name = "MOV r/m,r", .opcode = {0x89}};
    std::vector<Address> wide;
    for (int mod = 0; mod < 3; ++mod) {
        for (int rm = 0; rm < 8; ++rm) {
            // rm 4 needs a SIB byte, and the loop below covers those with every pair of base and
            // index.
            if (rm != 4) wide.push_back(address32(mod, rm, 0, random));
        }
    }
    for (uint8_t base = 0; base < 8; ++base) {
        for (uint8_t index = 0; index < 8; ++index) {
            // Goes through all 64 pairs of base and index, those that mean no index or no base
            // included, each with a random scale and mod.
            const uint8_t sib = static_cast<uint8_t>(random.below(4) << 6 | index << 3 | base);
            wide.push_back(address32(static_cast<int>(random.below(3)), 4, sib, random));
        }
    }
    for (const Address& a : t.addresses16()) {
        // LEA computes an address without using it, so the case drops its address: check() then
        // leaves the registers fully random, and sums that wrap or exceed a segment are tested
        // too.
        for (bool o32 : {false, true}) t.one(lea, o32, -1, a, static_cast<int>(random.below(8)), 0).address.reset();
        t.one(load, false, -1, a, static_cast<int>(random.below(8)), 0);
        t.one(load, random.coin(), t.next_segment(), a, static_cast<int>(random.below(8)), 0);
        t.one(store, random.coin(), t.next_segment(), a, static_cast<int>(random.below(8)), 0);
    }
    for (const Address& a : wide) {
        t.one(lea, random.coin(), -1, a, static_cast<int>(random.below(8)), 0).address.reset();
        t.one(load, random.coin(), random.below(3) == 0 ? t.next_segment() : -1, a, static_cast<int>(random.below(8)),
              0);
    }
    // The displacement takes 12340000h off again, so an engine that cut the registers to 16 bits
    // but kept the displacement would miss the operand.
    t.one(load, true, -1, address32_high(EAX, 0x12340000, -1, 0, 0, random), ECX, 0);
    t.one(store, false, -1, address32_high(EBP, 0xFFFF0000, -1, 0, 0, random), EDX, 0);
    // C0000000h times 4 is shifted out of 32 bits, so the scaled index must wrap before it is of
    // any use.
    t.one(load, false, -1, address32_high(EBX, 0, ESI, 2, 0xC0000000, random), EDI, 0);
    t.one(store, true, FS, address32_high(ESP, 0x00010000, EDI, 3, 0x20000000, random), EAX, 0);
    check(t.cases);
}

TEST_F(InterpreterAgainstUnicorn, Stack) {
    Table t(6);
    Random& random = t.random();
    // Number 4 is the stack pointer itself, where it matters whether the value before or after the
    // step is pushed or kept.
    for (int r = 0; r < 8; ++r) {
        t.plain("PUSH r", {static_cast<uint8_t>(0x50 + r)}, 0, true);
        t.plain("POP r", {static_cast<uint8_t>(0x58 + r)}, 0, true);
    }
    t.plain("PUSH imm", {0x68}, V, true);
    t.plain("PUSH imm8", {0x6A}, 1, true);
    t.modrm({.name = "PUSH r/m", .opcode = {0xFF}, .reg = 6});
    const Form pop{.name = "POP r/m", .opcode = {0x8F}, .reg = 0};
    t.modrm(pop);
    // SIB 24h is an ESP base without an index. POP computes such an address after it has moved
    // ESP, and the store lands elsewhere if the order is wrong.
    const Address esp = address32(1, 4, 0x24, random);
    t.one(pop, false, -1, esp, 0, 0);
    t.one(pop, true, -1, esp, 0, 0);
    // ES, CS, SS and DS have opcodes eight apart: 06h, 0Eh, 16h and 1Eh for PUSH. There is no POP
    // CS, since 0Fh leads into the two-byte opcodes.
    for (int s = 0; s < 4; ++s) {
        t.plain(std::string("PUSH ") + SEGMENT_NAMES[s], {static_cast<uint8_t>(0x06 + 8 * s)}, 0, true);
        if (s != CS) t.plain(std::string("POP ") + SEGMENT_NAMES[s], {static_cast<uint8_t>(0x07 + 8 * s)}, 0, true);
    }
    t.plain("PUSH FS", {0x0F, 0xA0}, 0, true);
    t.plain("POP FS", {0x0F, 0xA1}, 0, true);
    t.plain("PUSH GS", {0x0F, 0xA8}, 0, true);
    t.plain("POP GS", {0x0F, 0xA9}, 0, true);
    t.plain("PUSHA", {0x60}, 0, true);
    t.plain("POPA", {0x61}, 0, true);
    t.plain("PUSHF", {0x9C}, 0, true);
    t.plain("POPF", {0x9D}, 0, true);
    t.plain("LEAVE", {0xC9}, 0, true);
    check(t.cases);
}

TEST_F(InterpreterAgainstUnicorn, FlagInstructions) {
    Table t(7);
    t.plain("SAHF", {0x9E});
    t.plain("LAHF", {0x9F});
    t.plain("CMC", {0xF5});
    t.plain("CLC", {0xF8});
    t.plain("STC", {0xF9});
    t.plain("CLI", {0xFA});
    t.plain("STI", {0xFB});
    t.plain("CLD", {0xFC});
    t.plain("STD", {0xFD});
    // The low four bits of the opcode are the condition, as in Jcc. Random flags make each
    // condition come out both ways over the starts.
    for (int cc = 0; cc < 16; ++cc) {
        t.modrm({.name = "SETcc " + hex(cc, 1),
                 .opcode = {0x0F, static_cast<uint8_t>(0x90 + cc)},
                 .reg = 0,
                 .sized = false});
    }
    check(t.cases);
}

TEST_F(InterpreterAgainstUnicorn, JumpsCallsAndReturns) {
    Table t(8);
    Random& random = t.random();
    // From -1000h to FFFh. Under 66h the target is not cut to 16 bits, so it must not leave the
    // segment.
    const auto rel32 = [&] {
        return le(static_cast<uint32_t>(static_cast<int32_t>(random.below(0x2000)) - 0x1000), 4);
    };
    // From 1000h a jump back of 1000h still ends at 0 or above, and from DFFFh one forward by FFFh
    // stays below 10000h.
    const Arrange inside = ip_between(0x1000, 0xE000);
    for (int cc = 0; cc < 16; ++cc) {
        const std::string name = "Jcc " + hex(cc, 1);
        // Without 66h the new IP wraps at 64 KB, so these may start anywhere in the segment and
        // the wrap is tested as well.
        t.plain(name + " rel8", {static_cast<uint8_t>(0x70 + cc)}, 1);
        t.plain(name + " rel16", {0x0F, static_cast<uint8_t>(0x80 + cc)}, 2);
        t.add(name + " rel32 o32", Bytes{0x66, 0x0F, static_cast<uint8_t>(0x80 + cc)} + rel32(), 0, {inside});
    }
    t.add("JZ rel8 o32", {0x66, 0x74}, 0, {inside}).immediate = 1;
    t.add("JNS rel8 o32", {0x66, 0x79}, 0, {inside}).immediate = 1;
    t.plain("JMP rel8", {0xEB}, 1);
    t.plain("JMP rel16", {0xE9}, 2);
    t.add("JMP rel32 o32", Bytes{0x66, 0xE9} + rel32(), 0, {inside});
    const char* const LOOPS[4] = {"LOOPNE", "LOOPE", "LOOP", "JCXZ"};
    for (int i = 0; i < 4; ++i) {
        const uint8_t op = static_cast<uint8_t>(0xE0 + i);
        t.plain(LOOPS[i], {op}, 1);
        // Under 67h the count is all of ECX instead of CX; the two differ when CX is 0 and the
        // upper half is not, or on the borrow out of CX.
        t.add(std::string(LOOPS[i]) + " a32", {0x67, op}).immediate = 1;
        t.add(std::string(LOOPS[i]) + " o32", {0x66, op}, 0, {inside}).immediate = 1;
    }
    t.plain("CALL rel16", {0xE8}, 2);
    t.add("CALL rel32 o32", Bytes{0x66, 0xE8} + rel32(), 0, {inside});
    t.modrm({.name = "CALL r/m", .opcode = {0xFF}, .reg = 2, .pokes = {near_target()}});
    t.modrm({.name = "JMP r/m", .opcode = {0xFF}, .reg = 4, .pokes = {near_target()}});
    t.plain("RET", {0xC3}, 0, true, 0, {}, {return_address(false)});
    // The immediate is released from the stack after the return address is read. It may be
    // anything, as SP simply wraps.
    t.plain("RET imm16", {0xC2}, 2, true, 0, {}, {return_address(false)});
    t.plain("RETF", {0xCB}, 0, true, 0, {}, {return_address(true)});
    t.plain("RETF imm16", {0xCA}, 2, true, 0, {}, {return_address(true)});
    // Takes the same frame as a far return, with the flags above the segment left as whatever the
    // stack memory holds.
    t.plain("IRET", {0xCF}, 0, true, 0, {}, {return_address(true)});
    for (int i = 0; i < 2; ++i) {
        const Bytes selector = le(code_segment(random), 2);
        t.add("CALL ptr16:16", Bytes{0x9A} + le(random.below(0x10000), 2) + selector);
        t.add("JMP ptr16:16", Bytes{0xEA} + le(random.below(0x10000), 2) + selector);
        t.add("CALL ptr16:32 o32", Bytes{0x66, 0x9A} + le(random.below(0x10000), 4) + selector);
        t.add("JMP ptr16:32 o32", Bytes{0x66, 0xEA} + le(random.below(0x10000), 4) + selector);
    }
    t.modrm({.name = "CALL m16:16", .opcode = {0xFF}, .reg = 3, .operands = MEMORY, .pokes = {far_pointer()}});
    t.modrm({.name = "JMP m16:16", .opcode = {0xFF}, .reg = 5, .operands = MEMORY, .pokes = {far_pointer()}});
    check(t.cases);
}

const char* const STRING_NAMES[] = {"MOVS", "CMPS", "STOS", "LODS", "SCAS"};
// The byte forms; the word or dword form is the next opcode.
const uint8_t STRING_OPCODES[] = {0xA4, 0xA6, 0xAA, 0xAC, 0xAE};

// A repeated CMPS or SCAS that goes on for a random part of its count: the elements
// before agree (REPE) or differ (REPNE), the one after does the opposite.
Arrange matching_run(uint8_t op, int bytes, uint8_t rep, bool wide) {
    // Has to run after the count, the pointers and DF are set, since it reads all of them to place
    // the elements. `op` is the byte opcode whatever the element size, because only A6h and AEh
    // are told apart below.
    return [=](Start& s, Random& r, const Case& c) {
        const uint32_t mask = wide ? 0xFFFFFFFFu : 0xFFFFu;
        const uint32_t value_mask = bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
        const uint32_t count = s.state.r[ECX] & mask;
        // From 0 to the whole count. At the count itself no element breaks the run, so the
        // instruction ends because the count is used up.
        const uint32_t run = r.below(count + 1);
        const int32_t step = s.state.eflags & DF ? -bytes : bytes;
        const int source = c.segment >= 0 ? c.segment : DS;
        for (uint32_t i = 0; i <= run && i < count; ++i) {
            // SCAS compares with AL, AX or EAX, which is the same for every element; CMPS gets a
            // fresh value each time.
            const uint32_t a = op == 0xAE ? register_value(s.state, EAX, 8 * bytes) : r.value() & value_mask;
            // Under REPE the elements before `run` are equal and the one at `run` is not. Under
            // REPNE both sides turn round, so the comparison of the two truths covers both.
            const bool equal = (i < run) == (rep == 0xF3);
            // The XOR is with 1 up to the largest value of the size, never 0, so the two differ
            // and still fit the element.
            const uint32_t b = equal ? a : a ^ (1 + r.below(value_mask));
            // Unsigned arithmetic wraps, so going down works too: element 3 with a step of -2 is
            // at FFFFFFFAh, which added to the pointer and masked is 6 bytes lower.
            const uint32_t at = static_cast<uint32_t>(i) * static_cast<uint32_t>(step);
            if (op == 0xA6) s.put(s.state.s[source] * 16u + ((s.state.r[ESI] + at) & mask), a, bytes);
            s.put(s.state.s[ES] * 16u + ((s.state.r[EDI] + at) & mask), b, bytes);
        }
    };
}

TEST_F(InterpreterAgainstUnicorn, StringInstructions) {
    Table t(9);
    for (int i = 0; i < 5; ++i) {
        const uint8_t op = STRING_OPCODES[i];
        const bool compares = op == 0xA6 || op == 0xAE;
        for (int bytes : {1, 2, 4}) {
            for (uint8_t rep : {0x00, 0xF3, 0xF2}) {
                // REPNE has a meaning of its own only for CMPS and SCAS.
                if (rep == 0xF2 && !compares) continue;
                for (bool down : {false, true}) {
                    for (bool wide : {false, true}) {
                        Bytes code;
                        if (bytes == 4) code.push_back(0x66);
                        if (wide) code.push_back(0x67);
                        if (rep) code.push_back(rep);
                        code.push_back(static_cast<uint8_t>(op + (bytes > 1)));
                        const std::string name = std::string(rep == 0      ? ""
                                                             : rep == 0xF2 ? "REPNE "
                                                             : compares    ? "REPE "
                                                                           : "REP ") +
                                                 STRING_NAMES[i] + " " + std::to_string(bytes) +
                                                 (down ? " down" : " up") + (wide ? " a32" : "");
                        Case& c = t.add(name, code, 0, {flag(DF, down)});
                        c.setups.push_back([rep, wide](Start& s, Random& r, const Case&) {
                            // With 32-bit addressing the pointers do not wrap at 64 KB. From 100h
                            // to EFFFh there is room both ways, since 23 dwords take only 92
                            // bytes.
                            if (wide) {
                                s.state.r[ESI] = 0x100 + r.below(0xEF00);
                                s.state.r[EDI] = 0x100 + r.below(0xEF00);
                            }
                            // A full-width count keeps ECX small under 67h, where the upper half
                            // counts too. A count of 0 is given extra weight: the instruction must
                            // then change nothing but EIP.
                            if (rep) set_register(s.state, ECX, wide ? 32 : 16, r.below(8) == 0 ? 0 : r.below(24));
                        });
                        // Added last, because setups run in order and this one depends on the two
                        // before it.
                        if (rep && compares) c.setups.push_back(matching_run(op, bytes, rep, wide));
                    }
                }
            }
        }
    }
    // An override moves only the source; the destination of MOVS and CMPS stays in ES.
    for (uint8_t op : {0xA4, 0xA5, 0xA6, 0xAC, 0xA7, 0xAD}) {
        const int segment = t.next_segment();
        t.add(std::string(SEGMENT_NAMES[segment]) + ": string " + hex(op, 2) + "h", {SEGMENT_PREFIX[segment], op});
    }
    for (uint8_t op : {0xA4, 0xA7}) {
        const int segment = t.next_segment();
        Case& c = t.add(std::string(SEGMENT_NAMES[segment]) + ": REP string " + hex(op, 2) + "h",
                        {SEGMENT_PREFIX[segment], 0xF3, op});
        c.setups.push_back([](Start& s, Random& r, const Case&) { set_register(s.state, ECX, 16, r.below(24)); });
        // Tells matching_run() where the source elements belong. Without it they would go to DS
        // while the instruction reads the overriding segment.
        c.segment = segment;
        // A7h is passed as the byte opcode A6h with a size of two.
        if (op == 0xA7) c.setups.push_back(matching_run(0xA6, 2, 0xF3, false));
    }
    check(t.cases);
}

TEST_F(InterpreterAgainstUnicorn, InterruptsThroughTheTableAndBack) {
    const char* const NAMES[] = {"INT n through the table", "an interrupt taken between instructions",
                                 "the BIOS stub's return", "HLT"};
    Random r(0x1A7E);
    for (int transfer = 0; transfer < 4; ++transfer) {
        int failures = 0;
        std::string first;
        for (int n = 0; n < STARTS; ++n) {
            const std::string wrong = check_transfer(static_cast<Transfer>(transfer), r);
            if (!wrong.empty() && failures++ == 0) first = wrong;
        }
        if (failures) ADD_FAILURE() << NAMES[transfer] << ": " << first << "\n  (" << failures << " starts differ)";
    }
}

TEST_F(InterpreterAgainstUnicorn, BitInstructions) {
    Table t(10);
    // CF receives the bit, and ZF is left out of the mask as well, so it must agree with Unicorn
    // after a bit test.
    const uint32_t bit_test = OF | SF | AF | PF;
    const char* const NAMES[4] = {"BT", "BTS", "BTR", "BTC"};
    for (int i = 0; i < 4; ++i) {
        const std::string n = NAMES[i];
        // The four opcodes are eight apart: A3h, ABh, B3h and BBh. Only this form can reach memory
        // beyond its operand, hence the limit on the bit offset; an immediate bit number stays
        // within the operand.
        t.modrm({.name = n + " r/m,r",
                 .opcode = {0x0F, static_cast<uint8_t>(0xA3 + 8 * i)},
                 .undefined = bit_test,
                 .setups = {near_bit_offset()}});
        t.modrm({.name = n + " r/m,imm8", .opcode = {0x0F, 0xBA}, .reg = 4 + i, .imm = 1, .undefined = bit_test});
    }
    // Only ZF is defined. Registers have no mask, so for a source of 0 the destination must also
    // end as it does in Unicorn.
    t.modrm({.name = "BSF r,r/m", .opcode = {0x0F, 0xBC}, .undefined = CF | OF | SF | AF | PF});
    t.modrm({.name = "BSR r,r/m", .opcode = {0x0F, 0xBD}, .undefined = CF | OF | SF | AF | PF});
    check(t.cases);
}

TEST_F(InterpreterAgainstUnicorn, TableLookupAndFarPointers) {
    Table t(11);
    t.plain("XLAT", {0xD7});
    // XLAT adds AL to EBX, so the highest offset is FEFFh + FFh = FFFEh. Without 67h the sum wraps
    // at 16 bits and BX needs no limit.
    t.add("XLAT a32", {0x67, 0xD7}, 0, {[](Start& s, Random& r, const Case&) { s.state.r[EBX] = r.below(0xFF00); }});
    for (int i = 0; i < 3; ++i) {
        const int segment = t.next_segment();
        t.add(std::string("XLAT ") + SEGMENT_NAMES[segment] + ":", {SEGMENT_PREFIX[segment], 0xD7});
    }
    // Offset and segment come from random memory. Any segment value will do, since it is loaded
    // here and not used for an access.
    t.modrm({.name = "LES r,m16:16", .opcode = {0xC4}, .operands = MEMORY});
    t.modrm({.name = "LDS r,m16:16", .opcode = {0xC5}, .operands = MEMORY});
    t.modrm({.name = "LSS r,m16:16", .opcode = {0x0F, 0xB2}, .operands = MEMORY});
    t.modrm({.name = "LFS r,m16:16", .opcode = {0x0F, 0xB4}, .operands = MEMORY});
    t.modrm({.name = "LGS r,m16:16", .opcode = {0x0F, 0xB5}, .operands = MEMORY});
    check(t.cases);
}

}  // namespace
