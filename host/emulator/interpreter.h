// An interpreter of the 386 in real mode: the integer instructions that 16-bit code
// uses, with the operand-size and address-size prefixes, over a megabyte of memory of
// its own. Window A (A0000h) goes straight to the model's video memory and B8000h to
// its text screen, so that a store into the picture costs no callback.
//
// It executes instruction by instruction and counts each one, a REP string instruction
// as one however often it repeats, so a run is always counted and costs no more for
// it. What it does not know it does not guess at: it stops before such an instruction
// with everything as it was, and its owner runs that one instruction elsewhere
// (emulator.cpp hands it to Unicorn, over the same memory).
//
// As a 386 in real mode does, it keeps each segment's limit of 64 KB: code that runs
// past offset FFFFh, a jump to an offset past it, or a 32-bit offset past it is a
// fault that ends the run where it happens. LOCK on anything but the instructions
// that change memory in place is an invalid instruction.
//
// Interrupts and ports go to a Host. The interrupt table is real: INT n pushes FLAGS,
// CS and IP, clears IF and TF and jumps through the vector at 0000:4n, unless the
// vector is still the BIOS's own stub, when the host serves it at once, at the cost
// of the INT alone, as the model always has. The stubs lie in the BIOS's segment
// (BIOS_STUBS); code that reaches one (a program chaining to the vector it found, or
// an interrupt taken through the table) is the host's to serve, and returns as IRET.
// Hardware interrupts come from the host between instructions (call_interrupt), at
// the instruction counts it schedules: the loop's limit includes the next event, so
// that they cost the loop nothing. STI, POPF and IRET that set IF bring the next look
// forward (STI's after the instruction that follows it, as the processor's does).
// HLT with IF set waits for the next event, the count moving on to it; with IF
// clear nothing can wake it, and the run stops.
//
// The flags are kept lazily, as the operands and result of the last instruction that
// set them; where the processor leaves a flag undefined, this one does what Unicorn's
// processor model does, so that the two agree on every flag.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/pc/capped_list.h"
#include "host/pc/clock.h"

namespace pc {
class VideoMemory;
class Console;
}  // namespace pc

namespace emulator {

// What the interpreter asks of the machine around it.
class Host {
public:
    // How an INT n whose vector is still the BIOS's went: done (IP goes on past it),
    // stop (the run stops after it), through_vector (the processor takes it through
    // the interrupt table after all, as the BIOS's handler needs the program's code),
    // wait (the INT runs again once the event the host has scheduled, or an
    // interrupt, comes; until then the processor waits as in HLT).
    enum class Serviced { done, stop, through_vector, wait };
    virtual ~Host() = default;
    // INT n with the BIOS's own vector, with IP past the instruction.
    virtual Serviced interrupt(uint8_t number) = 0;
    // Code reached BIOS stub `index` (a stub per vector, Interpreter::BIOS_STUBS): the
    // host runs what the BIOS would and returns as its IRET would. Between
    // instructions, counted as the one instruction of that IRET. False stops the run.
    virtual bool bios_stub(uint32_t index) = 0;
    // The instruction count has reached the event the host asked for with
    // schedule_event (the first is asked for at the start): between instructions, the
    // host brings its devices up to the count, has an interrupt taken where one is
    // due, and schedules its next event. False stops the run.
    virtual bool clock_event() = 0;
    // IN and OUT of `bytes` (1, 2 or 4). False stops the run before the instruction.
    virtual bool port_in(uint16_t port, unsigned bytes, uint32_t& value) = 0;
    virtual bool port_out(uint16_t port, unsigned bytes, uint32_t value) = 0;
};

enum Segment { ES, CS, SS, DS, FS, GS };
enum Register32 { EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI };

class Interpreter {
public:
    static constexpr uint32_t MEMORY_BYTES = 0x100000;
    static constexpr uint32_t WINDOW_A = 0xA0000;
    static constexpr uint32_t WINDOW_A_END = 0xB0000;
    static constexpr uint32_t TEXT_MEMORY = 0xB8000;
    static constexpr uint32_t TEXT_MEMORY_END = 0xC0000;
    // An instruction takes at most 15 bytes; 16 tell one that is too long.
    static constexpr uint32_t MAX_INSTRUCTION_BYTES = 16;
    // The BIOS's stubs: one a vector at F000:E000h + n, and one more that the
    // BIOS's timer handler returns to from the program's INT 1Ch.
    static constexpr uint16_t BIOS_SEGMENT = 0xF000;
    static constexpr uint16_t BIOS_STUB_OFFSET = 0xE000;
    static constexpr uint32_t BIOS_STUBS = BIOS_SEGMENT * 16u + BIOS_STUB_OFFSET;
    static constexpr uint32_t AFTER_USER_TICK = 256;
    static constexpr uint32_t BIOS_STUB_COUNT = 257;
    // The BIOS's vector for interrupt n, as the table holds it (segment:offset).
    static constexpr uint32_t bios_vector(uint32_t stub) {
        return static_cast<uint32_t>(BIOS_SEGMENT) << 16 | (BIOS_STUB_OFFSET + stub);
    }

