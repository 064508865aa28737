#include <gtest/gtest.h>

#include "host_show.h"

namespace {

struct GeometryCase {
    uint16_t granularity_kb;
    // The expected results. Steps, limits and window positions count granules; band_offset counts
    // bytes.
    uint16_t minus_one, bank_step, bank_limit, band_window, band_offset;
};

class Geometry : public HostShow, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(Geometry, FollowsFromTheGranularity) {
    const GeometryCase& c = GetParam();
    geometry_for(c.granularity_kb);
    EXPECT_EQ(bank_geometry.granule_bytes_minus_one, c.minus_one);
    EXPECT_EQ(bank_geometry.bank_step, c.bank_step);
    EXPECT_EQ(bank_geometry.bank_limit, c.bank_limit);
    EXPECT_EQ(bank_geometry.band_window, c.band_window);
    EXPECT_EQ(bank_geometry.band_offset, c.band_offset);
    // The whole band is reached through the one window position.
    EXPECT_LE(bank_geometry.band_offset + 24u * 640u, 65536u);
    // A granularity of 0 stands for 64 KB here, as in the table below.
    const uint32_t granule = c.granularity_kb == 0 ? 65536u : c.granularity_kb * 1024u;
    // 179200 is 280 x 640, the start of row 280. With 4 KB granules: 43 x 4096 + 0C00h (3072) =
    // 179200.
    EXPECT_EQ(bank_geometry.band_window * granule + bank_geometry.band_offset, 179200u);
    EXPECT_EQ(bank_geometry.bank_step * granule, 65536u);
}

// The limit is five steps in every case. At 1 KB that is 5 x 64 = 320 granules, or 327680 bytes,
// the first whole number of 64 KB banks that holds 640 x 480 = 307200 pixels.
INSTANTIATE_TEST_SUITE_P(
    PowersOfTwo, Geometry,
    ::testing::Values(GeometryCase{1, 0x03FF, 64, 320, 175, 0x0000}, GeometryCase{2, 0x07FF, 32, 160, 87, 0x0400},
                      GeometryCase{4, 0x0FFF, 16, 80, 43, 0x0C00}, GeometryCase{8, 0x1FFF, 8, 40, 21, 0x1C00},
                      GeometryCase{16, 0x3FFF, 4, 20, 10, 0x3C00}, GeometryCase{32, 0x7FFF, 2, 10, 5, 0x3C00},
                      GeometryCase{64, 0xFFFF, 1, 5, 2, 0xBC00},
                      // 0 wraps like 64 and gives the same geometry
                      GeometryCase{0, 0xFFFF, 1, 5, 2, 0xBC00}),
    [](const auto& info) { return "kb_" + std::to_string(info.param.granularity_kb); });

TEST_F(HostShow, OddGranularitiesDoNotFault) {
    // Values that do not divide 64 KB give a geometry of some kind, never a division
    // by zero.
    for (uint16_t g : {3, 5, 7, 100, 128, 192, 1000, 65535}) {
        geometry_for(g);
        // With 128 KB granules, 64 / 128 rounds down to 0, so a plain division is not enough to
        // pass here.
        EXPECT_NE(bank_geometry.bank_step, 0) << g;
    }
}

TEST_F(HostShow, PaletteComponentsLoseTheirLowTwoBits) {
    struct {
        uint8_t stored, dac;
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {128, 32}, {252, 63}, {253, 63}, {254, 63}, {255, 63}};
    // Ten cases against three components a colour: as 10 and 3 share no factor, each case lands on
    // red, green and blue in turn.
    for (int i = 0; i < 768; ++i) ShowPicturePalette[i] = cases[i % 10].stored;
    prepare_palette();
    for (int i = 0; i < 768; ++i) EXPECT_EQ(ShowPicturePalette[i], cases[i % 10].dac) << "byte " << i;
}

TEST_F(HostShow, TheEmbeddedPaletteReachesTheDacDividedByFour) {
    std::array<uint8_t, 768> stored;
    std::memcpy(stored.data(), ShowPicturePalette, 768);
    ASSERT_EQ(stored[0], 0);
    ASSERT_EQ(stored[250 * 3 + 0], 0);
    ASSERT_EQ(stored[250 * 3 + 1], 255);
    ASSERT_EQ(stored[250 * 3 + 2], 0);
    prepare_palette();
    EXPECT_TRUE(enter_show_mode());
    for (int i = 0; i < 768; ++i) ASSERT_EQ(machine().dac()[i], stored[i] >> 2) << "byte " << i;
    EXPECT_EQ(machine().dac()[250 * 3 + 1], 63);
    EXPECT_EQ(machine().window_position(), 0);
    EXPECT_TRUE(machine().in_show_mode());
}

TEST_F(HostShow, ABiosWithoutMode101hGetsNoModeAndNoPalette) {
    // Both stages report the refusal, each on its own: 4F01h before any geometry is
    // derived, 4F02h before the DAC is loaded.
    pc::Settings settings;
    settings.mode_101h = false;
    use_machine(settings);
    EXPECT_FALSE(compute_bank_geometry());
    EXPECT_EQ(bank_geometry.bank_step, 0);
    prepare_palette();
    EXPECT_FALSE(enter_show_mode());
    EXPECT_FALSE(machine().in_show_mode());
    EXPECT_TRUE(machine().dac_loads().empty());
}

TEST_F(HostShow, StepBankRefusesAtTheLimitWithoutACall) {
    geometry_for(4);
    // One step below the limit: with 4 KB granules, 80 - 16 = 64. The first step may still go to
    // 80, the second must change nothing.
    BankCursor = static_cast<uint16_t>(bank_geometry.bank_limit - bank_geometry.bank_step);
    const size_t calls = machine().calls().size();
    EXPECT_TRUE(step_bank());
    EXPECT_EQ(BankCursor, bank_geometry.bank_limit);
    EXPECT_EQ(machine().window_position(), bank_geometry.bank_limit);
    EXPECT_EQ(machine().calls().size(), calls + 1);

    EXPECT_FALSE(step_bank());
    EXPECT_EQ(BankCursor, bank_geometry.bank_limit);
    EXPECT_EQ(machine().calls().size(), calls + 1);
}

TEST_F(HostShow, SetBankWindowLeavesTheCursorAlone) {
    geometry_for(1);
    // Three steps of 64 granules, a position other than the band's 175, so that an overwritten
    // cursor would show.
    BankCursor = 192;
    set_bank_window(bank_geometry.band_window);
    EXPECT_EQ(BankCursor, 192);
    EXPECT_EQ(machine().window_position(), 175);
}

}  // namespace
