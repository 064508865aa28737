#include "host/emulator/interpreter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "host/pc/console.h"
#include "host/pc/video_memory.h"

namespace emulator {

namespace {

// The values are the bit positions of EFLAGS itself. CF being bit 0 matters: cf() returns 0 or 1,
// and that number is both added in ADC and SBB and merged straight into the flags word.
constexpr uint32_t CF = 0x0001, PF = 0x0004, AF = 0x0010, ZF = 0x0040, SF = 0x0080, TF = 0x0100, IF = 0x0200,
                   DF = 0x0400, OF = 0x0800;
// The six flags that the lazy record stands in for. DF, IF and the other bits live in flags_ at
// all times, which is why CLD, STD, CLI and STI may edit flags_ directly while a record is still
// open.
constexpr uint32_t ARITHMETIC_FLAGS = CF | PF | AF | ZF | SF | OF;
// What POPF may change in real mode: all but VM and RF, and bit 1 stays set.
constexpr uint32_t POPF_MASK_16 = 0x7FD5;
// The low half equals the 16-bit mask; bits 18 and 21 are added, which a 16-bit pop cannot carry.
constexpr uint32_t POPF_MASK_32 = 0x00247FD5;
constexpr uint32_t IRET_MASK_32 = POPF_MASK_32 | 0x00010000;  // IRET restores RF too
// Without prefixes no instruction is longer than 12 bytes (0F, opcode, ModRM, SIB, a
// 32-bit displacement and a 32-bit immediate), so with three it stays within the 15
// that the processor allows and the 16 bytes of copied code. An instruction with more
// goes to Unicorn, which refuses one that is too long.
constexpr int MAX_PREFIXES = 3;
// Where an address past a segment's limit points: no memory, and four bytes on from
// it still none.
constexpr uint32_t PAST_LIMIT = 0xFFFF0000u;
// How many instructions or repetitions pass between looks at the time flag.
constexpr uint64_t TIME_CHECK_INTERVAL = 1u << 16;

// Converting all ones to T and back leaves just the operand's width: FFh, FFFFh or FFFFFFFFh.
// Arithmetic here is done in 32 bits, so results are cut with this before they are compared or
// stored.
template <class T>
constexpr uint32_t mask_of() {
    return static_cast<uint32_t>(static_cast<T>(~0u));
}
// The top bit of an operand: 80h, 8000h or 80000000h.
template <class T>
constexpr uint32_t sign_of() {
    return 1u << (8 * sizeof(T) - 1);
}
template <class T>
constexpr unsigned bits_of() {
    return 8 * sizeof(T);
}
// Sign extension to 32 bits by way of the signed type of the same width: a byte FFh gives -1, a
// word FFFFh gives -1 too, while a word 00FFh stays 255.
template <class T>
int32_t signed_value(T v) {
    return static_cast<std::make_signed_t<T>>(v);
}

constexpr bool is_prefix(unsigned op) {
    return op == 0x26 || op == 0x2E || op == 0x36 || op == 0x3E || op == 0x64 || op == 0x65 || op == 0x66 ||
           op == 0x67 || op == 0xF0 || op == 0xF2 || op == 0xF3;
}

// Filled in at compile time, so that the main loop decides between execute and execute_prefixed
// with one table load per opcode instead of eleven compares.
struct PrefixTable {
    bool entries[256];
    constexpr PrefixTable() : entries() {
        for (unsigned i = 0; i < 256; ++i) entries[i] = is_prefix(i);
    }
    constexpr bool operator[](uint8_t op) const { return entries[op]; }
};
constexpr PrefixTable PREFIXES;

// PF looks at the low byte alone, whatever the operand's width: 0103h has two bits set in 03h and
// so counts as even, though the whole word has three.
bool even_parity(uint32_t v) { return !__builtin_parity(v & 0xFF); }

}  // namespace

// A decoded ModRM operand. For a register operand just is_reg, reg and rm carry meaning and the
// rest is zero. For memory the address is worked out once and kept, so an instruction that reads,
// changes and writes back uses the same place both times, even if a register of the address has
// changed in between.
struct Interpreter::ModRM {
    bool is_reg;
    uint8_t reg;
    uint8_t rm;
    // Kept after decoding because the bit instructions with a register offset move the operand and
    // must form its linear address again in the same segment.
    uint8_t segment;  // of a memory operand
    uint32_t offset;  // the effective address, for LEA
    uint32_t linear;
};

Interpreter::Interpreter(pc::VideoMemory& video, pc::Console& console) : video_(video), console_(console) {
    // Memory from aligned_alloc goes back through free, not delete. Its contents are indeterminate
    // at first, so it is zeroed to give each new interpreter the same start.
    ram_ = static_cast<uint8_t*>(std::aligned_alloc(4096, MEMORY_BYTES));
    if (ram_ == nullptr) throw std::bad_alloc();
    std::memset(ram_, 0, MEMORY_BYTES);
}

Interpreter::~Interpreter() { std::free(ram_); }

// ---- Registers and state ------------------------------------------------------------

template <>
uint8_t& Interpreter::reg<uint8_t>(int i) {
    // Byte registers are numbered differently from the wider ones: 0 to 3 are AL CL DL BL and 4 to
    // 7 are AH CH DH BH, the second bytes of the first four. Number 4 is therefore AH here but SP
    // or ESP in the two versions below.
    return reg8(i);
}
template <>
uint16_t& Interpreter::reg<uint16_t>(int i) {
    return r_[i].w;
}
template <>
uint32_t& Interpreter::reg<uint32_t>(int i) {
    return r_[i].d;
}

// The flags go out through eflags(), which settles any lazy record into plain bits, so the copy
// means the same to a reader that knows nothing of fa_, fb_ and fr_.
Interpreter::State Interpreter::state() const {
    State st;
    for (int i = 0; i < 8; ++i) st.r[i] = r_[i].d;
    for (int i = 0; i < 6; ++i) st.s[i] = s_[i];
    st.eip = eip_;
    st.eflags = eflags();
    return st;
}

// Segments go in through load_segment rather than by writing s_, because addresses are formed from
// base_. The flags replace any lazy record that was open.
void Interpreter::set_state(const State& st) {
    for (int i = 0; i < 8; ++i) r_[i].d = st.r[i];
    for (int i = 0; i < 6; ++i) load_segment(i, st.s[i]);
    eip_ = st.eip;
    set_eflags(st.eflags);
}

// A null record keeps no counts, and a stop_at of 0 never stops; window_store tests both on each
// store that the video model counts.
void Interpreter::watch_counted_stores(pc::CappedList<uint64_t>* record, uint32_t stop_at) {
    store_record_ = record;
    store_stop_at_ = stop_at;
}

// ---- Flags --------------------------------------------------------------------------

uint32_t Interpreter::cf() const {
    // The carry is recovered by comparing the cut result with the first operand. Byte F0h + 20h
    // gives 10h, below F0h, so it carried. With a carry coming in, equality counts too: 10h + FFh
    // + 1 gives 10h again, which a plain "less than" would miss. INC and DEC leave CF alone, so
    // for them the answer is the bit saved in flags_ beforehand.
    switch (flag_op_) {
        case F_ADD: return fr_ < fa_;
        case F_ADC: return fcarry_ ? fr_ <= fa_ : fr_ < fa_;
        case F_SUB: return fa_ < fb_;
        case F_SBB: return fcarry_ ? fa_ <= fb_ : fa_ < fb_;
        case F_LOGIC: return 0;
        // For shifts fa_ is the value just before the last one-bit step, so the bit pushed out is
        // its top bit going left and its low bit going right. Byte 40h shifted left by 2 has 80h
        // before the last step: the top bit is set and CF is 1.
        case F_SHL: return (fa_ & fsign_) != 0;
        case F_SHR: return fa_ & 1;
        case F_MUL: return fb_ != 0;
        case F_NONE:
        case F_INC:
        case F_DEC: break;
    }
    return flags_ & CF;
}

// For all lazy kinds ZF, SF and PF depend on the result alone, already cut to the operand's width
// by set_lazy; fsign_ remembers where that width has its sign.
bool Interpreter::zf() const { return flag_op_ == F_NONE ? (flags_ & ZF) != 0 : fr_ == 0; }
bool Interpreter::sf() const { return flag_op_ == F_NONE ? (flags_ & SF) != 0 : (fr_ & fsign_) != 0; }
bool Interpreter::pf() const { return flag_op_ == F_NONE ? (flags_ & PF) != 0 : even_parity(fr_); }

// Bit 4 of a ^ b ^ r is the carry that entered bit 4, that is, the one out of the low digit: 0Fh +
// 01h = 10h gives 1Eh, with bit 4 set. A carry taken in by ADC or SBB enters at bit 0 and does not
// disturb this. Logic, shifts and multiplications report AF as clear.
bool Interpreter::af() const {
    switch (flag_op_) {
        case F_NONE: return (flags_ & AF) != 0;
        case F_ADD:
        case F_ADC:
        case F_SUB:
        case F_SBB:
        case F_INC:
        case F_DEC: return ((fa_ ^ fb_ ^ fr_) & 0x10) != 0;
        default: return false;
    }
}

// An addition overflows when both operands differ in sign from the result, as in 7Fh + 01h = 80h.
// A subtraction does when the operands differ in sign and the result's sign is not the first
// operand's, as in 80h - 01h = 7Fh. A shift does when its last one-bit step changed the sign.
bool Interpreter::of() const {
    switch (flag_op_) {
        case F_NONE: return (flags_ & OF) != 0;
        case F_ADD:
        case F_ADC:
        case F_INC: return ((fa_ ^ fr_) & (fb_ ^ fr_) & fsign_) != 0;
        case F_SUB:
        case F_SBB:
        case F_DEC: return ((fa_ ^ fb_) & (fa_ ^ fr_) & fsign_) != 0;
        case F_LOGIC: return false;
        case F_SHL:
        case F_SHR: return ((fa_ ^ fr_) & fsign_) != 0;
        case F_MUL: return fb_ != 0;
    }
    return false;
}

// Builds the flags word without closing the lazy record, so it may be called at any time. Bit 1
// reads as 1 on the processor and is forced here.
uint32_t Interpreter::eflags() const {
    if (flag_op_ == F_NONE) return flags_ | 2;
    return (flags_ & ~ARITHMETIC_FLAGS) | 2 | cf() | (pf() ? PF : 0) | (af() ? AF : 0) | (zf() ? ZF : 0) |
           (sf() ? SF : 0) | (of() ? OF : 0);
}

// Closes the lazy record: from here on the flag readers take their bits from flags_. Callers that
// change a single flag pass eflags() with that bit altered, which settles the other flags before
// the record is dropped.
void Interpreter::set_eflags(uint32_t value) {
    flags_ = value | 2;
    flag_op_ = F_NONE;
}

// Opens a new lazy record and forgets the previous one, so anything needed from the old flags,
// such as the carry of ADC or the CF that INC preserves, has to be read or saved before this call.
// The operands must already be within T's width, since cf() compares them with the cut result.
template <class T>
void Interpreter::set_lazy(FlagOp op, uint32_t a, uint32_t b, uint32_t r) {
    fa_ = a;
    fb_ = b;
    fr_ = r & mask_of<T>();
    fsign_ = sign_of<T>();
    flag_op_ = op;
}

// The upper three bits of the condition number choose a test and the lowest inverts it: 4 is
// "equal" and 5 "not equal"; 7, "above", is the inverse of test 3, "below or equal". Both switches
// must give the same answers; the first just avoids working out single flags after a comparison.
__attribute__((always_inline)) inline bool Interpreter::condition(unsigned cc) const {
    bool result;
    if (flag_op_ == F_SUB) {
        // After CMP and SUB, the usual case, straight from the operands.
        const int32_t shift = 32 - __builtin_ctz(fsign_) - 1;
        // Moves the operand's sign bit to bit 31 and back again arithmetically, which sign-extends
        // it. For bytes fsign_ is 80h and the shift is 24, so FFh becomes -1: compared with 1 it
        // is less when signed, while fa_ < fb_ finds it greater when unsigned.
        const int32_t a = static_cast<int32_t>(fa_ << shift) >> shift;
        const int32_t b = static_cast<int32_t>(fb_ << shift) >> shift;
        switch (cc >> 1) {
            case 0: result = of(); break;
            case 1: result = fa_ < fb_; break;
            case 2: result = fa_ == fb_; break;
            case 3: result = fa_ <= fb_; break;
            case 4: result = sf(); break;
            case 5: result = pf(); break;
            case 6: result = a < b; break;
            default: result = a <= b; break;
        }
    } else {
        switch (cc >> 1) {
            case 0: result = of(); break;
            case 1: result = cf() != 0; break;
            case 2: result = zf(); break;
            case 3: result = cf() != 0 || zf(); break;
            case 4: result = sf(); break;
            case 5: result = pf(); break;
            case 6: result = sf() != of(); break;
            default: result = zf() || sf() != of(); break;
        }
    }
    return (cc & 1) ? !result : result;
}

// ---- Memory -------------------------------------------------------------------------

uint8_t Interpreter::load8_slow(uint32_t linear) {
    // The order of the tests is the memory map from the bottom up: conventional RAM, window A, the
    // text screen, then whatever else lies below the end of memory, which is plain RAM. Past that
    // end a read yields FFh and a stop is noted.
    if (linear < WINDOW_A) return ram_[linear];
    if (linear < WINDOW_A_END) return video_.window_load(static_cast<uint16_t>(linear - WINDOW_A));
    if (linear >= TEXT_MEMORY && linear < TEXT_MEMORY_END) return console_.load_text_memory(linear - TEXT_MEMORY);
    if (linear < MEMORY_BYTES) return ram_[linear];
    note_beyond(linear);
    return 0xFF;
}

void Interpreter::window_store(uint32_t offset, uint8_t value) {
    // Whether a store counts is the video model's decision, so the counter is compared before and
    // after instead of repeating its rule here.
    const uint32_t counted = video_.counted_stores();
    video_.window_store(static_cast<uint16_t>(offset), value);
    if (video_.counted_stores() == counted) return;
    // instructions_ goes up after an instruction is done, hence the 1 that includes the storing
    // instruction itself. All stores of one REP, or of one word written as two bytes, get the same
    // number.
    if (store_record_ != nullptr) store_record_->push_back(instructions_ + 1);
    if (store_stop_at_ != 0 && video_.counted_stores() >= store_stop_at_) raise(Stop::counted_store);
}

// The counterpart of load8_slow, with the same map. Bytes for window A pass through window_store,
// so stores made in pieces are counted and can stop the run as well; a byte past the end of memory
// is dropped and a stop noted.
void Interpreter::store8_slow(uint32_t linear, uint8_t value) {
    if (linear < WINDOW_A) {
        ram_[linear] = value;
    } else if (linear < WINDOW_A_END) {
        window_store(linear - WINDOW_A, value);
    } else if (linear >= TEXT_MEMORY && linear < TEXT_MEMORY_END) {
        console_.store_text_memory(linear - TEXT_MEMORY, value);
    } else if (linear < MEMORY_BYTES) {
        ram_[linear] = value;
    } else {
        note_beyond(linear);
    }
}

// Until the instruction is done, EIP stands at its start. An address that stands for
// an offset past the segment's limit lies at PAST_LIMIT and above, far beyond memory.
void Interpreter::note_beyond(uint32_t linear) {
    // The first problem of an instruction is the one reported; later bytes of the same access
    // would otherwise overwrite its place. The two kinds cannot be confused: the highest address
    // that a real-mode segment and a 16-bit offset can form is FFFF0h + FFFFh = 10FFEFh, far below
    // PAST_LIMIT.
    if (pending_ != Stop::none) return;
    if (linear >= PAST_LIMIT) {
        past_segment_limit(limit_candidate_.segment, limit_candidate_.offset);
        return;
    }
    beyond_linear_ = linear;
    raise(Stop::beyond_memory);
}

// Forming an address past the limit is not yet a fault, since LEA does so without touching memory.
// The place is therefore just remembered, and the returned address makes note_beyond report it if
// a load or store really uses it.
uint32_t Interpreter::past_limit_linear(int segment, uint32_t offset) {
    limit_candidate_ = {segment, offset};
    return PAST_LIMIT;
}

void Interpreter::past_segment_limit(int segment, uint32_t offset) {
    if (pending_ != Stop::none) return;
    segment_fault_ = {segment, offset};
    raise(Stop::segment_limit);
}

void Interpreter::jump_far(uint16_t selector, uint32_t offset) {
    // Checked before CS is loaded, so that a far transfer to an offset above FFFFh leaves the old
    // code segment in place for the fault.
    if (offset > 0xFFFF) [[unlikely]] {
        past_segment_limit(CS, offset);
        return;
    }
    load_segment(CS, selector);
    jump_to(offset);
}

template <class T>
__attribute__((always_inline)) inline T Interpreter::load(uint32_t linear) {
    // The whole value must lie below window A: for four bytes 9FFFCh is the last address that
    // takes the direct copy. A value that straddles the boundary goes through the byte loop, where
    // each byte finds its own kind of memory. The direct copy and the loop agree because the host,
    // like the 386, keeps the low byte first.
    if (linear <= WINDOW_A - sizeof(T)) [[likely]] {
        T v;
        std::memcpy(&v, ram_ + linear, sizeof v);
        return v;
    }
    uint32_t v = 0;
    for (unsigned i = 0; i < sizeof(T); ++i) v |= static_cast<uint32_t>(load8_slow(linear + i)) << (8 * i);
    return static_cast<T>(v);
}

template <class T>
__attribute__((always_inline)) inline void Interpreter::store(uint32_t linear, T value) {
    if (linear <= WINDOW_A - sizeof(T)) [[likely]] {
        std::memcpy(ram_ + linear, &value, sizeof value);
        return;
    }
    // A byte store into the window, sent there without walking the memory map. Addresses below the
    // window have already returned, so the unsigned difference needs just the one compare. Wider
    // stores take the loop, low byte first, and the video model sees each byte as a store of its
    // own.
    if (sizeof(T) == 1 && linear - WINDOW_A < WINDOW_A_END - WINDOW_A) {
        window_store(linear - WINDOW_A, static_cast<uint8_t>(value));
        return;
    }
    for (unsigned i = 0; i < sizeof(T); ++i) store8_slow(linear + i, static_cast<uint8_t>(value >> (8 * i)));
}

// Code next to window A, in the adapters' areas, at the end of memory or at the end
// of its segment is read byte by byte, as the program would see it. Null, with the
// stop raised, when its first byte lies past either end.
const uint8_t* Interpreter::copy_code(uint32_t start, uint32_t linear) {
    if (start > 0xFFFF) {
        past_segment_limit(CS, start);
        return nullptr;
    }
    if (linear >= MEMORY_BYTES) {
        note_beyond(linear);
        return nullptr;
    }
    // check_limits names this place, plus the number of bytes that were there, when the
    // instruction turns out to be too long.
    instruction_eip_ = start;
    const uint32_t in_segment = 0x10000 - start, in_memory = MEMORY_BYTES - linear;
    const uint32_t available = std::min(in_segment, in_memory);
    // Bytes that do not exist are filled with FFh, so that decoding has something to read.
    // Whatever it makes of them is discarded if the instruction reached them: starting at FFFAh
    // there are six real bytes, a six-byte instruction is fine and a seven-byte one ends in a
    // fault.
    for (uint32_t i = 0; i < MAX_INSTRUCTION_BYTES; ++i) code_buffer_[i] = i < available ? peek(linear + i) : 0xFF;
    // The instruction may still end before the segment or the megabyte does: it went
    // past only if it takes more than these bytes, which the loop tells once it is done.
    if (available < MAX_INSTRUCTION_BYTES) {
        // Setting limit_ to 0 sends the loop to check_limits right after this instruction, where
        // its length is held against code_beyond_. When the segment and memory end at the same
        // byte, the segment limit is the reason given.
        code_beyond_ = available;
        code_fault_ = in_segment <= in_memory ? Stop::segment_limit : Stop::beyond_memory;
        limit_ = 0;
    }
    return code_buffer_;
}

// The mask wraps the address into memory, which relies on MEMORY_BYTES being a power of two. After
// it load8_slow cannot reach its last branch, the one that notes a stop, so looking at memory this
// way leaves the run's state alone.
uint8_t Interpreter::peek(uint32_t linear) const {
    return const_cast<Interpreter*>(this)->load8_slow(linear & (MEMORY_BYTES - 1));
}

// Writes through the same map as the program does, so a byte poked into window A goes to the video
// model and can be counted.
void Interpreter::poke(uint32_t linear, uint8_t value) { store8_slow(linear & (MEMORY_BYTES - 1), value); }

// The fetches check no bounds. They rely on run() having placed the cursor where a whole
// instruction can be read, in RAM or in the copied bytes, and on MAX_PREFIXES keeping an
// instruction within that length. Operand bytes must be fetched in their encoded order: ModRM,
// displacement, then immediate.
__attribute__((always_inline)) inline uint8_t Interpreter::fetch8() { return *pc_++; }

__attribute__((always_inline)) inline uint16_t Interpreter::fetch16() {
    uint16_t v;
    std::memcpy(&v, pc_, sizeof v);
    pc_ += sizeof v;
    return v;
}

__attribute__((always_inline)) inline uint32_t Interpreter::fetch32() {
    uint32_t v;
    std::memcpy(&v, pc_, sizeof v);
    pc_ += sizeof v;
    return v;
}

template <class T>
inline T Interpreter::fetch() {
    if constexpr (sizeof(T) == 1) return fetch8();
    if constexpr (sizeof(T) == 2) return fetch16();
    if constexpr (sizeof(T) == 4) return fetch32();
}

// Works on SP alone: the upper half of ESP is kept and the stack wraps inside its segment, so a
// word pushed at SP = 0 goes to FFFEh. The value comes in by copy before SP moves, which makes
// PUSH SP store the old SP.
template <class T>
inline void Interpreter::push(T value) {
    const uint16_t sp = static_cast<uint16_t>(r_[ESP].w - sizeof(T));
    r_[ESP].w = sp;
    store<T>(base_[SS] + sp, value);
}

// SP moves after the load and before the caller stores the value. POP SP therefore ends with the
// popped value, not with that value plus its size.
template <class T>
inline T Interpreter::pop() {
    const uint16_t sp = r_[ESP].w;
    const T v = load<T>(base_[SS] + sp);
    r_[ESP].w = static_cast<uint16_t>(sp + sizeof(T));
    return v;
}

// Takes any displacement or SIB byte from the code along with the operand, so it has to run before
// an immediate is fetched. The register form is settled inline; memory forms go to decode_memory.
__attribute__((always_inline)) inline Interpreter::ModRM Interpreter::decode(uint8_t modrm) {
    if (modrm >= 0xC0) [[likely]]
        return ModRM{true, static_cast<uint8_t>((modrm >> 3) & 7), static_cast<uint8_t>(modrm & 7), 0, 0, 0};
    return decode_memory(modrm);
}

Interpreter::ModRM Interpreter::decode_memory(uint8_t modrm) {
    ModRM m;
    m.reg = (modrm >> 3) & 7;
    m.rm = modrm & 7;
    m.is_reg = false;
    const unsigned mod = modrm >> 6;
    uint32_t ea = 0;
    int segment = DS;
    // With 16-bit addresses the eight rm values are fixed register combinations, and those that
    // use BP default to the stack segment. rm 6 with mod 0 is the exception: a bare 16-bit offset
    // in DS, where plain [BP] would have been.
    if (!a32_) {
        switch (m.rm) {
            case 0: ea = r_[EBX].w + r_[ESI].w; break;
            case 1: ea = r_[EBX].w + r_[EDI].w; break;
            case 2:
                ea = r_[EBP].w + r_[ESI].w;
                segment = SS;
                break;
            case 3:
                ea = r_[EBP].w + r_[EDI].w;
                segment = SS;
                break;
            case 4: ea = r_[ESI].w; break;
            case 5: ea = r_[EDI].w; break;
            case 6:
                if (mod == 0) {
                    ea = fetch16();
                } else {
                    ea = r_[EBP].w;
                    segment = SS;
                }
                break;
            default: ea = r_[EBX].w; break;
        }
        // The displacement is signed, and the mask makes the sum wrap in the segment: BX = 0001h
        // with displacement FEh (-2) gives FFFFFFFFh, cut to FFFFh.
        if (mod == 1) ea += static_cast<uint32_t>(static_cast<int8_t>(fetch8()));
        if (mod == 2) ea += fetch16();
        ea &= 0xFFFF;
    } else {
        // rm 4 announces an SIB byte. SIB 88h, for example, splits into scale 2, index 1 and base
        // 0: EAX + ECX * 4. Two values are special: base 5 with mod 0 means a 32-bit displacement
        // in place of a base, and index 4 means no index, since ESP cannot be one.
        if (m.rm == 4) {
            const uint8_t sib = fetch8();
            const unsigned base = sib & 7, index = (sib >> 3) & 7, scale = sib >> 6;
            if (base == 5 && mod == 0) {
                ea = fetch32();
            } else {
                ea = r_[base].d;
                if (base == ESP || base == EBP) segment = SS;
            }
            if (index != 4) ea += r_[index].d << scale;
        } else if (m.rm == 5 && mod == 0) {
            ea = fetch32();
        } else {
            ea = r_[m.rm].d;
            if (m.rm == EBP) segment = SS;
        }
        if (mod == 1) ea += static_cast<uint32_t>(static_cast<int8_t>(fetch8()));
        if (mod == 2) ea += fetch32();
    }
    // The default segment found above is passed on here, after the base register is known, because
    // it depends on whether the address goes through the stack or frame pointer.
    segment = data_segment(segment);
    m.segment = static_cast<uint8_t>(segment);
    m.offset = ea;
    // A 16-bit offset is always within the segment; a 32-bit one faults past it.
    m.linear = a32_ ? linear(segment, ea) : base_[segment] + ea;
    return m;
}

template <class T>
inline T Interpreter::read_rm(const ModRM& m) {
    return m.is_reg ? reg<T>(m.rm) : load<T>(m.linear);
}

template <class T>
inline void Interpreter::write_rm(const ModRM& m, T value) {
    if (m.is_reg) {
        reg<T>(m.rm) = value;
    } else {
        store<T>(m.linear, value);
    }
}

// ---- Arithmetic ---------------------------------------------------------------------

// ADD OR ADC SBB AND SUB XOR CMP, by the number the opcode gives them.
template <class T>
__attribute__((always_inline)) inline T Interpreter::alu(unsigned op, T a, T b) {
    // Results are computed in 32 bits and cut by set_lazy, so the three widths share one body. CMP
    // has number 7 and works exactly as SUB; not writing its result back is up to the callers,
    // which test for 7.
    uint32_t r;
    switch (op) {
        case 0:
            r = a + b;
            set_lazy<T>(F_ADD, a, b, r);
            break;
        case 1:
            r = a | b;
            set_lazy<T>(F_LOGIC, a, b, r);
            break;
        case 2: {
            // The carry has to be read before set_lazy replaces the record it comes from. It is
            // kept in fcarry_ too, because the operands and the result alone cannot tell cf()
            // whether an equal result came from adding 0 or from adding a full width with carry.
            const uint32_t c = cf();
            r = a + b + c;
            fcarry_ = c;
            set_lazy<T>(F_ADC, a, b, r);
            break;
        }
        case 3: {
            const uint32_t c = cf();
            r = a - b - c;
            fcarry_ = c;
            set_lazy<T>(F_SBB, a, b, r);
            break;
        }
        case 4:
            r = a & b;
            set_lazy<T>(F_LOGIC, a, b, r);
            break;
        case 5:
        case 7:
            r = a - b;
            set_lazy<T>(F_SUB, a, b, r);
            break;
        default:
            r = a ^ b;
            set_lazy<T>(F_LOGIC, a, b, r);
            break;
    }
    return static_cast<T>(r);
}

// ROL ROR RCL RCR SHL SHR SAL SAR, with the count as the processor masks it.
template <class T>
T Interpreter::shift(unsigned op, T value, unsigned count) {
    constexpr unsigned BITS = bits_of<T>();
    // A masked count of 0 leaves value and flags untouched, so this return comes before any flag
    // is set. Counts up to 31 remain, more than the width of a byte or word, and each branch below
    // has to cope with them.
    count &= 0x1F;
    if (count == 0) return value;
    const uint32_t v = value;
    switch (op) {
        case 0:
        case 1: {  // ROL, ROR: CF and OF from the result, the other flags kept
            // The rotation is modulo the width but the flags are not skipped: a byte rotated by 8
            // keeps its value and still gets new CF and OF. The test of n avoids shifting by the
            // full width. ROL of 81h by 1 gives 03h: CF is its low bit, 1, and OF is 1 because the
            // top bit, 0, differs from it.
            const unsigned n = count & (BITS - 1);
            uint32_t r = v;
            if (n) r = op == 0 ? (v << n) | (v >> (BITS - n)) : (v >> n) | (v << (BITS - n));
            r &= mask_of<T>();
            uint32_t f = eflags() & ~(CF | OF);
            if (op == 0) {
                const uint32_t c = r & 1;
                f |= c | ((((r >> (BITS - 1)) & 1) ^ c) ? OF : 0);
            } else {
                // After ROR the bit that went round sits at the top, so that is CF, and OF tells
                // whether the top two bits differ.
                const uint32_t msb = (r >> (BITS - 1)) & 1;
                f |= msb | ((msb ^ ((r >> (BITS - 2)) & 1)) ? OF : 0);
            }
            set_eflags(f);
            return static_cast<T>(r);
        }
        case 2:
        case 3: {  // RCL, RCR: through the carry, a rotation of BITS + 1
            // The carry is one more place in the ring, nine for a byte, so nine steps come back to
            // the start and change nothing, flags included. 64-bit arithmetic leaves room for the
            // bits above a 32-bit operand. RCL of 80h by 1 with CF set gives 01h, CF 1, and OF 1
            // as the sign changed.
            const unsigned n = count % (BITS + 1);
            if (n == 0) return value;
            uint32_t f = eflags();
            const uint64_t c = f & CF;
            uint64_t r;
            uint32_t out;
            if (op == 2) {
                r = (static_cast<uint64_t>(v) << n) | (c << (n - 1));
                if (n > 1) r |= static_cast<uint64_t>(v) >> (BITS + 1 - n);
                out = (v >> (BITS - n)) & 1;
            } else {
                r = (static_cast<uint64_t>(v) >> n) | (c << (BITS - n));
                if (n > 1) r |= static_cast<uint64_t>(v) << (BITS + 1 - n);
                out = (v >> (n - 1)) & 1;
            }
            f &= ~(CF | OF);
            f |= out | ((((v ^ static_cast<uint32_t>(r)) >> (BITS - 1)) & 1) ? OF : 0);
            set_eflags(f);
            return static_cast<T>(r);
        }
        case 4:
        case 6: {  // SHL
            // Shifting in two stages, all but the last bit and then that bit, gives cf() and of()
            // the value they need. A count above the width works as well: a byte shifted by 9 has
            // nothing left in its eight bits before the last step, so CF is 0.
            const uint32_t before = v << (count - 1);
            const uint32_t r = before << 1;
            set_lazy<T>(F_SHL, before & mask_of<T>(), 0, r);
            return static_cast<T>(r);
        }
        case 5: {  // SHR
            const uint32_t before = v >> (count - 1);
            set_lazy<T>(F_SHR, before & mask_of<T>(), 0, before >> 1);
            return static_cast<T>(before >> 1);
        }
        default: {  // SAR
            // The value is widened with its sign first, so counts beyond the width go on filling
            // with sign bits: byte 80h by 10 gives FFh with CF 1. The record is the same kind as
            // SHR's, since the bit lost is again the low one, and OF comes out 0 because the sign
            // does not change.
            const int32_t s = signed_value<T>(value);
            const uint32_t before = static_cast<uint32_t>(s >> (count - 1));
            const uint32_t r = static_cast<uint32_t>(s >> count);
            set_lazy<T>(F_SHR, before & mask_of<T>(), 0, r);
            return static_cast<T>(r);
        }
    }
}

// C0h-C1h by an immediate count, D0h-D1h by 1, D2h-D3h by CL.
template <class T>
__attribute__((always_inline)) inline void Interpreter::shift_rm(uint8_t op) {
    // The count byte follows the displacement in the code, so decode runs first. CL is read in
    // full here; shift() masks it.
    const ModRM m = decode(fetch8());
    const T v = read_rm<T>(m);
    const unsigned count = op <= 0xC1 ? fetch8() : op <= 0xD1 ? 1 : r_[ECX].b[0];
    write_rm<T>(m, shift<T>(m.reg, v, count));
}

// DIV and IDIV of the accumulator pair; false for a divide error, with nothing changed.
template <class T>
bool Interpreter::divide(unsigned op, T divisor) {
    constexpr unsigned BITS = bits_of<T>();
    // All checks come before a register is written, so a divide error leaves the operands as they
    // were and the instruction can be reported as not done.
    if (divisor == 0) return false;
    uint64_t dividend;
    if constexpr (sizeof(T) == 1) {
        dividend = r_[EAX].w;
    } else {
        dividend = (static_cast<uint64_t>(reg<T>(EDX)) << BITS) | reg<T>(EAX);
    }
    uint64_t quotient, remainder;
    if (op == 6) {
        quotient = dividend / divisor;
        remainder = dividend % divisor;
        // The quotient has to fit in half the dividend's width: AX = 0200h divided by 2 would give
        // 256, too much for AL, and is a divide error.
        if (quotient > mask_of<T>()) return false;
    } else {
        // Moves the double-width dividend to the top of 64 bits and back, to spread its sign. The
        // shift is 48 for a byte divisor, 32 for a word and 0 for a doubleword.
        const int64_t n = static_cast<int64_t>(dividend << (64 - 2 * BITS)) >> (64 - 2 * BITS);
        const int64_t d = signed_value<T>(divisor);
        // This one quotient does not fit in 64 bits, and dividing would be undefined on the host,
        // so it must be caught before the division instead of by the range check after it.
        if (n == INT64_MIN && d == -1) return false;
        const int64_t q = n / d;
        const int64_t limit = static_cast<int64_t>(sign_of<T>());
        // The range is lopsided, as signed numbers are: for bytes 128 is refused but -128
        // accepted, so AX = 0100h by 2 is an error and AX = FF00h by 2 gives 80h.
        if (q >= limit || q < -limit) return false;
        quotient = static_cast<uint64_t>(q);
        remainder = static_cast<uint64_t>(n % d);
    }
    if constexpr (sizeof(T) == 1) {
        r_[EAX].w = static_cast<uint16_t>((quotient & 0xFF) | ((remainder & 0xFF) << 8));
    } else {
        reg<T>(EAX) = static_cast<T>(quotient);
        reg<T>(EDX) = static_cast<T>(remainder);
    }
    return true;
}

// F6 and F7: TEST NOT NEG MUL IMUL DIV IDIV.
template <class T>
Interpreter::Stop Interpreter::group3(const ModRM& m) {
    constexpr unsigned BITS = bits_of<T>();
    const T v = read_rm<T>(m);
    switch (m.reg) {
        case 0:
        case 1: {
            const T imm = fetch<T>();
            set_lazy<T>(F_LOGIC, v, imm, v & imm);
            break;
        }
        // NOT leaves the flags alone, so no record is opened, unlike in the other cases that write
        // an operand back.
        case 2: write_rm<T>(m, static_cast<T>(~v)); break;
        case 3: {
            // NEG is a subtraction from 0, and recording it as one yields its flags without
            // special cases: CF is set unless the operand was 0, and OF just for the most negative
            // value.
            const uint32_t r = 0u - v;
            set_lazy<T>(F_SUB, 0, v, r);
            write_rm<T>(m, static_cast<T>(r));
            break;
        }
        case 4: {
            const uint64_t p = static_cast<uint64_t>(reg<T>(EAX)) * v;
            const uint32_t low = static_cast<uint32_t>(p) & mask_of<T>();
            // CF and OF after a multiplication say whether the upper half matters. That answer is
            // stored in place of the second operand, where cf() and of() look for it. Byte 10h
            // times 10h is 0100h: AH is 1, so both are set.
            const uint32_t high = static_cast<uint32_t>(p >> BITS) & mask_of<T>();
            if constexpr (sizeof(T) == 1) {
                r_[EAX].w = static_cast<uint16_t>(p);
            } else {
                reg<T>(EAX) = static_cast<T>(low);
                reg<T>(EDX) = static_cast<T>(high);
            }
            set_lazy<T>(F_MUL, 0, high != 0, low);
            break;
        }
        case 5: {
            const int64_t p = static_cast<int64_t>(signed_value<T>(reg<T>(EAX))) * signed_value<T>(v);
            const uint32_t low = static_cast<uint32_t>(p) & mask_of<T>();
            // For the signed product the upper half is superfluous when it merely repeats the sign
            // of the lower. FFh times FFh is 1 and fits; 40h times 02h is 128, whose low byte 80h
            // reads as -128, so CF and OF are set.
            const uint32_t high = static_cast<uint32_t>(static_cast<uint64_t>(p) >> BITS) & mask_of<T>();
            if constexpr (sizeof(T) == 1) {
                r_[EAX].w = static_cast<uint16_t>(p);
            } else {
                reg<T>(EAX) = static_cast<T>(low);
                reg<T>(EDX) = static_cast<T>(high);
            }
            set_lazy<T>(F_MUL, 0, p != signed_value<T>(static_cast<T>(low)), low);
            break;
        }
        default:
            if (!divide<T>(m.reg, v)) return Stop::divide_error;
            break;
    }
    return Stop::none;
}

// MOVS CMPS STOS LODS SCAS, once or repeated.
template <class T>
__attribute__((always_inline)) inline Interpreter::Stop Interpreter::string_op(uint8_t op, int rep) {
    // The opcode is the byte form's number whatever the width; T carries the size. Registers are
    // advanced through their 16-bit halves, so SI and DI wrap and the upper halves stay. An
    // override can change the source segment, but the destination is ES.
    if (!rep && !a32_ && (op == 0xA4 || op == 0xAA)) {
        // One MOVS or STOS, the painter's pixel: no count and no part done to keep.
        const int16_t step = (flags_ & DF) ? -static_cast<int16_t>(sizeof(T)) : static_cast<int16_t>(sizeof(T));
        const uint16_t di = r_[EDI].w;
        if (op == 0xA4) {
            const uint16_t si = r_[ESI].w;
            store<T>(base_[ES] + di, load<T>(base_[data_segment()] + si));
            r_[ESI].w = static_cast<uint16_t>(si + step);
        } else {
            store<T>(base_[ES] + di, reg<T>(EAX));
        }
        r_[EDI].w = static_cast<uint16_t>(di + step);
        return Stop::none;
    }
    return a32_ ? string_ops<T, true>(op, rep) : string_ops<T, false>(op, rep);
}

template <class T, bool A32>
Interpreter::Stop Interpreter::string_ops(uint8_t op, int rep) {
    const int source = data_segment();
    const int32_t step = (flags_ & DF) ? -static_cast<int32_t>(sizeof(T)) : static_cast<int32_t>(sizeof(T));
    constexpr uint32_t amask = A32 ? 0xFFFFFFFFu : 0xFFFFu;
    // With 32-bit addresses ESI or EDI may run past the segment's limit.
    const auto at = [this](int segment, uint32_t offset) {
        return A32 ? linear(segment, offset) : base_[segment] + (offset & amask);
    };
    // The registers are worked on as local copies and written back in one place after the loop,
    // whether it finished or was cut short, so that a resumed instruction finds exactly the
    // repetitions still to do.
    uint32_t si = r_[ESI].d, di = r_[EDI].d, cx = r_[ECX].d;
    uint64_t done = 0;
    bool cut = false;
    for (;;) {
        // Tested before the first repetition: with a count of 0 nothing is moved or compared, and
        // the flags stay as they were.
        if (rep && (cx & amask) == 0) break;
        switch (op) {
            case 0xA4:
                store<T>(at(ES, di), load<T>(at(source, si)));
                si += step;
                di += step;
                break;
            case 0xA6: {
                const T a = load<T>(at(source, si));
                const T b = load<T>(at(ES, di));
                alu<T>(7, a, b);
                si += step;
                di += step;
                break;
            }
            case 0xAA:
                store<T>(at(ES, di), reg<T>(EAX));
                di += step;
                break;
            case 0xAC:
                reg<T>(EAX) = load<T>(at(source, si));
                si += step;
                break;
            default:
                alu<T>(7, reg<T>(EAX), load<T>(at(ES, di)));
                di += step;
                break;
        }
        if (!rep) break;
        // With 16-bit addresses just CX counts and the upper half of ECX is kept. The count goes
        // down before the comparison is judged, so the element that ended a scan is included: REPE
        // CMPSB with CX = 5 and a difference at the third byte leaves CX = 2.
        cx = (cx & ~amask) | ((cx - 1) & amask);
        // F3h goes on while the elements are equal and F2h while they differ. For moves, stores
        // and loads the two prefixes act alike.
        if ((op == 0xA6 || op == 0xAE) && zf() != (rep == 0xF3)) break;
        // A store that must stop the run, an access beyond memory or a long run out of
        // time leaves the instruction part done, with EIP still on it, as an interrupt
        // would; it goes on from there when the run does.
        if (limit_ == 0 ||
            (++done % TIME_CHECK_INTERVAL == 0 && time_flag_ && time_flag_->load(std::memory_order_relaxed))) {
            // When the last repetition was just done the instruction is complete, and the stop is
            // taken after it. limit_ is also 0 for code copied from the end of a segment; such a
            // REP then advances one repetition per pass of run() and is still counted once.
            if ((cx & amask) != 0) {
                cut = true;
                if (limit_ != 0) raise(Stop::time);
            }
            break;
        }
    }
    // With 16-bit addresses the upper halves are put back as they were. Only the index registers
    // that the operation uses are written: STOS and SCAS have no source, LODS no destination.
    const uint32_t keep = ~amask;
    if (op != 0xAA && op != 0xAE) r_[ESI].d = (r_[ESI].d & keep) | (si & amask);
    if (op != 0xAC) r_[EDI].d = (r_[EDI].d & keep) | (di & amask);
    if (rep) r_[ECX].d = cx;
    return cut ? Stop::rep_cut_short : Stop::none;
}

// ---- The instructions ---------------------------------------------------------------
// The one-byte opcodes whose operands are 16 or 32 bits by the operand size. Under
// 66h they come first, and the others after them.
template <class T>
__attribute__((always_inline)) inline Interpreter::Stop Interpreter::execute_sized(uint8_t op, uint32_t start) {
    switch (op) {
#define ALU_SIZED_CASES(OP)                                   \
    case OP * 8 + 1: {                                        \
        const ModRM m = decode(fetch8());                     \
        const T r = alu<T>(OP, read_rm<T>(m), reg<T>(m.reg)); \
        if (OP != 7) write_rm<T>(m, r);                       \
        return Stop::none;                                    \
    }                                                         \
    case OP * 8 + 3: {                                        \
        const ModRM m = decode(fetch8());                     \
        const T r = alu<T>(OP, reg<T>(m.reg), read_rm<T>(m)); \
        if (OP != 7) reg<T>(m.reg) = r;                       \
        return Stop::none;                                    \
    }                                                         \
    case OP * 8 + 5: {                                        \
        const T r = alu<T>(OP, reg<T>(EAX), fetch<T>());      \
        if (OP != 7) reg<T>(EAX) = r;                         \
        return Stop::none;                                    \
    }
        ALU_SIZED_CASES(0)
        ALU_SIZED_CASES(1)
        ALU_SIZED_CASES(2)
        ALU_SIZED_CASES(3) ALU_SIZED_CASES(4) ALU_SIZED_CASES(5) ALU_SIZED_CASES(6) ALU_SIZED_CASES(7)
#undef ALU_SIZED_CASES
            case 0x40 : case 0x41 : case 0x42 : case 0x43 : case 0x44 : case 0x45 : case 0x46 : case 0x47 : {
            keep_cf();
            const T v = reg<T>(op & 7);
            reg<T>(op & 7) = static_cast<T>(v + 1);
            set_lazy<T>(F_INC, v, 1, v + 1u);
            return Stop::none;
        }
        case 0x48:
        case 0x49:
        case 0x4A:
        case 0x4B:
        case 0x4C:
        case 0x4D:
        case 0x4E:
        case 0x4F: {
            keep_cf();
            const T v = reg<T>(op & 7);
            reg<T>(op & 7) = static_cast<T>(v - 1);
            set_lazy<T>(F_DEC, v, 1, v - 1u);
            return Stop::none;
        }
        case 0x50:
        case 0x51:
        case 0x52:
        case 0x53:
        case 0x54:
        case 0x55:
        case 0x56:
        case 0x57: push<T>(reg<T>(op & 7)); return Stop::none;
        case 0x58:
        case 0x59:
        case 0x5A:
        case 0x5B:
        case 0x5C:
        case 0x5D:
        case 0x5E:
        case 0x5F: {
            const T v = pop<T>();
            reg<T>(op & 7) = v;
            return Stop::none;
        }
        case 0x60: {
            const T sp = reg<T>(ESP);
            for (int i = 0; i < 8; ++i) push<T>(i == ESP ? sp : reg<T>(i));
            return Stop::none;
        }
        case 0x61:
            for (int i = 7; i >= 0; --i) {
                const T v = pop<T>();
                if (i != ESP) reg<T>(i) = v;
            }
            return Stop::none;
        case 0x68: push<T>(fetch<T>()); return Stop::none;
        case 0x6A: push<T>(static_cast<T>(static_cast<int8_t>(fetch8()))); return Stop::none;
        case 0x69:
        case 0x6B: {
            const ModRM m = decode(fetch8());
            const T a = read_rm<T>(m);
            const int64_t b = op == 0x69 ? signed_value<T>(fetch<T>()) : static_cast<int8_t>(fetch8());
            const int64_t p = static_cast<int64_t>(signed_value<T>(a)) * b;
            const T low = static_cast<T>(p);
            reg<T>(m.reg) = low;
            set_lazy<T>(F_MUL, 0, p != signed_value<T>(low), low);
            return Stop::none;
        }
        case 0xA5:
        case 0xA7:
        case 0xAB:
        case 0xAD:
        case 0xAF: return string_op<T>(op - 1, rep_);
        case 0x81:
        case 0x83: {
            const ModRM m = decode(fetch8());
            const T v = read_rm<T>(m);
            const T imm = op == 0x81 ? fetch<T>() : static_cast<T>(static_cast<int8_t>(fetch8()));
            const T r = alu<T>(m.reg, v, imm);
            if (m.reg != 7) write_rm<T>(m, r);
            return Stop::none;
        }
        case 0x85: {
            const ModRM m = decode(fetch8());
            const T a = read_rm<T>(m), b = reg<T>(m.reg);
            set_lazy<T>(F_LOGIC, a, b, a & b);
            return Stop::none;
        }
        case 0x87: {
            const ModRM m = decode(fetch8());
            const T a = read_rm<T>(m);
            write_rm<T>(m, reg<T>(m.reg));
            reg<T>(m.reg) = a;
            return Stop::none;
        }
        case 0x89: {
            const ModRM m = decode(fetch8());
            write_rm<T>(m, reg<T>(m.reg));
            return Stop::none;
        }
        case 0x8B: {
            const ModRM m = decode(fetch8());
            reg<T>(m.reg) = read_rm<T>(m);
            return Stop::none;
        }
        case 0x8C: {
            const ModRM m = decode(fetch8());
            if (m.reg > GS) return Stop::unimplemented;
            if (m.is_reg) {
                reg<T>(m.rm) = s_[m.reg];
            } else {
                store<uint16_t>(m.linear, s_[m.reg]);
            }
            return Stop::none;
        }
        case 0x8D: {
            const ModRM m = decode(fetch8());
            if (m.is_reg) return Stop::unimplemented;
            reg<T>(m.reg) = static_cast<T>(m.offset);
            return Stop::none;
        }
        case 0x8F: {
            const uint8_t modrm = fetch8();
            if (((modrm >> 3) & 7) != 0) return Stop::unimplemented;
            // The destination's address is taken with SP already past the value.
            const T v = pop<T>();
            const ModRM m = decode(modrm);
            write_rm<T>(m, v);
            return Stop::none;
        }
        case 0x91:
        case 0x92:
        case 0x93:
        case 0x94:
        case 0x95:
        case 0x96:
        case 0x97: {
            const T a = reg<T>(EAX);
            reg<T>(EAX) = reg<T>(op & 7);
            reg<T>(op & 7) = a;
            return Stop::none;
        }
        case 0x98:
            if constexpr (sizeof(T) == 2) r_[EAX].w = static_cast<uint16_t>(static_cast<int8_t>(r_[EAX].b[0]));
            if constexpr (sizeof(T) == 4) r_[EAX].d = static_cast<uint32_t>(static_cast<int16_t>(r_[EAX].w));
            return Stop::none;
        case 0x99: reg<T>(EDX) = (reg<T>(EAX) & sign_of<T>()) ? static_cast<T>(~0u) : 0; return Stop::none;
        case 0x9C: push<T>(static_cast<T>(eflags() & 0x00FCFFFF)); return Stop::none;
        case 0x9D: {
            const uint32_t mask = sizeof(T) == 4 ? POPF_MASK_32 : POPF_MASK_16;
            const uint32_t before = flags_;
            const T v = pop<T>();
            set_eflags((eflags() & ~mask) | (v & mask));
            enable_interrupts_from(before, instructions_ + 1);
            return Stop::none;
        }
        case 0xA1: {
            const uint32_t offset = a32_ ? fetch32() : fetch16();
            reg<T>(EAX) = load<T>(data_linear(offset));
            return Stop::none;
        }
        case 0xA3: {
            const uint32_t offset = a32_ ? fetch32() : fetch16();
            store<T>(data_linear(offset), reg<T>(EAX));
            return Stop::none;
        }
        case 0xA9: {
            const T imm = fetch<T>();
            set_lazy<T>(F_LOGIC, reg<T>(EAX), imm, reg<T>(EAX) & imm);
            return Stop::none;
        }
        case 0xB8:
        case 0xB9:
        case 0xBA:
        case 0xBB:
        case 0xBC:
        case 0xBD:
        case 0xBE:
        case 0xBF: reg<T>(op & 7) = fetch<T>(); return Stop::none;
        case 0xC1:
        case 0xD1:
        case 0xD3: shift_rm<T>(op); return Stop::none;
        case 0xC4:
        case 0xC5: {
            const ModRM m = decode(fetch8());
            if (m.is_reg) return Stop::unimplemented;
            const T offset = load<T>(m.linear);
            const uint16_t selector = load<uint16_t>(m.linear + sizeof(T));
            reg<T>(m.reg) = offset;
            load_segment(op == 0xC4 ? ES : DS, selector);
            return Stop::none;
        }
        case 0xC7: {
            const ModRM m = decode(fetch8());
            if (m.reg != 0) return Stop::unimplemented;
            write_rm<T>(m, fetch<T>());
            return Stop::none;
        }
        case 0xC9: {
            r_[ESP].w = r_[EBP].w;
            const T v = pop<T>();
            reg<T>(EBP) = v;
            return Stop::none;
        }
        case 0xE5:
        case 0xED: {
            const uint16_t port = op == 0xE5 ? fetch8() : r_[EDX].w;
            uint32_t value = 0;
            instruction_eip_ = start;
            if (!host_->port_in(port, sizeof(T), value)) return Stop::host;
            reg<T>(EAX) = static_cast<T>(value);
            return Stop::none;
        }
        case 0xE7:
        case 0xEF: {
            const uint16_t port = op == 0xE7 ? fetch8() : r_[EDX].w;
            instruction_eip_ = start;
            if (!host_->port_out(port, sizeof(T), reg<T>(EAX))) return Stop::host;
            return Stop::none;
        }
        case 0xF7: return group3<T>(decode(fetch8()));
        case 0xFF: {
            const ModRM m = decode(fetch8());
            switch (m.reg) {
                case 0: {
                    keep_cf();
                    const T v = read_rm<T>(m);
                    write_rm<T>(m, static_cast<T>(v + 1));
                    set_lazy<T>(F_INC, v, 1, v + 1u);
                    return Stop::none;
                }
                case 1: {
                    keep_cf();
                    const T v = read_rm<T>(m);
                    write_rm<T>(m, static_cast<T>(v - 1));
                    set_lazy<T>(F_DEC, v, 1, v - 1u);
                    return Stop::none;
                }
                case 2: {
                    const T target = read_rm<T>(m);
                    push<T>(static_cast<T>(next_eip()));
                    jump_to(target);
                    return Stop::none;
                }
                case 4: jump_to(read_rm<T>(m)); return Stop::none;
                case 3:
                case 5: {
                    if (m.is_reg) return Stop::invalid;
                    const T offset = load<T>(m.linear);
                    const uint16_t selector = load<uint16_t>(m.linear + sizeof(T));
                    if (m.reg == 3) {
                        push<T>(s_[CS]);
                        push<T>(static_cast<T>(next_eip()));
                    }
                    jump_far(selector, offset);
                    return Stop::none;
                }
                case 6: push<T>(read_rm<T>(m)); return Stop::none;
                default: return Stop::unimplemented;
            }
        }
        default:
            // Under 66h, what the operand size leaves alone.
            if constexpr (sizeof(T) == 4) return execute(op, start);
            return Stop::unimplemented;
    }
}

// The one-byte opcodes that the operand size does not change, or changes only by
// what they push, pop or jump to: the byte forms, segment registers, jumps, calls and
// returns. Each is compiled once; the rest go on to execute_sized.
__attribute__((always_inline)) inline Interpreter::Stop Interpreter::execute(uint8_t op, uint32_t start) {
    switch (op) {
        // Each ALU opcode is a case of its own, so that the operation is known at compile
        // time rather than chosen again by a switch.
#define ALU_BYTE_CASES(OP)                                                    \
    case OP * 8 + 0: {                                                        \
        const ModRM m = decode(fetch8());                                     \
        const uint8_t r = alu<uint8_t>(OP, read_rm<uint8_t>(m), reg8(m.reg)); \
        if (OP != 7) write_rm<uint8_t>(m, r);                                 \
        break;                                                                \
    }                                                                         \
    case OP * 8 + 2: {                                                        \
        const ModRM m = decode(fetch8());                                     \
        const uint8_t r = alu<uint8_t>(OP, reg8(m.reg), read_rm<uint8_t>(m)); \
        if (OP != 7) reg8(m.reg) = r;                                         \
        break;                                                                \
    }                                                                         \
    case OP * 8 + 4: {                                                        \
        const uint8_t r = alu<uint8_t>(OP, r_[EAX].b[0], fetch8());           \
        if (OP != 7) r_[EAX].b[0] = r;                                        \
        break;                                                                \
    }
        ALU_BYTE_CASES(0)
        ALU_BYTE_CASES(1)
        ALU_BYTE_CASES(2)
        ALU_BYTE_CASES(3) ALU_BYTE_CASES(4) ALU_BYTE_CASES(5) ALU_BYTE_CASES(6) ALU_BYTE_CASES(7)
#undef ALU_BYTE_CASES
            case 0x06 : case 0x0E : case 0x16 : case 0x1E : {
            const uint16_t v = s_[op >> 3];
            if (o32_)
                push<uint32_t>(v);
            else
                push<uint16_t>(v);
            break;
        }
        case 0x07:
        case 0x17:
        case 0x1F: {
            const uint16_t v = o32_ ? static_cast<uint16_t>(pop<uint32_t>()) : pop<uint16_t>();
            load_segment(op >> 3, v);
            break;
        }
        case 0x0F: return execute_0f(start);
#define JCC_CASE(CC)                                                               \
    case 0x70 + CC: {                                                              \
        const uint32_t rel = static_cast<uint32_t>(static_cast<int8_t>(fetch8())); \
        if (condition(CC)) jump_near(next_eip() + rel);                            \
        break;                                                                     \
    }
            JCC_CASE(0)
            JCC_CASE(1)
            JCC_CASE(2)
            JCC_CASE(3) JCC_CASE(4) JCC_CASE(5) JCC_CASE(6) JCC_CASE(7) JCC_CASE(8) JCC_CASE(9) JCC_CASE(10)
                JCC_CASE(11) JCC_CASE(12) JCC_CASE(13) JCC_CASE(14) JCC_CASE(15)
#undef JCC_CASE
                    case 0x80 : case 0x82 : {
                const ModRM m = decode(fetch8());
                const uint8_t v = read_rm<uint8_t>(m);
                const uint8_t r = alu<uint8_t>(m.reg, v, fetch8());
                if (m.reg != 7) write_rm<uint8_t>(m, r);
                break;
            }
        case 0x84: {
            const ModRM m = decode(fetch8());
            const uint8_t a = read_rm<uint8_t>(m), b = reg8(m.reg);
            set_lazy<uint8_t>(F_LOGIC, a, b, a & b);
            break;
        }
        case 0x86: {
            const ModRM m = decode(fetch8());
            const uint8_t a = read_rm<uint8_t>(m);
            write_rm<uint8_t>(m, reg8(m.reg));
            reg8(m.reg) = a;
            break;
        }
        case 0x88: {
            const ModRM m = decode(fetch8());
            write_rm<uint8_t>(m, reg8(m.reg));
            break;
        }
        case 0x8A: {
            const ModRM m = decode(fetch8());
            reg8(m.reg) = read_rm<uint8_t>(m);
            break;
        }
        case 0x8E: {
            const ModRM m = decode(fetch8());
            if (m.reg == CS || m.reg > GS) {
                return Stop::unimplemented;
            }
            load_segment(m.reg, read_rm<uint16_t>(m));
            break;
        }
        case 0x90: break;
        case 0x9A: {
            const uint32_t offset = o32_ ? fetch32() : fetch16();
            const uint16_t selector = fetch16();
            if (o32_) {
                push<uint32_t>(s_[CS]);
                push<uint32_t>(next_eip());
            } else {
                push<uint16_t>(s_[CS]);
                push<uint16_t>(static_cast<uint16_t>(next_eip()));
            }
            jump_far(selector, offset);
            break;
        }
        case 0x9B: break;  // WAIT: there is no coprocessor to wait for
        case 0x9E: set_eflags((eflags() & ~0xD5u) | (r_[EAX].b[1] & 0xD5u)); break;
        case 0x9F: r_[EAX].b[1] = static_cast<uint8_t>(eflags()); break;
        case 0xA0: {
            const uint32_t offset = a32_ ? fetch32() : fetch16();
            r_[EAX].b[0] = load<uint8_t>(data_linear(offset));
            break;
        }
        case 0xA2: {
            const uint32_t offset = a32_ ? fetch32() : fetch16();
            store<uint8_t>(data_linear(offset), r_[EAX].b[0]);
            break;
        }
        case 0xA4:
        case 0xA6:
        case 0xAA:
        case 0xAC:
        case 0xAE: return string_op<uint8_t>(op, rep_);
        case 0xA8: {
            const uint8_t imm = fetch8();
            set_lazy<uint8_t>(F_LOGIC, r_[EAX].b[0], imm, r_[EAX].b[0] & imm);
            break;
        }
        case 0xB0:
        case 0xB1:
        case 0xB2:
        case 0xB3:
        case 0xB4:
        case 0xB5:
        case 0xB6:
        case 0xB7: reg8(op & 7) = fetch8(); break;
        case 0xC0:
        case 0xD0:
        case 0xD2: shift_rm<uint8_t>(op); break;
        case 0xC2:
        case 0xC3: {
            const uint16_t release = op == 0xC2 ? fetch16() : 0;
            jump_to(o32_ ? pop<uint32_t>() : pop<uint16_t>());
            r_[ESP].w = static_cast<uint16_t>(r_[ESP].w + release);
            break;
        }
        case 0xC6: {
            const ModRM m = decode(fetch8());
            if (m.reg != 0) {
                return Stop::unimplemented;
            }
            write_rm<uint8_t>(m, fetch8());
            break;
        }
        case 0xCA:
        case 0xCB: {
            const uint16_t release = op == 0xCA ? fetch16() : 0;
            uint32_t offset;
            uint16_t selector;
            if (o32_) {
                offset = pop<uint32_t>();
                selector = static_cast<uint16_t>(pop<uint32_t>());
            } else {
                offset = pop<uint16_t>();
                selector = pop<uint16_t>();
            }
            jump_far(selector, offset);
            r_[ESP].w = static_cast<uint16_t>(r_[ESP].w + release);
            break;
        }
        case 0xCC:
        case 0xCD:
        case 0xCE: {
            const uint8_t number = op == 0xCC ? 3 : op == 0xCD ? fetch8() : 4;
            if (op == 0xCE && !of()) break;
            instruction_eip_ = start;
            if (vector(number) != bios_vector(number)) {
                enter_interrupt(number);
                break;
            }
            // The BIOS's own: the instruction is done when the service is called, it
            // counts, and IP stands past it.
            switch (host_->interrupt(number)) {
                case Host::Serviced::done: break;
                case Host::Serviced::stop: raise(Stop::host); break;
                case Host::Serviced::through_vector: enter_interrupt(number); break;
                case Host::Serviced::wait:
                    jump_to(start);
                    halted_ = true;
                    halt_eip_ = start;
                    limit_ = 0;
                    break;
            }
            break;
        }
        case 0xCF: {
            const uint32_t before = flags_;
            uint32_t offset, flags;
            uint16_t selector;
            if (timed_frame_ != NO_FRAME) end_of_timed_handler(base_[SS] + r_[ESP].w, instructions_ + 1);
            if (o32_) {
                offset = pop<uint32_t>();
                selector = static_cast<uint16_t>(pop<uint32_t>());
                flags = (eflags() & ~IRET_MASK_32) | (pop<uint32_t>() & IRET_MASK_32);
            } else {
                offset = pop<uint16_t>();
                selector = pop<uint16_t>();
                flags = (eflags() & ~POPF_MASK_16) | (pop<uint16_t>() & POPF_MASK_16);
            }
            jump_far(selector, offset);
            set_eflags(flags);
            enable_interrupts_from(before, instructions_ + 1);
            break;
        }
        case 0xD4: {
            const uint8_t base = fetch8();
            if (base == 0) {
                return Stop::divide_error;
            }
            const uint8_t al = r_[EAX].b[0];
            r_[EAX].b[1] = al / base;
            r_[EAX].b[0] = al % base;
            set_lazy<uint8_t>(F_LOGIC, r_[EAX].b[0], 0, r_[EAX].b[0]);
            break;
        }
        case 0xD5: {
            const uint8_t base = fetch8();
            r_[EAX].b[0] = static_cast<uint8_t>(r_[EAX].b[0] + r_[EAX].b[1] * base);
            r_[EAX].b[1] = 0;
            set_lazy<uint8_t>(F_LOGIC, r_[EAX].b[0], 0, r_[EAX].b[0]);
            break;
        }
        case 0xD7: {
            r_[EAX].b[0] = load<uint8_t>(data_linear((r_[EBX].d + r_[EAX].b[0]) & address_mask()));
            break;
        }
        case 0xE0:
        case 0xE1:
        case 0xE2:
        case 0xE3: {
            const uint32_t rel = static_cast<uint32_t>(static_cast<int8_t>(fetch8()));
            const uint32_t amask = address_mask();
            uint32_t cx = r_[ECX].d;
            bool jump;
            if (op == 0xE3) {
                jump = (cx & amask) == 0;
            } else {
                cx = (cx & ~amask) | ((cx - 1) & amask);
                r_[ECX].d = cx;
                jump = (cx & amask) != 0;
                if (op == 0xE0) jump = jump && !zf();
                if (op == 0xE1) jump = jump && zf();
            }
            if (jump) jump_near(next_eip() + rel);
            break;
        }
        case 0xE4:
        case 0xEC: {
            const uint16_t port = op == 0xE4 ? fetch8() : r_[EDX].w;
            uint32_t value = 0;
            instruction_eip_ = start;
            if (!host_->port_in(port, 1, value)) return Stop::host;
            r_[EAX].b[0] = static_cast<uint8_t>(value);
            break;
        }
        case 0xE6:
        case 0xEE: {
            const uint16_t port = op == 0xE6 ? fetch8() : r_[EDX].w;
            instruction_eip_ = start;
            if (!host_->port_out(port, 1, r_[EAX].b[0])) return Stop::host;
            break;
        }
        case 0xE8: {
            const uint32_t rel = o32_ ? fetch32() : static_cast<uint32_t>(static_cast<int16_t>(fetch16()));
            if (o32_)
                push<uint32_t>(next_eip());
            else
                push<uint16_t>(static_cast<uint16_t>(next_eip()));
            jump_near(next_eip() + rel);
            break;
        }
        case 0xE9: {
            const uint32_t rel = o32_ ? fetch32() : static_cast<uint32_t>(static_cast<int16_t>(fetch16()));
            jump_near(next_eip() + rel);
            break;
        }
        case 0xEA: {
            const uint32_t offset = o32_ ? fetch32() : fetch16();
            const uint16_t selector = fetch16();
            jump_far(selector, offset);
            break;
        }
        case 0xEB: {
            const uint32_t rel = static_cast<uint32_t>(static_cast<int8_t>(fetch8()));
            jump_near(next_eip() + rel);
            break;
        }
        case 0xF4:
            // With IF set the processor waits for the next interrupt; with IF clear
            // nothing but an NMI would wake it, and the machine has none.
            if (flags_ & IF) {
                halted_ = true;
                halt_eip_ = start;
                limit_ = 0;
            } else {
                raise(Stop::halt);
            }
            break;
        case 0xF5: set_eflags(eflags() ^ CF); break;
        case 0xF6: return group3<uint8_t>(decode(fetch8()));
        case 0xF8: set_eflags(eflags() & ~CF); break;
        case 0xF9: set_eflags(eflags() | CF); break;
        case 0xFA: flags_ &= ~IF; break;
        case 0xFB:
            // Interrupts are taken after the instruction that follows STI.
            if (!(flags_ & IF)) {
                flags_ |= IF;
                notice_interrupts(instructions_ + 2);
            }
            break;
        case 0xFC: flags_ &= ~DF; break;
        case 0xFD: flags_ |= DF; break;
        case 0xFE: {
            const ModRM m = decode(fetch8());
            if (m.reg > 1) {
                return Stop::unimplemented;
            }
            keep_cf();
            const uint8_t v = read_rm<uint8_t>(m);
            const uint8_t r = static_cast<uint8_t>(m.reg == 0 ? v + 1 : v - 1);
            write_rm<uint8_t>(m, r);
            set_lazy<uint8_t>(m.reg == 0 ? F_INC : F_DEC, v, 1, r);
            break;
        }
        default: return execute_sized<uint16_t>(op, start);
    }
    return Stop::none;
}

template <class T>
Interpreter::Stop Interpreter::execute_0f_sized(uint8_t op, uint32_t start) {
    (void)start;
    switch (op) {
        case 0xA3:
        case 0xAB:
        case 0xB3:
        case 0xBB: {  // BT BTS BTR BTC with a register
            const ModRM m = decode(fetch8());
            const T offset = reg<T>(m.reg);
            unsigned bit;
            ModRM target = m;
            if (m.is_reg) {
                // On a register the bit number is taken modulo the width; on memory the branch
                // below lets it reach other words.
                bit = offset & (bits_of<T>() - 1);
            } else {
                // The bit offset reaches beyond the operand: its words are added to the
                // effective address, which then wraps as addresses do.
                const int32_t index = signed_value<T>(offset);
                // The arithmetic shift rounds down, so negative offsets reach backwards: with
                // 16-bit operands offset -1 gives a step of -2 bytes and bit 15, the last bit of
                // the word before. Offset 17 gives +2 bytes and bit 1.
                const uint32_t step =
                    static_cast<uint32_t>((index >> (sizeof(T) == 4 ? 5 : 4)) * static_cast<int32_t>(sizeof(T)));
                target.offset = (m.offset + step) & address_mask();
                target.linear = a32_ ? linear(m.segment, target.offset) : base_[m.segment] + target.offset;
                bit = static_cast<unsigned>(index) & (bits_of<T>() - 1);
            }
            const T v = read_rm<T>(target);
            // CF receives the bit as it was before any change, and the other flags are kept as
            // eflags() gives them. Plain BT, A3h, ends here without a write.
            set_eflags((eflags() & ~CF) | ((v >> bit) & 1));
            const T b = static_cast<T>(1u << bit);
            if (op == 0xAB) write_rm<T>(target, v | b);
            if (op == 0xB3) write_rm<T>(target, static_cast<T>(v & ~b));
            if (op == 0xBB) write_rm<T>(target, v ^ b);
            return Stop::none;
        }
        case 0xBA: {
            const ModRM m = decode(fetch8());
            if (m.reg < 4) return Stop::unimplemented;
            const T v = read_rm<T>(m);
            // An immediate bit number is taken modulo the width even for memory, so unlike the
            // register form it never leaves the operand.
            const unsigned bit = fetch8() & (bits_of<T>() - 1);
            set_eflags((eflags() & ~CF) | ((v >> bit) & 1));
            const T b = static_cast<T>(1u << bit);
            if (m.reg == 5) write_rm<T>(m, v | b);
            if (m.reg == 6) write_rm<T>(m, static_cast<T>(v & ~b));
            if (m.reg == 7) write_rm<T>(m, v ^ b);
            return Stop::none;
        }
        case 0xAF: {
            const ModRM m = decode(fetch8());
            const int64_t p = static_cast<int64_t>(signed_value<T>(reg<T>(m.reg))) * signed_value<T>(read_rm<T>(m));
            const T low = static_cast<T>(p);
            reg<T>(m.reg) = low;
            set_lazy<T>(F_MUL, 0, p != signed_value<T>(low), low);
            return Stop::none;
        }
        case 0xB2:
        case 0xB4:
        case 0xB5: {
            const ModRM m = decode(fetch8());
            if (m.is_reg) return Stop::unimplemented;
            const T offset = load<T>(m.linear);
            const uint16_t selector = load<uint16_t>(m.linear + sizeof(T));
            reg<T>(m.reg) = offset;
            load_segment(op == 0xB2 ? SS : op == 0xB4 ? FS : GS, selector);
            return Stop::none;
        }
        case 0xB6: {
            const ModRM m = decode(fetch8());
            // The source width is fixed by the opcode, the destination's by the operand size. A
            // byte or word is zero-extended here and in the next case, and sign-extended in the
            // two after it.
            reg<T>(m.reg) = read_rm<uint8_t>(m);
            return Stop::none;
        }
        case 0xB7: {
            const ModRM m = decode(fetch8());
            reg<T>(m.reg) = static_cast<T>(read_rm<uint16_t>(m));
            return Stop::none;
        }
        case 0xBE: {
            const ModRM m = decode(fetch8());
            reg<T>(m.reg) = static_cast<T>(static_cast<int32_t>(static_cast<int8_t>(read_rm<uint8_t>(m))));
            return Stop::none;
        }
        case 0xBF: {
            const ModRM m = decode(fetch8());
            reg<T>(m.reg) = static_cast<T>(static_cast<int32_t>(static_cast<int16_t>(read_rm<uint16_t>(m))));
            return Stop::none;
        }
        case 0xBC:
        case 0xBD: {  // BSF, BSR: ZF from the source, the destination kept when it is 0
            const ModRM m = decode(fetch8());
            const T v = read_rm<T>(m);
            // The test for 0 is needed on the host too, where both built-ins are undefined for it.
            // They count within 32 bits, which is right for a zero-extended word as well: 0050h
            // gives 4 for BSF and 6 for BSR.
            if (v != 0) reg<T>(m.reg) = static_cast<T>(op == 0xBC ? __builtin_ctz(v) : 31 - __builtin_clz(v));
            set_lazy<T>(F_LOGIC, v, 0, v);
            return Stop::none;
        }
        default: return Stop::unimplemented;
    }
}

__attribute__((always_inline)) inline Interpreter::Stop Interpreter::execute_0f(uint32_t start) {
    const uint8_t op = fetch8();
    if (op >= 0x80 && op <= 0x8F) {
        const uint32_t rel = o32_ ? fetch32() : static_cast<uint32_t>(static_cast<int16_t>(fetch16()));
        if (condition(op & 15)) jump_near(next_eip() + rel);
        return Stop::none;
    }
    if (op >= 0x90 && op <= 0x9F) {
        const ModRM m = decode(fetch8());
        // Writes a byte, 0 or 1, whatever the operand size. No flag changes, so several of these
        // can follow one comparison.
        write_rm<uint8_t>(m, condition(op & 15) ? 1 : 0);
        return Stop::none;
    }
    switch (op) {
        case 0x31:  // RDTSC: the instruction count, so that a run does the same every time
            // The counter has not yet been raised for this instruction, so the value is the number
            // of instructions completed before it.
            r_[EAX].d = static_cast<uint32_t>(instructions_);
            r_[EDX].d = static_cast<uint32_t>(instructions_ >> 32);
            return Stop::none;
        case 0xA0:
        case 0xA8: {
            const uint16_t v = s_[op == 0xA0 ? FS : GS];
            if (o32_)
                push<uint32_t>(v);
            else
                push<uint16_t>(v);
            return Stop::none;
        }
        case 0xA1:
        case 0xA9: {
            const uint16_t v = o32_ ? static_cast<uint16_t>(pop<uint32_t>()) : pop<uint16_t>();
            load_segment(op == 0xA1 ? FS : GS, v);
            return Stop::none;
        }
        default: return o32_ ? execute_0f_sized<uint32_t>(op, start) : execute_0f_sized<uint16_t>(op, start);
    }
}

Interpreter::Stop Interpreter::check_limits() {
    // Whatever asked for attention, the loop comes back to its usual pace afterwards.
    const bool timed_out = time_flag_ && time_flag_->load(std::memory_order_relaxed);
    limit_ = std::min<uint64_t>(user_limit_, instructions_ + TIME_CHECK_INTERVAL);
    if (code_beyond_ != 0) {
        // The last instruction came from a copy of code that runs past the end of the
        // segment or of the first megabyte; it went past if it was longer than what was
        // there. The place is the copy's.
        if (length() > code_beyond_ && pending_ == Stop::none) {
            pending_ = code_fault_;
            if (code_fault_ == Stop::segment_limit) {
                segment_fault_ = {CS, instruction_eip_ + code_beyond_};
            } else {
                beyond_linear_ = MEMORY_BYTES;
            }
        }
        code_beyond_ = 0;
    }
    const Stop why = pending_;
    pending_ = Stop::none;
    // A fault leaves EIP at the instruction that met it.
    if (why == Stop::beyond_memory || why == Stop::segment_limit) eip_ = instruction_eip_;
    if (why != Stop::none) return why;
    if (timed_out) return Stop::time;
    // The host's events; and a processor that waits runs no instructions, its count
    // moving on to the next event, or to the caller's limit.
    for (;;) {
        if (instructions_ >= next_event_) {
            next_event_ = pc::NEVER;
            if (!host_->clock_event()) return Stop::host;
        }
        if (!halted_) break;
        if (next_event_ == pc::NEVER) {
            halted_ = false;
            instruction_eip_ = halt_eip_;
            return Stop::halt;
        }
        if (instructions_ >= user_limit_) return Stop::limit;
        const uint64_t woken = std::min(next_event_, user_limit_);
        waited_ += woken - instructions_;
        instructions_ = woken;
    }
    limit_ = std::min({user_limit_, instructions_ + TIME_CHECK_INTERVAL, next_event_});
    if (instructions_ >= user_limit_) return Stop::limit;
    return Stop::none;
}

uint32_t Interpreter::vector(uint8_t n) const {
    uint32_t entry;  // the offset in the low word, the segment in the high
    std::memcpy(&entry, ram_ + 4u * n, sizeof entry);
    return entry;
}

void Interpreter::enter_interrupt(uint8_t n) {
    const uint32_t target = vector(n);
    push<uint16_t>(static_cast<uint16_t>(eflags()));
    push<uint16_t>(s_[CS]);
    push<uint16_t>(static_cast<uint16_t>(next_eip()));
    flags_ &= ~(IF | TF);
    jump_far(static_cast<uint16_t>(target >> 16), target & 0xFFFF);
}

void Interpreter::call_interrupt(uint8_t n) {
    const uint32_t target = vector(n);
    push<uint16_t>(static_cast<uint16_t>(eflags()));
    push<uint16_t>(s_[CS]);
    push<uint16_t>(static_cast<uint16_t>(eip_));
    flags_ &= ~(IF | TF);
    load_segment(CS, static_cast<uint16_t>(target >> 16));
    eip_ = target & 0xFFFF;
    halted_ = false;
}

void Interpreter::time_interrupt_handler() {
    if (timed_frame_ != NO_FRAME) return;
    timed_frame_ = base_[SS] + r_[ESP].w;
    timed_since_ = instructions_;
}

void Interpreter::return_from_interrupt() {
    if (timed_frame_ != NO_FRAME) end_of_timed_handler(base_[SS] + r_[ESP].w, instructions_);
    const uint32_t before = flags_;
    const uint16_t ip = pop<uint16_t>();
    const uint16_t cs = pop<uint16_t>();
    const uint16_t flags = pop<uint16_t>();
    set_eflags((eflags() & ~POPF_MASK_16) | (flags & POPF_MASK_16));
    load_segment(CS, cs);
    eip_ = ip;
    enable_interrupts_from(before, instructions_);
}

void Interpreter::set_code_address(uint16_t cs, uint16_t ip) {
    load_segment(CS, cs);
    eip_ = ip;
}

void Interpreter::wait_for_event() {
    halted_ = true;
    halt_eip_ = eip_;
    limit_ = 0;
}

// LOCK belongs to the instructions that read, change and write back an operand in
// memory; with any other the 386 raises #UD. The cursor stands past the opcode.
bool Interpreter::lockable(uint8_t op) const {
    // Looks ahead without moving the cursor. After 0Fh the second opcode byte is next and the
    // ModRM follows it. For an opcode without a ModRM byte the value read is meaningless, but such
    // opcodes end in false whatever it is.
    const uint8_t modrm = op == 0x0F ? pc_[1] : pc_[0];
    if (modrm >= 0xC0) return false;
    const unsigned reg = (modrm >> 3) & 7;
    if (op == 0x0F) {
        switch (pc_[0]) {
            case 0xAB:
            case 0xB3:
            case 0xBB:  // BTS BTR BTC
            case 0xB0:
            case 0xB1:  // CMPXCHG
            case 0xC0:
            case 0xC1: return true;      // XADD
            case 0xBA: return reg >= 5;  // BTS BTR BTC with an immediate
            case 0xC7: return reg == 1;  // CMPXCHG8B
            default: return false;
        }
    }
    // ADD OR ADC SBB AND SUB XOR into memory; CMP (38h, 39h) only reads.
    if (op < 0x38) return (op & 7) < 2;
    switch (op) {
        case 0x80:
        case 0x81:
        case 0x82:
        case 0x83: return reg != 7;
        case 0x86:
        case 0x87: return true;  // XCHG
        case 0xF6:
        case 0xF7: return reg == 2 || reg == 3;  // NOT NEG
        case 0xFE:
        case 0xFF: return reg < 2;  // INC DEC
        default: return false;
    }
}

// The prefixes, then the instruction they belong to; what they set holds for this
// instruction alone.
__attribute__((noinline)) Interpreter::Stop Interpreter::execute_prefixed(uint8_t op, uint32_t start) {
    int prefixes = 0;
    bool lock = false;
    // This is the answer if the prefixes exceed MAX_PREFIXES, for then nothing is executed and the
    // whole instruction is left to the caller.
    Stop why = Stop::unimplemented;
    for (;;) {
        // Of several segment overrides, or of F2h and F3h, the last one holds. Prefixes of
        // different kinds add up in any order.
        switch (op) {
            case 0x26: segment_override_ = ES; break;
            case 0x2E: segment_override_ = CS; break;
            case 0x36: segment_override_ = SS; break;
            case 0x3E: segment_override_ = DS; break;
            case 0x64: segment_override_ = FS; break;
            case 0x65: segment_override_ = GS; break;
            case 0x66: o32_ = true; break;
            case 0x67: a32_ = true; break;
            case 0xF0: lock = true; break;
            case 0xF2: rep_ = 0xF2; break;
            case 0xF3: rep_ = 0xF3; break;
            default: goto decoded;
        }
        if (++prefixes > MAX_PREFIXES) goto reset;
        op = fetch8();
    }
decoded:
    // Judged once all prefixes are read, since LOCK may stand before or after the others and
    // depends on the opcode alone.
    if (lock && !lockable(op)) {
        why = Stop::invalid;
    } else {
        why = o32_ ? execute_sized<uint32_t>(op, start) : execute(op, start);
    }
reset:
    // Each path out passes through here. An instruction without prefixes does not set these fields
    // itself, so anything left over would change its meaning. A REP that was cut short loses
    // nothing: EIP is put back on its first prefix and they are read again when it goes on.
    segment_override_ = -1;
    o32_ = false;
    a32_ = false;
    rep_ = 0;
    return why;
}

Interpreter::Stop Interpreter::run(Host& host, uint64_t limit) {
    host_ = &host;
    user_limit_ = limit;
    limit_ = 0;
    for (;;) {
        if (instructions_ >= limit_) [[unlikely]] {
            const Stop why = check_limits();
            if (why != Stop::none) return why;
        }
        const uint32_t start = eip_;
        const uint32_t code = base_[CS] + start;
        // Most code lies in RAM, all of its bytes within the segment: one compare
        // tells both.
        if (code - 1 < fast_code_end_) [[likely]] {
            pc_start_ = ram_ + code;
        } else {
            if (code == 0) {
                instruction_eip_ = start;
                return Stop::linear_zero;
            }
            if (code - BIOS_STUBS < BIOS_STUB_COUNT) [[unlikely]] {
                // The BIOS's code, which the host runs: it ends as an IRET does, and
                // counts as that one instruction.
                instruction_eip_ = start;
                if (!host_->bios_stub(code - BIOS_STUBS)) return Stop::host;
                ++instructions_;
                continue;
            }
            pc_start_ = copy_code(start, code);
            if (pc_start_ == nullptr) return check_limits();  // which says why
        }
        pc_ = pc_start_;
        const uint8_t op = fetch8();
        // Most instructions have no prefix and pay nothing for them.
        const Stop why = PREFIXES[op] ? execute_prefixed(op, start) : execute(op, start);
        if (why == Stop::none) [[likely]] {
            eip_ += static_cast<uint32_t>(pc_ - pc_start_);
            ++instructions_;
            continue;
        }
        // Not done: whichever the reason, EIP stands at the instruction.
        eip_ = start;
        instruction_eip_ = start;
        // A REP left part done goes on when the pending stop allows; a fault met on the
        // way (memory past the megabyte, an offset past the limit, code that runs past
        // either) is what stops an instruction; the loop's check says which.
        if (why == Stop::rep_cut_short || pending_ == Stop::beyond_memory || pending_ == Stop::segment_limit ||
            (code_beyond_ != 0 && length() > code_beyond_)) {
            continue;
        }
        return why;
    }
}

}  // namespace emulator