    // Why a run stopped, or (inside the interpreter) why an instruction did not
    // finish. Where: instruction_eip(), in CS, for all that stop at or after one
    // instruction.
    enum class Stop {
        none,           // (internal: the instruction is done and nothing stops the run)
        limit,          // the instruction count reached the limit
        host,           // the host refused a port (EIP at the instruction) or asked
                        // to stop in an interrupt (EIP past it)
        counted_store,  // the store counter reached the mark (after that instruction)
        halt,           // HLT that nothing can wake, with EIP past it
        divide_error,   // #DE, with EIP at the DIV or IDIV
        invalid,        // #UD that we know for certain, with EIP at the instruction
        beyond_memory,  // an access past the first megabyte, EIP at the instruction
        segment_limit,  // #GP (#SS for SS): code, a jump's target or a 32-bit offset
                        // past FFFFh, the 64 KB limit of real mode (segment_fault())
        unimplemented,  // not ours to run: EIP at it and nothing changed
        time,           // the time flag was raised
        linear_zero,    // a jump or call to 0000:0000, the interrupt table
        rep_cut_short,  // (internal: a REP string instruction left part done, EIP on
                        // it, for the stop that is pending)
    };

    // What went past the segment's limit: the segment and the offset.
    struct SegmentFault {
        int segment = 0;
        uint32_t offset = 0;
    };

    struct State {
        uint32_t r[8] = {};
        uint16_t s[6] = {};
        uint32_t eip = 0;
        uint32_t eflags = 2;
    };

    Interpreter(pc::VideoMemory& video, pc::Console& console);
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // Runs until one of the stops. `limit`: the instruction count at which to stop.
    Stop run(Host& host, uint64_t limit);

    uint64_t instructions() const { return instructions_; }
    // The part of that count a waiting processor moved on by (HLT, a service that waits).
    uint64_t waited_instructions() const { return waited_; }
    void add_instructions(uint64_t n) { instructions_ += n; }

    // ---- Interrupts, for the host ----
    bool interrupts_enabled() const { return (flags_ & IF_FLAG) != 0; }
    // The host's next event: clock_event is called once the count reaches `at`
    // (NEVER: no event).
    void schedule_event(uint64_t at) {
        next_event_ = at;
        limit_ = std::min(limit_, at);
    }
    // Vector n of the table at 0000:0000, segment:offset.
    uint32_t vector(uint8_t n) const;
    // Between instructions: takes interrupt n as the processor does (FLAGS, CS, IP
    // pushed, IF and TF cleared, CS:IP from the table), which also ends a wait.
    void call_interrupt(uint8_t n);
    // What the program's own handlers of hardware interrupts cost: after a call of
    // call_interrupt with `timed`, the instructions up to the IRET (the program's or
    // the BIOS's, where the handler jumps on to it) that takes that interrupt's frame
    // off the stack, the IRET included, are added up. An interrupt taken while one is
    // timed is counted within it.
    void time_interrupt_handler();
    uint64_t handler_instructions() const { return handler_instructions_; }
    uint64_t handlers_timed() const { return handlers_timed_; }
    // Between instructions: IRET, in 16 bits.
    void return_from_interrupt();
    void set_code_address(uint16_t cs, uint16_t ip);
    // The processor waits, EIP where it is, until an event or interrupt wakes it.
    void wait_for_event();
    void wake() { halted_ = false; }
    bool halted() const { return halted_; }
    void set_flag_bits(uint32_t mask, uint32_t bits) { set_eflags((eflags() & ~mask) | (bits & mask)); }
    void set_segment(int i, uint16_t value) { load_segment(i, value); }

    State state() const;
    void set_state(const State& state);
    uint16_t cs() const { return s_[CS]; }
    uint32_t eip() const { return eip_; }
    // Where the instruction that stopped the run begins.
    uint32_t instruction_eip() const { return instruction_eip_; }
    uint32_t beyond_linear() const { return beyond_linear_; }
    SegmentFault segment_fault() const { return segment_fault_; }

    uint32_t reg32(int i) const { return r_[i].d; }
    uint16_t reg16(int i) const { return r_[i].w; }
    void set_reg32(int i, uint32_t v) { r_[i].d = v; }
    void set_reg16(int i, uint16_t v) { r_[i].w = v; }
    uint16_t segment(int i) const { return s_[i]; }

