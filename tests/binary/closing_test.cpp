// The closing screen, as the real binary leaves it on the emulated text screen.
#include <gtest/gtest.h>

#include <string>

#include "show_runner.h"

namespace binary {
namespace {

std::string screen_line(const pc::Machine& machine, int row) {
    std::string line;
    for (int c = 0; c < 80; ++c) line += static_cast<char>(machine.text_screen()[row * 80 + c].character);
    return line;
}

// Our own show's closing screen: its layout, byte for byte.
TEST(HouseClosingText, HasItsLayoutByteForByte) {
    const auto& text = closing_text_bytes();
    ASSERT_EQ(text.size(), 914u);
    EXPECT_EQ(text.back(), '$');
    EXPECT_EQ(std::count(text.begin(), text.end(), '$'), 1);
    EXPECT_EQ(text[0], '\r');
    EXPECT_EQ(text[1], '\n');
    for (size_t i = 2; i < 562; ++i) ASSERT_TRUE(text[i] != '\r' && text[i] != '\n') << "byte " << i;
    EXPECT_EQ(text[562], '\r');
    EXPECT_EQ(text[563], '\n');
    EXPECT_EQ(std::count(text.begin(), text.end(), 0x70), 4);  // the Latin p of four words
    EXPECT_EQ(std::count(text.begin(), text.end(), 0xE0), 0);
    // The frame: corners, joints and edges.
    auto box = [&](int row, int column) { return text[2 + 80 * (row - 1) + column]; };
    EXPECT_EQ(box(1, 0), 0xC9);
    EXPECT_EQ(box(1, 79), 0xBB);
    EXPECT_EQ(box(3, 0), 0xCC);
    EXPECT_EQ(box(3, 79), 0xB9);
    EXPECT_EQ(box(7, 0), 0xC8);
    EXPECT_EQ(box(7, 79), 0xBC);
    for (int row : {2, 4, 5, 6}) {
        EXPECT_EQ(box(row, 0), 0xBA);
        EXPECT_EQ(box(row, 79), 0xBA);
    }
}

class ClosingScreen : public ::testing::TestWithParam<const char*> {};

TEST_P(ClosingScreen, FollowsBothEndings) {
    ShowSetup setup;
    if (std::string(GetParam()) == "esc") {
        setup.keys = {{pc::KeyEvent::When::poll, 2, 0x01}};
    } else {
        setup.tail = " -tH";  // one frame per text position: the quickest way to the end
    }
    ShowRun run = run_show(setup);
    ASSERT_EQ(run.result.ending, emulator::Ending::program_end) << run.result.message;
    EXPECT_EQ(run.result.exit_code, 0);
    const pc::Machine& m = *run.machine;
    EXPECT_FALSE(m.in_show_mode());

    // The screen the text makes on a console that moves to column 0 at CR, down a line
    // at LF and at the end of a line, and scrolls past the last line.
    const auto& text = closing_text_bytes();
    std::vector<std::string> expected(25, std::string(80, ' '));
    int row = 0, column = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        const uint8_t byte = text[i];
        if (byte == '\r') {
            column = 0;
        } else if (byte == '\n') {
            ++row;
        } else {
            expected[row][column] = static_cast<char>(byte);
            if (++column == 80) column = 0, ++row;
        }
        if (row == 25) {
            expected.erase(expected.begin());
            expected.emplace_back(80, ' ');
            row = 24;
        }
    }
    for (int line = 0; line < 25; ++line) EXPECT_EQ(screen_line(m, line), expected[line]) << "screen line " << line;
    EXPECT_EQ(m.cursor_row(), row);
    EXPECT_EQ(m.cursor_column(), column);
    for (const auto& cell : m.text_screen()) ASSERT_EQ(cell.attribute, 0x07);

    // The BIOS's clock ticked all through the show, at its 18.2 Hz: with IRQ 0 taken by
    // the BIOS's own handler, or with a clock of the show's own that passes the BIOS its
    // share, a tick late at most.
    const std::vector<uint8_t> tick = run.emulator->read_memory(pc::BDA_TIMER_TICKS, 4);
    const uint32_t ticks = tick[0] | tick[1] << 8 | tick[2] << 16 | static_cast<uint32_t>(tick[3]) << 24;
    const uint64_t bios_ticks = m.clock().ticks(run.result.instructions, pc::PIT_HZ) / 65536;
    CoreTable table;
    if (brimshow::read_core_table(com_image(), table) && table.pace != 0) {
        EXPECT_NEAR(static_cast<double>(ticks), static_cast<double>(bios_ticks), 1.0);
    } else {
        EXPECT_EQ(ticks, bios_ticks);
        EXPECT_EQ(m.interrupts_to_program(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, ClosingScreen, ::testing::Values("esc", "end_of_text"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace binary
