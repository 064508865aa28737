// The machine's clock. Time in the model is the count of executed instructions
// divided by the machine's speed: a machine of N MIPS has run for t seconds once it
// has executed t * N million instructions. The devices that keep time (the 8253
// timer, the VGA's retrace, the OPL2's timers) take the instruction count at each
// access and turn it into ticks of their own oscillator here, so that a run is
// exactly repeatable and a recording shows what a machine of that speed shows.
//
// The speed is kept as a whole number of instructions a second (at least 1). Both
// conversions are exact integer arithmetic, split into whole seconds and the rest
// so that nothing overflows for any count of a run (up to 10^13 instructions) at any
// speed up to 100,000 MIPS and any oscillator up to some 100 MHz.
#pragma once

#include <cmath>
#include <cstdint>

#include "host/common/machines.h"

namespace pc {

// An instruction count that never comes: "no event".
constexpr uint64_t NEVER = UINT64_MAX;

class Clock {
public:
    explicit Clock(double mips = brimshow::DEFAULT_MACHINE.mips) { set_mips(mips); }

    void set_mips(double mips) {
        const long long per_second = std::llround(mips * 1e6);
        per_second_ = per_second < 1 ? 1 : static_cast<uint64_t>(per_second);
    }
    uint64_t instructions_per_second() const { return per_second_; }
    double seconds(uint64_t instructions) const { return static_cast<double>(instructions) / per_second_; }

    // How many ticks of an oscillator of `hz` have passed after `instructions`.
    uint64_t ticks(uint64_t instructions, uint64_t hz) const {
        return instructions / per_second_ * hz + instructions % per_second_ * hz / per_second_;
    }
    // The first instruction count at which `ticks` of that oscillator have passed:
    // ticks(instructions_at(n, hz), hz) >= n, and one instruction fewer is < n.
    uint64_t instructions_at(uint64_t ticks, uint64_t hz) const {
        const uint64_t rest = ticks % hz * per_second_;
        return ticks / hz * per_second_ + rest / hz + (rest % hz != 0);
    }

private:
    uint64_t per_second_ = 1;
};

}  // namespace pc
