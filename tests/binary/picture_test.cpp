// The picture on screen, on the real binary, for every window granularity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "host/common/com_file.h"
#include "host/formats/png_io.h"
#include "show_runner.h"

namespace binary {
namespace {

const brimshow::IndexedImage& credits() {
    static const brimshow::IndexedImage image = [] {
        brimshow::IndexedImage png;
        // The picture the show carries, as our source PNG or (for another show) as an
        // independent decoder saw it.
        const char* other = std::getenv("BRIMSHOW_TEST_PICTURE");
        const std::string path = other != nullptr && *other != 0 ? other : CREDITS_PNG;
        const brimshow::Diagnostics problems = brimshow::read_indexed_png(path, png);
        if (!problems.ok()) ADD_FAILURE() << brimshow::diagnostics_text(problems);
        png.palette.resize(768, 0);
        return png;
    }();
    return image;
}

class PictureOnScreen : public ::testing::TestWithParam<uint16_t> {};

TEST_P(PictureOnScreen, LandsInVideoMemoryAcrossTheBanks) {
    const uint16_t granularity = GetParam();
    const uint16_t bank_step = static_cast<uint16_t>(64 / granularity);
    ShowSetup setup;
    setup.settings.granularity_kb = granularity;
    setup.record_stores = true;
    setup.stop_after_frames = 2;  // the first frames of the stored text are blank
    ShowRun run = run_show(setup);
    ASSERT_EQ(run.result.ending, emulator::Ending::paused) << run.result.message;

    const auto& memory = run.machine->video_memory();
    const auto& png = credits();
    for (uint32_t i = 0; i < 640 * 480; ++i) {
        ASSERT_EQ(memory[i], png.pixels[i]) << "pixel (" << i % 640 << ", " << i / 640 << ")";
    }

    // The video services: detection, mode information, mode 101h, the DAC, then the
    // window. (A show with a clock of its own sets its timer's vector through DOS
    // between them.)
    std::vector<pc::ServiceCall> calls;
    for (const pc::ServiceCall& call : run.machine->calls()) {
        if (call.interrupt == pc::VIDEO_INTERRUPT) calls.push_back(call);
    }
    ASSERT_GE(calls.size(), 9u);
    EXPECT_EQ(calls[0].ax, 0x4F00);
    EXPECT_EQ(calls[1].ax, 0x4F01);
    EXPECT_EQ(calls[2].ax, 0x4F02);
    EXPECT_EQ(calls[2].bx, 0x0101);
    EXPECT_EQ(calls[3].ax, 0x1012);
    EXPECT_EQ(calls[3].bx, 0);
    EXPECT_EQ(calls[3].cx, 256);
    for (size_t i = 4; i < calls.size(); ++i) EXPECT_EQ(calls[i].ax, 0x4F05) << "call " << i;

    // Four bank steps for the picture, then the band's window (and nothing else, but
    // for a band that a bank boundary cuts, two windows a frame).
    const uint32_t band_linear = brimshow::band_row_of(com_image()) * 640u;
    const uint16_t band_window = static_cast<uint16_t>(band_linear / (granularity * 1024u));
    const uint32_t band_offset = band_linear % (granularity * 1024u);
    const auto& positions = run.machine->window_positions_set();
    const std::vector<uint16_t> expected = {bank_step, static_cast<uint16_t>(2 * bank_step),
                                            static_cast<uint16_t>(3 * bank_step), static_cast<uint16_t>(4 * bank_step),
                                            band_window};
    if (band_offset + 640 * 24 <= 0x10000) {
        EXPECT_EQ(positions, expected);
    } else {
        ASSERT_GE(positions.size(), expected.size());
        EXPECT_EQ(std::vector<uint16_t>(positions.begin(), positions.begin() + 5), expected);
    }

    // The DAC holds the palette in six bits, and no pixel came before it.
    for (int i = 0; i < 768; ++i) ASSERT_EQ(run.machine->dac()[i], png.palette[i] >> 2) << "DAC byte " << i;
    ASSERT_FALSE(run.machine->stores().empty());
    EXPECT_GE(run.machine->stores().front().services_before, 4u);

    // The run across the first window end goes on at offset 0 of the next bank.
    const auto& stores = run.machine->stores();
    ASSERT_GT(stores.size(), 65537u);
    EXPECT_EQ(stores[65535].window_offset, 0xFFFF);
    EXPECT_EQ(stores[65536].linear, 65536u);
    EXPECT_EQ(stores[65536].window_offset, 0);
    // Right after the first bank step, the first window move among the services.
    const auto& all = run.machine->calls();
    const auto step = std::find_if(all.begin(), all.end(), [](const pc::ServiceCall& c) { return c.ax == 0x4F05; });
    EXPECT_EQ(stores[65536].services_before, static_cast<uint32_t>(step - all.begin() + 1));
}

INSTANTIATE_TEST_SUITE_P(Granularities, PictureOnScreen, ::testing::Values(1, 2, 4, 8, 16, 32, 64),
                         [](const auto& info) { return "kb_" + std::to_string(info.param); });

// Every adapter we know of has a granularity that divides 64 KB, and the bank step
// relies on it: with any other, the show runs to its text as usual, but the banks
// overlap or leave gaps and the picture comes out wrong. README says which
// granularities work; should this test ever find the picture right, README is wrong.
class OddGranularity : public ::testing::TestWithParam<uint16_t> {};

TEST_P(OddGranularity, RunsButGarblesThePicture) {
    ShowSetup setup;
    setup.settings.granularity_kb = GetParam();
    setup.stop_after_frames = 2;
    ShowRun run = run_show(setup);
    ASSERT_EQ(run.result.ending, emulator::Ending::paused) << run.result.message;
    EXPECT_EQ(run.machine->window_positions_set().size(), 5u);

    const auto& memory = run.machine->video_memory();
    const auto& png = credits();
    size_t wrong = 0;
    for (uint32_t i = 0; i < 640 * 480; ++i) wrong += memory[i] != png.pixels[i];
    EXPECT_GT(wrong, 1000u) << "the picture is right: README's list of granularities that work needs this one";
}

INSTANTIATE_TEST_SUITE_P(NotDividing64K, OddGranularity, ::testing::Values(3, 48),
                         [](const auto& info) { return "kb_" + std::to_string(info.param); });

}  // namespace
}  // namespace binary
