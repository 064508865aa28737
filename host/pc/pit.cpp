#include "host/pc/pit.h"

#include "host/pc/clock.h"

namespace pc {

namespace {

constexpr uint8_t LATCH_ACCESS = 0;
constexpr uint8_t READ_BACK = 3;  // the counter field of an 8254's read-back command

}  // namespace

PitCounter::PitCounter(uint8_t mode, uint32_t count) : mode_(mode), divisor_(count) {}

uint64_t PitCounter::edges_within(uint64_t clocks) const {
    switch (mode_) {
        case 2:
        case 3: return clocks / divisor_;
        case 4:
        case 5: return clocks > divisor_ ? 1 : 0;
        default: return clocks >= divisor_ ? 1 : 0;
    }
}

void PitCounter::catch_up(uint64_t now) {
    if (pending_ == 0 || (mode_ != 2 && mode_ != 3) || !counting_) return;
    const uint64_t clocks = counted(now);
    if (clocks < pending_at_) return;
    // The period the count was written in has ended: the next one runs on it.
    earlier_edges_ += edges_within(pending_at_);
    since_ = now - (clocks - pending_at_);
    counted_ = 0;
    divisor_ = pending_;
    pending_ = 0;
}

void PitCounter::restart(uint64_t now) {
    earlier_edges_ += edges_within(counted(now));
    counted_ = 0;
    since_ = now;
    if (pending_ != 0) {
        divisor_ = pending_;
        pending_ = 0;
    }
}

void PitCounter::control(uint8_t access, uint8_t mode, uint64_t now) {
    catch_up(now);
    restart(now);
    pending_ = 0;
    mode_ = mode > 5 ? mode - 4 : mode;
    access_ = access;
    loaded_ = counting_ = triggered_ = false;
    write_high_ = read_high_ = latched_ = false;
}

void PitCounter::load(uint32_t divisor, uint64_t now) {
    catch_up(now);
    if (divisor == 0) divisor = 65536;
    if (!loaded_) {
        // The first count after a control word starts the counter (modes 1 and 5: it
        // waits for the gate).
        restart(now);
        divisor_ = divisor;
        loaded_ = true;
        counting_ = mode_ != 1 && mode_ != 5 && gate_;
        return;
    }
    switch (mode_) {
        case 2:
        case 3:
            if (counting_) {
                pending_ = divisor;
                pending_at_ = (counted(now) / divisor_ + 1) * divisor_;
            } else {
                divisor_ = divisor;  // taken when the gate starts the counter again
            }
            break;
        case 1:
        case 5: pending_ = divisor; break;
        default:
            restart(now);
            divisor_ = divisor;
            counting_ = gate_;
            break;
    }
}

void PitCounter::write(uint8_t byte, uint64_t now) {
    switch (access_) {
        case 1: load(byte, now); break;
        case 2: load(static_cast<uint32_t>(byte) << 8, now); break;
        default:
            if (!write_high_) {
                low_written_ = byte;
                write_high_ = true;
            } else {
                write_high_ = false;
                load(low_written_ | static_cast<uint32_t>(byte) << 8, now);
            }
            break;
    }
}

void PitCounter::latch(uint64_t now) {
    if (latched_) return;  // a second latch before the first is read is ignored
    latch_ = count(now);
    latched_ = true;
}

uint8_t PitCounter::read(uint64_t now) {
    const uint16_t value = latched_ ? latch_ : count(now);
    switch (access_) {
        case 1: latched_ = false; return value & 0xFF;
        case 2: latched_ = false; return value >> 8;
        default:
            if (!read_high_) {
                read_high_ = true;
                return value & 0xFF;
            }
            read_high_ = false;
            latched_ = false;
            return value >> 8;
    }
}

void PitCounter::set_gate(bool high, uint64_t now) {
    catch_up(now);
    if (high == gate_) return;
    gate_ = high;
    switch (mode_) {
        case 0:
        case 4:  // the gate pauses the count
            counted_ = counted(now);
            since_ = now;
            counting_ = high && loaded_;
            break;
        case 2:
        case 3:  // low stops it, and the rising gate loads the count again
            if (!high) {
                counted_ = counted(now);
                since_ = now;
                counting_ = false;
            } else {
                restart(now);
                counting_ = loaded_;
            }
            break;
        default:  // 1 and 5: the rising gate starts a cycle
            if (high) {
                restart(now);
                counting_ = loaded_;
                triggered_ = loaded_;
            }
            break;
    }
}

bool PitCounter::output(uint64_t now) {
    catch_up(now);
    if (!loaded_) return mode_ != 0;
    const uint64_t clocks = counted(now);
    switch (mode_) {
        case 0: return clocks >= divisor_;
        case 1: return !triggered_ || clocks >= divisor_;
        case 2: return !counting_ || clocks % divisor_ != divisor_ - 1;
        case 3: return !counting_ || clocks % divisor_ < (divisor_ + 1) / 2;
        case 4: return clocks != divisor_;
        default: return !triggered_ || clocks != divisor_;
    }
}

uint16_t PitCounter::count(uint64_t now) {
    catch_up(now);
    if (!loaded_ || ((mode_ == 1 || mode_ == 5) && !triggered_)) return static_cast<uint16_t>(divisor_);
    const uint64_t clocks = counted(now);
    switch (mode_) {
        case 2: return static_cast<uint16_t>(divisor_ - clocks % divisor_);
        case 3: {
            // Each half counts down by two from the count (made even).
            const uint64_t phase = clocks % divisor_, first_half = (divisor_ + 1) / 2;
            const uint64_t into = phase < first_half ? phase : phase - first_half;
            return static_cast<uint16_t>((divisor_ & ~1u) - 2 * into);
        }
        default: return static_cast<uint16_t>(divisor_ - clocks);  // on past 0, as the chip counts
    }
}

uint64_t PitCounter::rising_edges(uint64_t now) {
    catch_up(now);
    return earlier_edges_ + edges_within(counted(now));
}

uint64_t PitCounter::next_rising_edge(uint64_t now) {
    catch_up(now);
    if (!loaded_ || !counting_) return NEVER;
    const uint64_t clocks = counted(now);
    uint64_t edge_at;
    switch (mode_) {
        case 2:
        case 3: edge_at = (clocks / divisor_ + 1) * divisor_; break;
        case 4:
        case 5: edge_at = divisor_ + 1; break;
        default: edge_at = divisor_; break;
    }
    return edge_at > clocks ? now + (edge_at - clocks) : NEVER;
}

Pit::Pit() : counters_{PitCounter(3, BIOS_TIMER_COUNT), PitCounter(2, REFRESH_COUNT), PitCounter(3, BIOS_BEEP_COUNT)} {}

void Pit::write(uint16_t port, uint8_t value, uint64_t now) {
    if (port != PIT_CONTROL_PORT) {
        counters_[port - PIT_COUNTER_PORT].write(value, now);
        return;
    }
    const uint8_t counter = value >> 6, access = (value >> 4) & 3;
    if (counter == READ_BACK) return;
    if (access == LATCH_ACCESS) {
        counters_[counter].latch(now);
    } else {
        counters_[counter].control(access, (value >> 1) & 7, now);
    }
}

uint8_t Pit::read(uint16_t port, uint64_t now) {
    // The control port cannot be read on an 8253: the bus floats.
    if (port == PIT_CONTROL_PORT) return 0xFF;
    return counters_[port - PIT_COUNTER_PORT].read(now);
}

}  // namespace pc
