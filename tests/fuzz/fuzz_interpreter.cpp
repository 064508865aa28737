// One instruction on the interpreter and on Unicorn, from the same state over the same
// memory: unless the interpreter leaves the instruction to Unicorn, or Unicorn faults
// on it, both must end with the same general and segment registers, EIP, flags and
// memory.
//
// The input is a starting state and up to 15 bytes of code:
//   0       bit 0: EBX, ESP, EBP, ESI and EDI keep their upper halves (else cleared,
//           so that 32-bit addresses made of them stay within a segment)
//   1-32    EAX ECX EDX EBX ESP EBP ESI EDI, SP at most FFEFh
//   33-44   ES CS SS DS FS GS, each taken modulo 9000h; CS modulo 100h, plus 0F00h
//   45-46   IP, modulo FFF0h, so that the code lies inside its segment
//   47-48   FLAGS: CF PF AF ZF SF IF DF OF IOPL NT (TF stays clear)
//   49-63   the instruction
//
// Everything must stay in RAM below A0000h. Unicorn maps nothing else: an instruction
// that reaches further fails there with an unmapped access, and the input is skipped.
// Segments below 9000h keep every 16-bit offset in RAM; it is 32-bit offsets and far
// jumps that can go past.
//
// Unicorn 2.0.1 calls abort() on some code it cannot translate, and it translates
// more than the one instruction it runs: the rest of the block after it, and the
// block where it jumps to. So the code segments lie in an area of HLTs, the only
// memory Unicorn may execute (a jump elsewhere is a fetch fault, and skipped); the
// interpreter runs the input once first to tell how long the instruction is, and
// HLTs follow it.
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "host/emulator/interpreter.h"
#include "host/emulator/unicorn_bridge.h"
#include "host/pc/machine.h"

namespace {

using emulator::Interpreter;
using State = Interpreter::State;
using Stop = Interpreter::Stop;

constexpr uint32_t RAM = Interpreter::WINDOW_A;
constexpr uint16_t CODE_SEGMENT = 0x0F00;
constexpr uint32_t CODE_BEGIN = 0xF000, CODE_END = 0x20000;
constexpr uint32_t PAGE = 0x1000;
constexpr size_t HEADER = 49, MAX_CODE = 15;
constexpr uint8_t HLT = 0xF4;
constexpr uint32_t CF = 0x0001, PF = 0x0004, AF = 0x0010, ZF = 0x0040, SF = 0x0080, IF = 0x0200, DF = 0x0400,
                   OF = 0x0800, IOPL = 0x3000, NT = 0x4000;
// The flags compared. AF is left out: the processor leaves it undefined after the
// logic instructions, shifts and rotates, MUL and IMUL, DIV and IDIV, AAM and AAD and
// BT, and the fuzzer does not know which instruction it has. CF, OF, SF, ZF and PF are
// undefined after some instructions too (all of them after DIV), but there the
// interpreter means to do what Unicorn does, and it is held to that.
constexpr uint32_t COMPARED_FLAGS = CF | PF | ZF | SF | DF | OF;

class Host : public emulator::Host {
public:
    Serviced interrupt(uint8_t) override { return Serviced::stop; }
    bool bios_stub(uint32_t) override { return false; }
    bool clock_event() override { return true; }
    bool port_in(uint16_t, unsigned, uint32_t&) override { return false; }
    bool port_out(uint16_t, unsigned, uint32_t) override { return false; }
};

struct Engines {
    pc::Machine machine;
    Interpreter cpu{machine.video(), machine.console()};
    Host host;
    std::vector<uint8_t> image;  // RAM as each input finds it
    uint8_t* uc_memory = nullptr;
    uc_engine* uc = nullptr;
    uc_context* clean = nullptr;
    int exception = -1;
    bool port = false;
    uint64_t runs = 0;

    Engines() : image(RAM) {
        uint32_t x = 0x2545F491;
        for (auto& b : image) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<uint8_t>(x >> 24);
        }
        std::fill(image.begin() + CODE_BEGIN, image.begin() + CODE_END, HLT);
        std::memcpy(cpu.ram(), image.data(), RAM);
        uc_memory = static_cast<uint8_t*>(std::aligned_alloc(PAGE, RAM));
        std::memcpy(uc_memory, image.data(), RAM);
    }

