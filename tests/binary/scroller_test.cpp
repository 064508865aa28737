// The scroll loop on the real binary: what every frame stores, what the band shows,
// how fast the text moves, the keyboard and both endings.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "show/contract.h"
#include "show_runner.h"

namespace binary {
namespace {

constexpr uint32_t BAND_BYTES = 640 * 24;
constexpr uint8_t ESC = 0x01, ESC_RELEASED = 0x81;

// What band pixel (x, r) shows at text position p and offset s, from the font and the
// text alone: glyph column (s + x) mod 24 of the code at p + (s + x) div 24.
uint8_t predicted_pixel(uint32_t p, uint32_t s, uint32_t x, uint32_t r) {
    const uint8_t code = scroll_text_bytes()[p + (s + x) / 24];
    const uint32_t column = (s + x) % 24;
    const uint8_t bits = font_bytes()[(code - 0x30) * 72 + r * 3 + column / 8];
    return (bits & (0x80 >> (column % 8))) ? 250 : 0;
}

struct SpeedCase {
    const char* tail;
    uint8_t step;
    uint16_t frames_per_glyph;
};

class Frames : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(Frames, EveryFrameRepaintsTheBandOnceAsTheTextPredicts) {
    const SpeedCase& c = GetParam();
    // Record two text positions' worth of frames where the band shows ink, and the
    // first frames of the show.
    const uint32_t first = 34 * c.frames_per_glyph + 1;  // frame numbers count from 1
    ShowSetup setup;
    setup.tail = c.tail;
    setup.record_stores = true;
    setup.record_from_frame = first - 1;
    setup.stop_after_frames = first + 2 * c.frames_per_glyph;
    ShowRun run = run_show(setup);
    ASSERT_EQ(run.result.ending, emulator::Ending::paused) << run.result.message;
    // The run stops at the first store of the frame after the last one wanted.
    const auto frames = stores_by_frame(*run.machine);
    ASSERT_EQ(frames.size(), 2u * c.frames_per_glyph + 1);
    int inked = 0;
    for (size_t f = 0; f + 1 < frames.size(); ++f) {
        const uint32_t frame = first + static_cast<uint32_t>(f);
        const uint32_t position = (frame - 1) / c.frames_per_glyph;
        const uint32_t offset = (frame - 1) % c.frames_per_glyph * c.step;
        SCOPED_TRACE("frame " + std::to_string(frame) + ", position " + std::to_string(position) + ", offset " +
                     std::to_string(offset));
        ASSERT_EQ(frames[f].size(), BAND_BYTES);
        std::set<uint32_t> seen;
        for (const pc::Store& store : frames[f]) {
            ASSERT_GE(store.linear, BAND_LINEAR);
            ASSERT_LT(store.linear, BAND_LINEAR + BAND_BYTES);
            ASSERT_TRUE(seen.insert(store.linear).second) << "written twice: " << store.linear;
            const uint32_t x = (store.linear - BAND_LINEAR) % 640, r = (store.linear - BAND_LINEAR) / 640;
            ASSERT_EQ(store.value, predicted_pixel(position, offset, x, r)) << "band pixel (" << x << ", " << r << ")";
            inked += store.value != 0;
        }
    }
    EXPECT_GT(inked, 0) << "these frames should show text";
}

INSTANTIATE_TEST_SUITE_P(Speeds, Frames,
                         ::testing::Values(SpeedCase{"", 1, 24}, SpeedCase{" -t3", 3, 8}, SpeedCase{" -t8", 8, 3},
                                           SpeedCase{" -tH", 24, 1}),
                         [](const auto& info) { return "step_" + std::to_string(info.param.step); });

TEST(Frames, TheFirstFrameIsBlankAndStartsAfterTheBandWindow) {
    ShowSetup setup;
    setup.record_stores = true;
    setup.stop_after_frames = 2;
    ShowRun run = run_show(setup);
    const auto frames = stores_by_frame(*run.machine);
    ASSERT_GE(frames.size(), 1u);
    ASSERT_EQ(frames[0].size(), BAND_BYTES);
    for (const pc::Store& store : frames[0]) ASSERT_EQ(store.value, 0);
    // The band's window was set once, just before.
    EXPECT_EQ(frames[0].front().services_before, run.machine->calls().size());
    EXPECT_EQ(run.machine->calls().back().name, "VBE 05h set window");
}

struct PollCase {
    const char* tail;
    uint16_t frames_per_glyph;
};

class Polls : public ::testing::TestWithParam<PollCase> {};

TEST_P(Polls, OnePollPerTextPosition) {
    const PollCase& c = GetParam();
    ShowSetup setup;
    setup.tail = c.tail;
    setup.stop_after_frames = 3u * c.frames_per_glyph + 1;  // the first frame after the fourth poll
    ShowRun run = run_show(setup);
    ASSERT_EQ(run.result.ending, emulator::Ending::paused) << run.result.message;
    EXPECT_EQ(run.machine->polls(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Speeds, Polls,
                         ::testing::Values(PollCase{" -t1", 24}, PollCase{" -t2", 12}, PollCase{" -t3", 8},
                                           PollCase{" -t4", 6}, PollCase{" -t6", 4}, PollCase{" -t8", 3},
                                           PollCase{" -t<", 2}, PollCase{" -tH", 1}),
                         [](const auto& info) { return "frames_" + std::to_string(info.param.frames_per_glyph); });

// ---- The keyboard ------------------------------------------------------------------

TEST(Esc, AtTheFirstPollEndsTheShowBeforeAPixel) {
    ShowSetup setup;
    setup.record_stores = true;
    setup.keys = {{pc::KeyEvent::When::poll, 1, ESC}};
    ShowRun run = run_show(setup);
    ASSERT_EQ(run.result.ending, emulator::Ending::program_end);
    EXPECT_EQ(run.machine->polls(), 1u);
    EXPECT_EQ(probe::frames(*run.machine), 0u);
    const auto names = service_names(*run.machine);
    // ... picture, band window, then text mode and the closing screen.
    ASSERT_EQ(names.size(), 11u);
    EXPECT_EQ(names[8], "VBE 05h set window");
    EXPECT_EQ(names[9], "VGA 00h set video mode");
    EXPECT_EQ(names[10], "DOS 09h display string");
    for (const pc::Store& store : run.machine->stores()) ASSERT_LT(store.services_before, 9u);
}

struct KeyCase {
    const char* name;
    std::vector<pc::KeyEvent> keys;
    bool ends_at_third_poll;
};

class Keys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(Keys, OnlyEscStillDownAtAPollEndsTheShow) {
    const KeyCase& c = GetParam();
    ShowSetup setup;
    setup.tail = " -t8";
    setup.keys = c.keys;
    setup.stop_after_frames = 4 * 3 + 1;  // past the fifth poll, if the show goes on
    ShowRun run = run_show(setup);
    if (c.ends_at_third_poll) {
        EXPECT_EQ(run.result.ending, emulator::Ending::program_end);
        EXPECT_EQ(run.machine->polls(), 3u);
        EXPECT_EQ(probe::frames(*run.machine), 6u);
        EXPECT_FALSE(run.machine->in_show_mode()) << "the closing screen follows";
    } else {
        EXPECT_EQ(run.result.ending, emulator::Ending::paused) << run.result.message;
        EXPECT_EQ(run.machine->polls(), 5u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Keys,
    ::testing::Values(
        KeyCase{"esc_held", {{pc::KeyEvent::When::poll, 3, ESC}}, true},
        // pressed and released between the second and the third poll
        KeyCase{"esc_tapped", {{pc::KeyEvent::When::poll, 3, ESC}, {pc::KeyEvent::When::poll, 3, ESC_RELEASED}}, false},
        // another key after Esc: the port holds that key's byte
        KeyCase{"esc_then_a", {{pc::KeyEvent::When::poll, 3, ESC}, {pc::KeyEvent::When::poll, 3, 0x1E}}, false},
        KeyCase{"other_key_held", {{pc::KeyEvent::When::poll, 2, 0x1E}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Esc, TimedByInstructionCountsBetweenPolls) {
    // Where the polls fall, from a run without keys; then Esc tapped between polls 2
    // and 3 goes unseen, and Esc pressed there and held is seen at poll 3.
    ShowSetup probe;
    probe.tail = " -t8";
    probe.stop_after_frames = 13;
    ShowRun first = run_show(probe);
    const auto& at = first.machine->poll_instructions();
    ASSERT_GE(at.size(), 3u);
    const uint64_t between = (at[1] + at[2]) / 2;

    ShowSetup tapped = probe;
    tapped.keys = {{pc::KeyEvent::When::instruction, between, ESC},
                   {pc::KeyEvent::When::instruction, between + 1000, ESC_RELEASED}};
    EXPECT_EQ(run_show(tapped).machine->polls(), 5u);

    ShowSetup held = probe;
    held.keys = {{pc::KeyEvent::When::instruction, between, ESC}};
    ShowRun ended = run_show(held);
    EXPECT_EQ(ended.result.ending, emulator::Ending::program_end);
    EXPECT_EQ(ended.machine->polls(), 3u);
}

// ---- The end of the text -------------------------------------------------------------

// The text of n codes ends the show in the first frame of position n - 27, whose
// last slot meets the "$": its 27 slots before that are the last thing the band shows.
void expect_end_of_text(const char* tail, uint16_t frames_per_glyph) {
    const uint32_t codes = static_cast<uint32_t>(scroll_text_bytes().size() - 1);
    ASSERT_GE(codes, SLOTS_PER_FRAME - 1u);
    ShowSetup setup;
    setup.tail = tail;
    setup.count_instructions = false;
    ShowRun run = run_show(setup);
    ASSERT_EQ(run.result.ending, emulator::Ending::program_end) << run.result.message;
    EXPECT_EQ(probe::frames(*run.machine), show_frames(codes, frames_per_glyph));
    EXPECT_EQ(run.machine->polls(), show_polls(codes));
    const auto& memory = run.machine->video_memory();
    for (uint32_t r = 0; r < 24; ++r) {
        for (uint32_t x = 0; x < 640; ++x) {
            ASSERT_EQ(memory[BAND_LINEAR + r * 640 + x], predicted_pixel(codes - 27, 0, x, r))
                << "band pixel (" << x << ", " << r << ")";
        }
    }
    EXPECT_FALSE(run.machine->in_show_mode()) << "the closing screen follows";
}

TEST(EndOfText, AtStep8AfterTheFramesTheTextMakes) { expect_end_of_text(" -t8", 3); }

TEST(SlowEndOfText, AtStep1AfterTheFramesTheTextMakes) { expect_end_of_text("", 24); }

}  // namespace
}  // namespace binary
