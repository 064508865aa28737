// A counted and an uncounted run of the show leave the same machine behind.
#include <gtest/gtest.h>

#include "show_runner.h"

namespace binary {
namespace {

struct ModesCase {
    const char* name;
    std::string tail;
    bool vbe_present;
};

class BothModes : public testing::TestWithParam<ModesCase> {};

TEST_P(BothModes, LeaveTheSameMachine) {
    ShowRun runs[2];
    // The bool doubles as the array index: the counted run lands in runs[1], the uncounted one in
    // runs[0]. With no keys and no frame limit set, both go on to the program's own end, so the
    // final states can be compared.
    for (bool counted : {true, false}) {
        ShowSetup setup;
        setup.tail = GetParam().tail;
        setup.settings.vbe_present = GetParam().vbe_present;
        setup.count_instructions = counted;
        runs[counted] = run_show(setup);
        // Fatal, so a run that ended early stops the test before the two machines are compared.
        ASSERT_EQ(runs[counted].result.ending, emulator::Ending::program_end) << runs[counted].result.message;
    }
    const pc::Machine &counted = *runs[1].machine, &uncounted = *runs[0].machine;
    EXPECT_GT(runs[1].result.instructions, 0u);
    // An uncounted run reports zero instructions, which is why the counts are checked apart and
    // not against each other.
    EXPECT_EQ(runs[0].result.instructions, 0u);
    EXPECT_EQ(runs[1].result.message, runs[0].result.message);
    EXPECT_TRUE(counted.video_memory() == uncounted.video_memory());
    EXPECT_EQ(counted.console_bytes(), uncounted.console_bytes());
    EXPECT_EQ(pc::text_screen_lines(counted), pc::text_screen_lines(uncounted));
    EXPECT_EQ(counted.cursor_row(), uncounted.cursor_row());
    EXPECT_EQ(counted.cursor_column(), uncounted.cursor_column());
    EXPECT_EQ(counted.dac(), uncounted.dac());
    EXPECT_EQ(service_names(counted), service_names(uncounted));
    EXPECT_EQ(probe::frames(counted), probe::frames(uncounted));
    EXPECT_EQ(counted.polls(), uncounted.polls());
}

// The first case plays the whole text at 8 pixels a frame, 3 frames a glyph; the second ends after
// the not-found message.
INSTANTIATE_TEST_SUITE_P(Show, BothModes,
                         testing::Values(ModesCase{"Step8", " -t8", true}, ModesCase{"NoVesa", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace binary