    // RAM below window A and between the adapters' areas, page aligned so that
    // another engine can map it as its own memory.
    uint8_t* ram() { return ram_; }
    const uint8_t* ram() const { return ram_; }
    // A byte as the program would see it, window A and text memory included.
    uint8_t peek(uint32_t linear) const;
    void poke(uint32_t linear, uint8_t value);

    // The store counter of video memory: each time it moves, the instruction count is
    // recorded; once it reaches `stop_at` (0: never) the run stops after the
    // instruction that made the store.
    void watch_counted_stores(pc::CappedList<uint64_t>* record, uint32_t stop_at);
    // Raised from another thread to stop the run; looked at every 65,536 instructions
    // or repetitions, well within a millisecond.
    void set_time_flag(std::atomic<bool>* flag) { time_flag_ = flag; }

private:
    union Reg {
        uint32_t d;
        uint16_t w;
        uint8_t b[2];
    };
    struct ModRM;
    enum FlagOp : uint8_t { F_NONE, F_ADD, F_ADC, F_SUB, F_SBB, F_LOGIC, F_INC, F_DEC, F_SHL, F_SHR, F_MUL };

    template <class T>
    T& reg(int i);
    uint8_t& reg8(int i) { return r_[i & 3].b[i >> 2]; }

    uint8_t fetch8();
    uint16_t fetch16();
    uint32_t fetch32();
    template <class T>
    T fetch();
    ModRM decode(uint8_t modrm);
    ModRM decode_memory(uint8_t modrm);
    template <class T>
    T read_rm(const ModRM& m);
    template <class T>
    void write_rm(const ModRM& m, T value);

    template <class T>
    T load(uint32_t linear);
    template <class T>
    void store(uint32_t linear, T value);
    uint8_t load8_slow(uint32_t linear);
    void store8_slow(uint32_t linear, uint8_t value);
    void note_beyond(uint32_t linear);
    void window_store(uint32_t offset, uint8_t value);

    template <class T>
    void push(T value);
    template <class T>
    T pop();
    uint32_t sp_linear(uint32_t sp) const { return base_[SS] + (sp & 0xFFFF); }

    // Flags.
    uint32_t cf() const;
    bool zf() const;
    bool sf() const;
    bool of() const;
    bool pf() const;
    bool af() const;
    bool condition(unsigned cc) const;
    uint32_t eflags() const;
    void set_eflags(uint32_t value);
    template <class T>
    void set_lazy(FlagOp op, uint32_t a, uint32_t b, uint32_t r);
    void keep_cf() { flags_ = (flags_ & ~1u) | cf(); }

    template <class T>
    T alu(unsigned op, T a, T b);
    template <class T>
    T shift(unsigned op, T value, unsigned count);
    template <class T>
    void shift_rm(uint8_t op);
    template <class T>
    Stop group3(const ModRM& m);
    template <class T>
    bool divide(unsigned op, T divisor);
    template <class T>
    Stop string_op(uint8_t op, int rep);
    template <class T, bool A32>
    Stop string_ops(uint8_t op, int rep);
    Stop execute(uint8_t op, uint32_t start);
    template <class T>
    Stop execute_sized(uint8_t op, uint32_t start);
    Stop execute_prefixed(uint8_t op, uint32_t start);
    bool lockable(uint8_t op) const;
    Stop execute_0f(uint32_t start);
    template <class T>
    Stop execute_0f_sized(uint8_t op, uint32_t start);

    void load_segment(int s, uint16_t value) {
        s_[s] = value;
        base_[s] = static_cast<uint32_t>(value) << 4;
        if (s == CS) fast_code_end_ = std::min<uint32_t>(base_[CS] + 0x10000, WINDOW_A) - MAX_INSTRUCTION_BYTES;
    }
    // Until an instruction is done, EIP stands at its start and the bytes taken so
    // far are counted by the cursor; a jump sets EIP so that adding them lands on the
    // target.
    uint32_t length() const { return static_cast<uint32_t>(pc_ - pc_start_); }
    uint32_t next_eip() const { return eip_ + length(); }
    // A jump past FFFFh faults at the jump, which is then left undone.
    void jump_to(uint32_t target) {
        if (target > 0xFFFF) [[unlikely]] {
            past_segment_limit(CS, target);
            return;
        }
        eip_ = target - length();
    }
    void jump_near(uint32_t target) { jump_to(o32_ ? target : (target & 0xFFFF)); }
    void jump_far(uint16_t selector, uint32_t offset);
    const uint8_t* copy_code(uint32_t start, uint32_t linear);
    uint32_t address_mask() const { return a32_ ? 0xFFFFFFFFu : 0xFFFFu; }
    // The segment of a data operand: DS, SS for what BP or SP address, or the prefix's.
    int data_segment(int normal = DS) const { return segment_override_ >= 0 ? segment_override_ : normal; }
    // An offset in a segment as a linear address; one past FFFFh (32-bit addressing
    // only) faults when it is used (segment_limit).
    uint32_t linear(int segment, uint32_t offset) {
        if (offset > 0xFFFF) [[unlikely]]
            return past_limit_linear(segment, offset);
        return base_[segment] + offset;
    }
    uint32_t data_linear(uint32_t offset) { return linear(data_segment(), offset); }
    uint32_t past_limit_linear(int segment, uint32_t offset);
    void past_segment_limit(int segment, uint32_t offset);

