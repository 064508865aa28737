#include "host/pc/opl2.h"

namespace pc {

namespace {

constexpr uint8_t TIMER1_PRESET = 0x02, TIMER2_PRESET = 0x03, TIMER_CONTROL = 0x04;
// Register 04h.
constexpr uint8_t RESET_FLAGS = 0x80, MASK_TIMER1 = 0x40, MASK_TIMER2 = 0x20, START_TIMER2 = 0x02, START_TIMER1 = 0x01;
// The status register.
constexpr uint8_t STATUS_IRQ = 0x80, STATUS_TIMER1 = 0x40, STATUS_TIMER2 = 0x20, STATUS_YM3812 = 0x06;

}  // namespace

bool Opl2::Timer::overflowed(uint64_t now) const {
    if (!running || masked || now <= looked_at) return false;
    // Overflows come every (256 - preset) steps from the start; is one in
    // (looked_at, now]?
    const uint64_t period = 256u - preset;
    const uint64_t next = start + ((looked_at - start) / period + 1) * period;
    return next <= now;
}

bool Opl2::flag(const Timer& timer, uint64_t now) const {
    return timer.flag || timer.overflowed(clock_.ticks(now, timer.hz));
}

// Brings the timer's flag up to `now`, so that what changes next counts from there.
void Opl2::settle(Timer& timer, uint64_t now) {
    const uint64_t step = clock_.ticks(now, timer.hz);
    timer.flag = timer.flag || timer.overflowed(step);
    timer.looked_at = step;
}

void Opl2::write_data(uint8_t value, uint64_t now) {
    registers_[address_] = value;
    writes_.push_back({now, address_, value});
    switch (address_) {
        case TIMER1_PRESET: timer1_.preset = value; break;
        case TIMER2_PRESET: timer2_.preset = value; break;
        case TIMER_CONTROL: {
            settle(timer1_, now);
            settle(timer2_, now);
            if (value & RESET_FLAGS) {
                // The reset alone: the other bits are not looked at.
                timer1_.flag = timer2_.flag = false;
                break;
            }
            timer1_.masked = (value & MASK_TIMER1) != 0;
            timer2_.masked = (value & MASK_TIMER2) != 0;
            for (auto [timer, start] : {std::pair{&timer1_, START_TIMER1}, std::pair{&timer2_, START_TIMER2}}) {
                const bool run = (value & start) != 0;
                if (run && !timer->running) timer->start = timer->looked_at;
                timer->running = run;
            }
            break;
        }
        default: break;
    }
}

uint8_t Opl2::status(uint64_t now) const {
    const bool one = flag(timer1_, now), two = flag(timer2_, now);
    return (one || two ? STATUS_IRQ : 0) | (one ? STATUS_TIMER1 : 0) | (two ? STATUS_TIMER2 : 0) | STATUS_YM3812;
}

}  // namespace pc
