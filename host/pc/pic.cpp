#include "host/pc/pic.h"

namespace pc {

namespace {

constexpr uint8_t ICW1 = 0x10;         // bit 4 of a write to 20h
constexpr uint8_t ICW1_SINGLE = 0x02;  // no slave: no ICW3
constexpr uint8_t ICW1_ICW4 = 0x01;    // an ICW4 follows
constexpr uint8_t ICW4_AUTO_EOI = 0x02;
constexpr uint8_t OCW3 = 0x08;  // bit 3 (with bit 4 clear)
constexpr uint8_t OCW3_READ = 0x02, OCW3_READ_ISR = 0x01;
constexpr uint8_t OCW2_EOI = 0x20, OCW2_SPECIFIC = 0x40;

// The highest-priority bit of a register (the lowest line), or -1.
int highest(uint8_t bits) { return bits == 0 ? -1 : __builtin_ctz(bits); }

}  // namespace

void Pic::write(uint16_t port, uint8_t value) {
    if (port == PIC_DATA_PORT) {
        switch (next_word_) {
            case 2:
                base_ = value & 0xF8;
                next_word_ = wants_icw3_ ? 3 : wants_icw4_ ? 4 : 0;
                return;
            case 3: next_word_ = wants_icw4_ ? 4 : 0; return;
            case 4:
                automatic_eoi_ = (value & ICW4_AUTO_EOI) != 0;
                next_word_ = 0;
                return;
            default: imr_ = value; return;
        }
    }
    if (value & ICW1) {
        // Initialisation: the mask and the registers start clear, the edge sense anew.
        irr_ = isr_ = imr_ = 0;
        read_isr_ = automatic_eoi_ = false;
        wants_icw3_ = (value & ICW1_SINGLE) == 0;
        wants_icw4_ = (value & ICW1_ICW4) != 0;
        next_word_ = 2;
        return;
    }
    if (value & OCW3) {
        if (value & OCW3_READ) read_isr_ = (value & OCW3_READ_ISR) != 0;
        return;
    }
    if (value & OCW2_EOI) end_of_interrupt(value & OCW2_SPECIFIC ? value & 7 : highest(isr_));
}

uint8_t Pic::read(uint16_t port) const {
    if (port == PIC_DATA_PORT) return imr_;
    return read_isr_ ? isr_ : irr_;
}

void Pic::end_of_interrupt(int level) {
    if (level >= 0) isr_ &= ~(1u << level);
}

bool Pic::raise(int irq) {
    const uint8_t bit = 1u << irq;
    if (irr_ & bit) return false;
    irr_ |= bit;
    return true;
}

int Pic::ready() const {
    const int request = highest(irr_ & ~imr_);
    if (request < 0) return -1;
    // A request in service at the same or a higher priority holds this one back.
    const int serving = highest(isr_);
    return serving >= 0 && serving <= request ? -1 : request;
}

uint8_t Pic::acknowledge() {
    const int request = ready();
    if (request < 0) return base_ + 7;  // a spurious interrupt, as the chip answers then
    irr_ &= ~(1u << request);
    if (!automatic_eoi_) isr_ |= 1u << request;
    return static_cast<uint8_t>(base_ + request);
}

}  // namespace pc
