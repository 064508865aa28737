// The machines a show can be watched on: each a speed in million instructions a
// second, since the show draws its frames as fast as the machine runs. Every way of
// watching a show (the DOSBox window, the page, a recording) and every estimate of how
// long a show lasts takes its speed from here.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace brimshow {

struct Machine {
    std::string_view name;   // as given to --machine
    std::string_view label;  // as people call it
    double mips;             // million instructions a second
};

// Rated speeds of the era's processors, from published MIPS ratings scaled by the
// clock within one family (README, "Machine speed", says where each comes from).
inline constexpr std::array<Machine, 4> MACHINES{{
    {"386sx-16", "386SX-16", 4.8},
    {"386dx-40", "386DX-40", 13.3},
    {"486dx2-66", "486DX2-66", 54},
    {"pentium-100", "Pentium 100", 180},
}};

inline constexpr const Machine& DEFAULT_MACHINE = MACHINES[2];

// DOSBox counts a cycle for each instruction it runs and one more for each repeat of
// a REP string instruction, where we count the whole REP once; the show's REPs are
// few (the picture's runs), so one cycle an instruction holds to a few per cent
// (measured: README, "Machine speed").
inline constexpr double DOSBOX_CYCLES_PER_INSTRUCTION = 1.0;

// The machine of that name, in any case ("486DX2-66" as its label writes it), or
// nullptr.
inline const Machine* find_machine(std::string_view name) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const Machine& m : MACHINES) {
        if (m.name.size() == name.size() &&
            std::equal(name.begin(), name.end(), m.name.begin(), [&](char a, char b) { return lower(a) == b; })) {
            return &m;
        }
    }
    return nullptr;
}

// The slowest machine that DOSBox (the window and the page) stands for: a tenth of a
// MIPS, 100 cycles a millisecond, about a third of the first PC's speed. Slower, the
// page's DOS would take minutes to start the show at all.
inline constexpr double SLOWEST_DOSBOX_MIPS = 0.1;

// The slowest machine on which a show paced by its clock still gets to draw, poll
// and end: its timer's handlers take a few hundred instructions a tick.
inline constexpr double SLOWEST_CLOCKED_SHOW_MIPS = 0.1;

}  // namespace brimshow
