#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_show.h"
#include "show/common/find_pattern.h"

namespace {

struct SearchCase {
    const char* name;
    std::string region;  // the bytes searched
    std::string pattern;
    uint16_t limit;
    bool found;
    uint16_t position;
};

// The region lies in a larger buffer whose bytes after it complete the pattern, so a
// search that read past the region would find it there.
class FindPattern : public ::testing::TestWithParam<SearchCase> {};

TEST_P(FindPattern, FindsWithinTheLimitAndTheRegion) {
    const SearchCase& c = GetParam();
    std::string buffer = c.region + "SA-tVESA";
    std::vector<uint8_t> pattern(c.pattern.begin(), c.pattern.end());
    pattern.push_back(0);
    uint16_t position = 0xDEAD;
    bool found = find_pattern(pattern.data(), reinterpret_cast<const uint8_t*>(buffer.data()),
                              static_cast<uint16_t>(c.region.size()), c.limit, position);
    EXPECT_EQ(found, c.found);
    // Found: the place; not found: the caller's position is left as it was, since the
    // callers keep their defaults then.
    EXPECT_EQ(position, c.found ? c.position : 0xDEAD);
}

const std::string LONG = std::string(40, '.');

INSTANTIATE_TEST_SUITE_P(Cases, FindPattern,
                         ::testing::Values(
                             // limit 1 tries nothing, even with the pattern at index 0
                             SearchCase{"limit_1", "VESA....", "VESA", 1, false, 0},
                             // limit 2 tries index 0 alone
                             SearchCase{"limit_2_at_0", "VESA....", "VESA", 2, true, 0},
                             SearchCase{"limit_2_at_1", ".VESA...", "VESA", 2, false, 0},
                             // a limit L reaches index L - 2 but not L - 1
                             SearchCase{"limit_10_at_8", "........VESA", "VESA", 10, true, 8},
                             SearchCase{"limit_10_at_9", ".........VESA", "VESA", 10, false, 0},
                             // limit 0: only the region's end bounds the search
                             SearchCase{"limit_0_at_end", LONG + "VESA", "VESA", 0, true, 40},
                             // only the first half of the pattern lies inside the region
                             SearchCase{"partial_at_end", LONG + "VE", "VESA", 0, false, 0},
                             SearchCase{"pattern_longer_than_region", "VES", "VESA", 0, false, 0},
                             // an empty pattern matches at 0, except that limit 1 tries nothing
                             SearchCase{"empty_pattern", "abc", "", 100, true, 0},
                             SearchCase{"empty_pattern_limit_1", "abc", "", 1, false, 0},
                             // the lower of two occurrences, and exact case
                             SearchCase{"two_occurrences", "..-t1..-t2", "-t", 127, true, 2},
                             SearchCase{"other_case", "..-T4..", "-t", 127, false, 0},
                             SearchCase{"overlapping_prefix", "--t", "-t", 127, true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FindPatternLimit0, TriesAllPositionsOfA256ByteRegion) {
    // Limit 0 on a 256-byte region with a four-byte pattern: the last one tried is 252.
    std::vector<uint8_t> region(256, 0);
    const uint8_t pattern[] = {'V', 'E', 'S', 'A', 0};
    std::copy(pattern, pattern + 4, region.begin() + 252);
    uint16_t position = 0;
    EXPECT_TRUE(find_pattern(pattern, region.data(), 256, 0, position));
    EXPECT_EQ(position, 252);
}

}  // namespace

namespace {

// The host build reaches the machine's ports and the BIOS's table for what a made
// show's pieces do: a vector set through DOS comes back through DOS, in the host
// build's own table; the timer takes a rate at the instruction count the test gives.
TEST_F(HostShow, PiecesReachThePortsAndTheVectorTable) {
    pc::Registers set;
    set.ax = 0x2508;
    set.ds = 0x1234;
    set.dx = 0x5678;
    sim::bios_call(pc::DOS_INTERRUPT, set);
    pc::Registers get;
    get.ax = 0x3508;
    const pc::Registers got = sim::bios_call(pc::DOS_INTERRUPT, get);
    EXPECT_EQ(got.es, 0x1234);
    EXPECT_EQ(got.bx, 0x5678);
    EXPECT_EQ(sim::vector_table()[8], 0x12345678u);

    sim::set_now(1000);
    sim::port_out(0x43, 0x36);
    sim::port_out(0x40, 0x4B);  // 214Bh = 8523: 140 Hz
    sim::port_out(0x40, 0x21);
    EXPECT_EQ(machine().pit().counter(0).divisor(), 8523u);
    EXPECT_EQ(sim::port_in(0x21), pc::BIOS_INTERRUPT_MASK);
}

}  // namespace
