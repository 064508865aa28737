// The machines a show can be watched on: each a speed in million instructions a
// second, since the show draws its frames as fast as the machine runs. Every way of
// watching a show (the DOSBox window, the page, a recording) and every estimate of how
// long a show lasts takes its speed from here.
#pragma once

#include <array>
#include <string_view>

namespace brimshow {

struct Machine {
    std::string_view name;  // as given to --machine
    std::string_view label; // as people call it
    double mips;            // million instructions a second
};

// Rated speeds of the era's processors (see README, "Machine speed", for where each
// figure comes from).
inline constexpr std::array<Machine, 4> MACHINES{{
    {"386sx-16", "386SX-16", 2.5},
    {"386dx-40", "386DX-40", 9.9},
    {"486dx2-66", "486DX2-66", 25.6},
    {"pentium-100", "Pentium 100", 188},
}};

inline constexpr const Machine& DEFAULT_MACHINE = MACHINES[2];

// The machine of that name, or nullptr.
inline const Machine* find_machine(std::string_view name) {
    for (const Machine& m : MACHINES)
        if (m.name == name) return &m;
    return nullptr;
}

}  // namespace brimshow