    // Unicorn's translations pile up in memory of its own: a fresh engine now and then
    // gives it back.
    void close_unicorn() {
        if (!uc) return;
        uc_context_free(clean);
        uc_close(uc);
        uc = nullptr;
        clean = nullptr;
        exception = -1;
    }

    // Unicorn, opened again after it broke or was closed.
    bool open_unicorn() {
        if (uc) return true;
        if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc) != UC_ERR_OK) return false;
        const uint32_t data = UC_PROT_READ | UC_PROT_WRITE;
        uc_mem_map_ptr(uc, 0, CODE_BEGIN, data, uc_memory);
        uc_mem_map_ptr(uc, CODE_BEGIN, CODE_END - CODE_BEGIN, UC_PROT_ALL, uc_memory + CODE_BEGIN);
        uc_mem_map_ptr(uc, CODE_END, RAM - CODE_END, data, uc_memory + CODE_END);
        uc_hook hook;
        uc_hook_add(uc, &hook, UC_HOOK_INTR,
                    reinterpret_cast<void*>(+[](uc_engine* engine, uint32_t number, void* self) {
                        static_cast<Engines*>(self)->exception = static_cast<int>(number);
                        uc_emu_stop(engine);
                    }),
                    this, 1, 0);
        uc_hook_add(uc, &hook, UC_HOOK_INSN,
                    reinterpret_cast<void*>(+[](uc_engine* engine, uint32_t, int, void* self) -> uint32_t {
                        static_cast<Engines*>(self)->port = true;
                        uc_emu_stop(engine);
                        return 0;
                    }),
                    this, 1, 0, UC_X86_INS_IN);
        uc_hook_add(uc, &hook, UC_HOOK_INSN,
                    reinterpret_cast<void*>(+[](uc_engine* engine, uint32_t, int, uint32_t, void* self) {
                        static_cast<Engines*>(self)->port = true;
                        uc_emu_stop(engine);
                    }),
                    this, 1, 0, UC_X86_INS_OUT);
        uc_context_alloc(uc, &clean);
        uc_context_save(uc, clean);
        return true;
    }

    // Both memories back to the image, page by page where either has changed; what
    // differed between the two, if anything.
    std::string settle() {
        std::string differences;
        uint8_t* ram = cpu.ram();
        for (uint32_t page = 0; page < RAM; page += PAGE) {
            if (std::memcmp(ram + page, &image[page], PAGE) == 0 &&
                std::memcmp(uc_memory + page, &image[page], PAGE) == 0) {
                continue;
            }
            for (uint32_t a = page; a < page + PAGE && differences.size() < 200; ++a) {
                if (ram[a] == uc_memory[a]) continue;
                char text[40];
                std::snprintf(text, sizeof text, "%05Xh: %02X vs %02X (was %02X); ", a, ram[a], uc_memory[a], image[a]);
                differences += text;
            }
            std::memcpy(ram + page, &image[page], PAGE);
            std::memcpy(uc_memory + page, &image[page], PAGE);
        }
        return differences;
    }
};

Engines& engines() {
    static Engines e;
    return e;
}

uint32_t read32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool is_prefix(uint8_t b) {
    return b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0x64 || b == 0x65 || b == 0x66 || b == 0x67 ||
           b == 0xF0 || b == 0xF2 || b == 0xF3;
}

std::string describe(const State& s) {
    static const char* const NAMES[14] = {"EAX", "ECX", "EDX", "EBX", "ESP", "EBP", "ESI",
                                          "EDI", "ES",  "CS",  "SS",  "DS",  "FS",  "GS"};
    char text[320];
    std::snprintf(text, sizeof text,
                  "%s=%08X %s=%08X %s=%08X %s=%08X %s=%08X %s=%08X %s=%08X %s=%08X %s=%04X %s=%04X %s=%04X %s=%04X "
                  "%s=%04X %s=%04X EIP=%08X EFLAGS=%08X",
                  NAMES[0], s.r[0], NAMES[1], s.r[1], NAMES[2], s.r[2], NAMES[3], s.r[3], NAMES[4], s.r[4], NAMES[5],
                  s.r[5], NAMES[6], s.r[6], NAMES[7], s.r[7], NAMES[8], s.s[0], NAMES[9], s.s[1], NAMES[10], s.s[2],
                  NAMES[11], s.s[3], NAMES[12], s.s[4], NAMES[13], s.s[5], s.eip, s.eflags);
    return text;
}