    // Stops the run after this instruction (EIP back at its start for a fault), for
    // the first reason raised.
    void raise(Stop why) {
        if (pending_ == Stop::none) {
            pending_ = why;
            instruction_eip_ = eip_;
        }
        limit_ = 0;
    }
    Stop check_limits();
    // IF has just been set: the host is asked again at `at`.
    void notice_interrupts(uint64_t at) {
        if (at < next_event_) schedule_event(at);
    }
    void enable_interrupts_from(uint32_t flags_before, uint64_t at) {
        if (!(flags_before & IF_FLAG) && (flags_ & IF_FLAG)) notice_interrupts(at);
    }
    // INT n through the table, inside the instruction.
    void enter_interrupt(uint8_t n);
    static constexpr uint32_t IF_FLAG = 0x0200;

    Reg r_[8] = {};
    uint16_t s_[6] = {};
    uint32_t base_[6] = {};
    uint32_t eip_ = 0;
    uint32_t instruction_eip_ = 0;
    // Code at linear addresses 1 to this one can be read straight from RAM: all that
    // an instruction may take lies in RAM below window A and within CS.
    uint32_t fast_code_end_ = 0;

    // Lazy flags: the non-arithmetic flags (and all of them when flag_op_ is F_NONE)
    // in flags_, the last arithmetic operation's operands and result in the others.
    uint32_t flags_ = 2;
    uint32_t fa_ = 0, fb_ = 0, fr_ = 0, fsign_ = 0x80, fcarry_ = 0;
    FlagOp flag_op_ = F_NONE;

    // The instruction in hand.
    int segment_override_ = -1;
    bool o32_ = false, a32_ = false;

    uint64_t instructions_ = 0;
    uint64_t waited_ = 0;
    // The handler being timed: where its frame stands (linear, NO_FRAME: none) and when
    // it began; and what all of them have cost.
    static constexpr uint32_t NO_FRAME = UINT32_MAX;
    uint32_t timed_frame_ = NO_FRAME;
    uint64_t timed_since_ = 0;
    uint64_t handler_instructions_ = 0, handlers_timed_ = 0;
    void end_of_timed_handler(uint32_t frame, uint64_t at) {
        if (frame != timed_frame_) return;
        handler_instructions_ += at - timed_since_;
        ++handlers_timed_;
        timed_frame_ = NO_FRAME;
    }
    uint64_t limit_ = 0;       // when the loop looks up from its work
    uint64_t next_event_ = 0;  // the host's next event (the first at once)
    bool halted_ = false;      // in HLT, or in a BIOS call that waits
    uint32_t halt_eip_ = 0;
    uint64_t user_limit_ = 0;            // the limit the caller asked for
    Stop pending_ = Stop::none;          // what stops the run after the instruction in hand
    const uint8_t* pc_ = nullptr;        // the next byte of the instruction in hand
    const uint8_t* pc_start_ = nullptr;  // its first byte
    uint8_t code_buffer_[16] = {};
    // How many bytes of the copied code lie before the first megabyte's end or the
    // segment's limit (0: all of them), and which of the two it is.
    uint32_t code_beyond_ = 0;
    Stop code_fault_ = Stop::none;
    int rep_ = 0;
    uint32_t beyond_linear_ = 0;
    SegmentFault segment_fault_;    // what went past the limit, once pending_ says so
    SegmentFault limit_candidate_;  // the last offset past FFFFh made into an address
    std::atomic<bool>* time_flag_ = nullptr;

    uint8_t* ram_ = nullptr;
    pc::VideoMemory& video_;
    pc::Console& console_;
    pc::CappedList<uint64_t>* store_record_ = nullptr;
    uint32_t store_stop_at_ = 0;
    Host* host_ = nullptr;
};

}  // namespace emulator