const char* stop_name(Stop stop) {
    switch (stop) {
        case Stop::limit: return "limit";
        case Stop::divide_error: return "divide error";
        case Stop::invalid: return "invalid";
        case Stop::beyond_memory: return "beyond memory";
        default: return "other";
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size <= HEADER || size > HEADER + MAX_CODE) return 0;
    Engines& e = engines();
    if (++e.runs % 50'000 == 0) e.close_unicorn();
    if (!e.open_unicorn()) return 0;

    State start;
    for (int i = 0; i < 8; ++i) start.r[i] = read32(data + 1 + 4 * i);
    if ((data[0] & 1) == 0) {
        for (int i : {emulator::EBX, emulator::ESP, emulator::EBP, emulator::ESI, emulator::EDI}) start.r[i] &= 0xFFFF;
    }
    // A pop that wraps SP past FFFFh would show Unicorn 2.0.1's own faults: it puts the
    // destination of POP [ESP+...] at ESP plus the size before the wrap, 64 KB off, and
    // reads the words of a far return beyond the segment instead of wrapping (where a
    // 386 raises #SS).
    if ((start.r[emulator::ESP] & 0xFFFF) > 0xFFEF) start.r[emulator::ESP] -= 0x10;
    for (int i = 0; i < 6; ++i) start.s[i] = static_cast<uint16_t>(read16(data + 33 + 2 * i) % 0x9000);
    start.s[emulator::CS] = static_cast<uint16_t>(CODE_SEGMENT + start.s[emulator::CS] % 0x100);
    start.eip = read16(data + 45) % 0xFFF0u;
    start.eflags = 2 | (read16(data + 47) & (CF | PF | AF | ZF | SF | IF | DF | OF | IOPL | NT));
    std::vector<uint8_t> code(data + HEADER, data + size);

    // A repeated string instruction is one instruction to the interpreter, one step of
    // Unicorn's count for each repetition: Unicorn runs it into the HLT after it, with
    // ECX below 1000h so that the count holds out.
    size_t prefixes = 0;
    bool repne = false, repe = false;
    for (; prefixes < code.size() && is_prefix(code[prefixes]); ++prefixes) {
        repne |= code[prefixes] == 0xF2;
        repe |= code[prefixes] == 0xF3;
    }
    // Both REPNE and REPE the processor leaves undefined: the interpreter takes the
    // last, Unicorn REPNE.
    if (repne && repe) return 0;
    // RDTSC reads our instruction count, so that a run ends the same way every time;
    // Unicorn reads the host's clock. Nothing to compare.
    if (prefixes + 1 < code.size() && code[prefixes] == 0x0F && code[prefixes + 1] == 0x31) return 0;
    const bool repeated = (repne || repe) && prefixes < code.size() &&
                          ((code[prefixes] >= 0xA4 && code[prefixes] <= 0xA7) || code[prefixes] >= 0xAA) &&
                          code[prefixes] <= 0xAF;
    if (repeated) {
        code.resize(prefixes + 1);
        start.r[emulator::ECX] &= 0xFFF;
    }

    const uint32_t at = start.s[emulator::CS] * 16u + start.eip;
    uint8_t* ram = e.cpu.ram();
    // The interpreter's first run: what it leaves to Unicorn, or knows to be invalid
    // (Unicorn aborts on some of those), goes no further; where it went tells how long
    // the instruction is when it did not jump. A jump into its own bytes makes the
    // code shorter, and another instruction, which is tried in turn. A #DE, or an
    // access past the megabyte, leaves EIP where it was and the length unknown: those
    // go no further either (interpreter_test has the faults of DIV, IDIV and AAM).
    for (int tries = 0; tries < 2; ++tries) {
        std::copy(code.begin(), code.end(), ram + at);
        e.cpu.set_state(start);
        const Stop probe = e.cpu.run(e.host, e.cpu.instructions() + 1);
        const State probed = e.cpu.state();
        e.settle();
        if (probe != Stop::limit) return 0;
        if (probed.s[emulator::CS] != start.s[emulator::CS] || probed.eip <= start.eip ||
            probed.eip - start.eip >= code.size()) {
            break;
        }
        if (tries == 1) return 0;
        code.resize(probed.eip - start.eip);
    }
    uint8_t written[MAX_CODE + 1];
    for (size_t i = 0; i < MAX_CODE + 1; ++i) {
        written[i] = ram[at + i] = e.uc_memory[at + i] = i < code.size() ? code[i] : HLT;
    }

    // Unicorn first: whatever it faults on is skipped.
    if (e.exception >= 0) uc_context_restore(e.uc, e.clean);
    e.exception = -1;
    e.port = false;
    emulator::unicorn_bridge::write_state(e.uc, start);
    // Our writes to its memory are not seen by Unicorn: what it translated here goes.
    uc_ctl_remove_cache(e.uc, at, at + MAX_CODE + 1);
    // Unicorn 2.0.1 gives up on a few instruction forms by calling abort(), and
    // divides 8000000000000000h by -1 for a 32-bit IDIV on the host: the guarded run
    // comes back from both, and the engine is not touched again.
    const emulator::unicorn_bridge::GuardedRun ran =
        emulator::unicorn_bridge::start_guarded(e.uc, at, repeated ? 0x10000 : 1);
    if (!ran.survived()) {
        e.uc = nullptr;  // left as it is: nothing of it may be used again
        e.settle();
        return 0;
    }
    if (ran.error != UC_ERR_OK || e.exception >= 0 || e.port) {
        e.settle();
        return 0;
    }
    // After a counted stop Unicorn 2.0.1 reports EIP as the linear address; after the
    // HLT that ends a repeated instruction, as the offset past it.
    using emulator::unicorn_bridge::Stopped;
    const State theirs = emulator::unicorn_bridge::read_state(e.uc, repeated ? Stopped::by_hlt : Stopped::by_count);

    e.cpu.set_state(start);
    const Stop stop = e.cpu.run(e.host, e.cpu.instructions() + 1);
    const State ours = e.cpu.state();

    // Code that stores into its own bytes is beyond what either engine keeps to: a
    // repeated MOVS or STOS over them goes on with what it wrote, in Unicorn, and a
    // store into the block it is translating Unicorn abandons, to translate it again,
    // and then stops before it on the count, with all or part undone. Whichever
    // engine's copy of the code has changed, or if nothing at all has changed in
    // Unicorn, the input is skipped (a jump to itself too). A hook on Unicorn's stores
    // would tell more, but Unicorn 2.0.1 gets the flags of a shift wrong with one.
    bool untouched = theirs.eip == start.eip && theirs.eflags == start.eflags;
    for (int i = 0; i < 8; ++i) untouched = untouched && theirs.r[i] == start.r[i];
    for (int i = 0; i < 6; ++i) untouched = untouched && theirs.s[i] == start.s[i];
    const bool code_changed = std::memcmp(e.uc_memory + at, written, sizeof written) != 0 ||
                              std::memcmp(ram + at, written, sizeof written) != 0;
    const std::string memory = e.settle();
    if (untouched || code_changed) return 0;

    bool same = stop == Stop::limit && memory.empty() && ours.eip == theirs.eip &&
                ((ours.eflags ^ theirs.eflags) & COMPARED_FLAGS) == 0;
    for (int i = 0; i < 8; ++i) same = same && ours.r[i] == theirs.r[i];
    for (int i = 0; i < 6; ++i) same = same && ours.s[i] == theirs.s[i];
    if (!same) {
        std::string bytes;
        for (uint8_t b : code) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02X ", b);
            bytes += hex;
        }
        std::fprintf(stderr,
                     "instruction %s\n  start:       %s\n  interpreter: %s (%s)\n  Unicorn:     %s\n"
                     "  memory (interpreter vs Unicorn): %s\n",
                     bytes.c_str(), describe(start).c_str(), describe(ours).c_str(), stop_name(stop),
                     describe(theirs).c_str(), memory.empty() ? "the same" : memory.c_str());
        fuzz::require(false, "the interpreter ends one instruction as Unicorn does");
    }
    return 0;
}
