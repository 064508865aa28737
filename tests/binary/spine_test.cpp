// The start of the program on the real binary: its header, the speed option, the
// adapter check and both early outcomes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host/builder/builder.h"
#include "show/contract.h"

#include "show_runner.h"

namespace binary {
namespace {

const std::vector<uint8_t> NOT_FOUND_BYTES = {'\r', '\n', 'V', 'E', 'S', 'A', ' ',  'n',  'o',  't', ' ',
                                              'f',  'o',  'u', 'n', 'd', '!', 0x07, 0x00, '\r', '\n'};

TEST(Header, JumpsOverTheNoticeTheSpeedDefaultsAndTheAssetTable) {
    const auto& image = com_image();
    ASSERT_GT(image.size(), 0x60u);
    EXPECT_EQ(image[0], 0xEB);  // a short jump
    EXPECT_EQ(image[1], 48 + 3 + 4 * ASSET_TABLE_ENTRIES);
    EXPECT_EQ(image[2], '\r');
    EXPECT_EQ(image[3], '\n');
    for (int i = 4; i < 48; ++i) EXPECT_TRUE(image[i] >= 0x20 && image[i] < 0x7F) << "notice byte " << i;
    EXPECT_EQ(image[48], '\r');
    EXPECT_EQ(image[49], '\n');
    EXPECT_EQ(image[SPEED_SETTING_AT], 0x01);
    EXPECT_EQ(image[SPEED_SETTING_AT + 1], 0x18);
    EXPECT_EQ(image[SPEED_SETTING_AT + 2], 0x00);
    // Each entry of the table points at the asset the build compiled, byte for byte.
    builder::AssetOffsets at;
    const brimshow::Diagnostics problems = builder::read_asset_offsets(image, at);
    ASSERT_TRUE(problems.ok()) << brimshow::diagnostics_text(problems);
    const std::pair<uint32_t, std::string> assets[] = {{at.picture, "picture.pcx"},
                                                       {at.font, "font.bin"},
                                                       {at.text, "scroll_text.bin"},
                                                       {at.closing, "closing_text.bin"}};
    for (const auto& [offset, name] : assets) {
        const std::vector<uint8_t> expected = asset_bytes(name);
        ASSERT_LE(offset - IMAGE_ORIGIN + expected.size(), image.size()) << name;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), image.begin() + (offset - IMAGE_ORIGIN))) << name;
    }
    EXPECT_EQ(at.palette, at.picture + asset_bytes("picture.pcx").size() - PALETTE_BYTES);
}

const std::vector<uint8_t> NO_MODE_BYTES = {'\r', '\n', 'V', 'E', 'S', 'A',  ' ',  'm',  'o', 'd', 'e',
                                            ' ',  '1',  '0', '1', 'h', ' ',  'n',  'o',  't', ' ', 'f',
                                            'o',  'u',  'n', 'd', '!', 0x07, 0x00, '\r', '\n'};

// The BIOSes on which the show cannot run: it says why, on a line of its own with a
// beep, and ends through INT 20h with the screen and the DAC as it found them.
struct EarlyEndCase {
    const char* name;
    pc::Settings settings;
    std::vector<uint8_t> console;
    std::vector<std::string> services;
};

class EarlyEnd : public ::testing::TestWithParam<EarlyEndCase> {};

TEST_P(EarlyEnd, SaysWhyAndChangesNothing) {
    const EarlyEndCase& c = GetParam();
    ShowSetup setup;
    setup.settings = c.settings;
    ShowRun run = run_show(setup);
    EXPECT_EQ(run.result.ending, emulator::Ending::program_end);
    EXPECT_EQ(run.result.message, "INT 20h");
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_EQ(run.machine->console_bytes(), c.console);
    EXPECT_EQ(run.machine->bells(), 1u);
    EXPECT_EQ(service_names(*run.machine), c.services);
    EXPECT_FALSE(run.machine->in_show_mode());
    EXPECT_TRUE(run.machine->dac_loads().empty());
}

pc::Settings no_vbe() {
    pc::Settings settings;
    settings.vbe_present = false;
    return settings;
}

pc::Settings no_mode_101h() {
    pc::Settings settings;
    settings.mode_101h = false;
    return settings;
}

INSTANTIATE_TEST_SUITE_P(
    Bioses, EarlyEnd,
    ::testing::Values(
        EarlyEndCase{"no_vbe", no_vbe(), NOT_FOUND_BYTES, {"VBE 00h controller information", "DOS 09h display string"}},
        // 4F01h answers 014Fh: the show neither sets a mode nor loads the DAC
        EarlyEndCase{"no_mode_101h",
                     no_mode_101h(),
                     NO_MODE_BYTES,
                     {"VBE 00h controller information", "VBE 01h mode information", "DOS 09h display string"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct DetectionCase {
    const char* name;
    uint16_t status;
    uint16_t signature_at;
    bool found;
};

class Detection : public ::testing::TestWithParam<DetectionCase> {};

TEST_P(Detection, TheStatusWordBoundsTheSignatureSearch) {
    const DetectionCase& c = GetParam();
    ShowSetup setup;
    setup.settings.controller_status = c.status;
    setup.settings.signature_offset = c.signature_at;
    setup.keys = {{pc::KeyEvent::When::poll, 1, 0x01}};  // Esc at once: a short show
    ShowRun run = run_show(setup);
    EXPECT_EQ(run.result.ending, emulator::Ending::program_end);
    const auto names = service_names(*run.machine);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0], "VBE 00h controller information");
    if (c.found) {
        ASSERT_GE(names.size(), 2u);
        EXPECT_EQ(names[1], "VBE 01h mode information");
    } else {
        EXPECT_EQ(names, (std::vector<std::string>{"VBE 00h controller information", "DOS 09h display string"}));
        EXPECT_EQ(run.machine->console_bytes(), NOT_FOUND_BYTES);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Detection,
                         ::testing::Values(DetectionCase{"success_at_0", 0x004F, 0, true},
                                           DetectionCase{"success_at_77", 0x004F, 77, true},
                                           // 004Fh lets positions 0 to 77 be tried
                                           DetectionCase{"success_at_78", 0x004F, 78, false},
                                           DetectionCase{"status_0001", 0x0001, 0, false},
                                           // a larger status word searches further
                                           DetectionCase{"status_4F00_at_252", 0x4F00, 252, true},
                                           DetectionCase{"status_4F00_at_253", 0x4F00, 253, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NoVbe, ABiosThatLeavesTheBlockZeroIsNotTakenForVbe) {
    // Without VBE the BIOS writes nothing and AX stays 4F00h: the search runs over the
    // zero buffer, positions 0 to 252, and finds nothing.
    ShowSetup setup;
    setup.settings.vbe_present = false;
    setup.settings.controller_status = 0x4F00;
    ShowRun run = run_show(setup);
    EXPECT_EQ(run.machine->console_bytes(), NOT_FOUND_BYTES);
}

TEST(WithVbe, AsksForControllerAndModeInformationIntoOneBuffer) {
    ShowSetup setup;
    setup.keys = {{pc::KeyEvent::When::poll, 1, 0x01}};
    ShowRun run = run_show(setup);
    ASSERT_EQ(run.result.ending, emulator::Ending::program_end);
    EXPECT_EQ(run.result.message, "INT 20h");
    const auto& calls = run.machine->calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].ax, 0x4F00);
    EXPECT_EQ(calls[1].ax, 0x4F01);
    EXPECT_EQ(calls[1].cx, 0x0101);
    EXPECT_EQ(calls[0].es, emulator::PSP_SEGMENT);
    EXPECT_EQ(calls[1].es, emulator::PSP_SEGMENT);
    EXPECT_EQ(calls[0].di, calls[1].di);
    // The buffer lies behind the image, in the program's own segment.
    EXPECT_GE(calls[0].di, 0x100 + com_image().size());
    EXPECT_LE(calls[0].di + 512u, 0xFFFEu - 2048u);
}

TEST(WithVbe, A512ByteControllerBlockCorruptsNothing) {
    // The same show, ended by Esc after a few text positions, with either block size:
    // everything the program does afterwards must be the same.
    auto show = [](uint16_t block) {
        ShowSetup setup;
        setup.settings.controller_block_bytes = block;
        setup.keys = {{pc::KeyEvent::When::poll, 3, 0x01}};
        return run_show(setup);
    };
    ShowRun small = show(256), large = show(512);
    ASSERT_EQ(large.result.ending, emulator::Ending::program_end);
    EXPECT_EQ(service_names(*large.machine), service_names(*small.machine));
    EXPECT_EQ(large.machine->window_positions_set(), small.machine->window_positions_set());
    EXPECT_EQ(large.machine->console_bytes(), small.machine->console_bytes());
    EXPECT_EQ(large.machine->dac(), small.machine->dac());
    EXPECT_EQ(large.machine->polls(), small.machine->polls());
    EXPECT_EQ(large.result.instructions, small.result.instructions);
}

// ---- The speed option, read through the PSP by the real program ----------------------

struct OptionCase {
    const char* name;
    std::string tail;
    uint8_t step;
    uint16_t frames;
};

class SpeedOption : public ::testing::TestWithParam<OptionCase> {};

TEST_P(SpeedOption, SetsTheSpeedFromTheCommandTail) {
    const OptionCase& c = GetParam();
    ShowSetup setup;
    setup.tail = c.tail;
    setup.stop_after_frames = 1;  // the setting is final before the first frame
    ShowRun run = run_show(setup);
    ASSERT_EQ(run.result.ending, emulator::Ending::paused) << run.result.message;
    EXPECT_EQ(run.speed(), std::make_pair(c.step, c.frames));
}

std::string tail_with_dash_at(int byte) {  // byte counted from 1, the tail's first
    return std::string(byte - 1, 'x') + "-t4";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpeedOption,
    ::testing::Values(OptionCase{"none", "", 1, 24}, OptionCase{"t1", " -t1", 1, 24}, OptionCase{"t2", " -t2", 2, 12},
                      OptionCase{"t3", " -t3", 3, 8}, OptionCase{"t4", " -t4", 4, 6}, OptionCase{"t6", " -t6", 6, 4},
                      OptionCase{"t8", " -t8", 8, 3},
                      // two more characters whose step divides the glyph width
                      OptionCase{"less_than", " -t<", 12, 2}, OptionCase{"H", " -tH", 24, 1},
                      OptionCase{"upper_case_T", " -T4", 1, 24}, OptionCase{"inside_a_word", " abc-t6def", 6, 4},
                      OptionCase{"dash_is_77th_byte", tail_with_dash_at(77), 4, 6},
                      OptionCase{"dash_is_78th_byte", tail_with_dash_at(78), 1, 24},
                      OptionCase{"two_options", " -t2 -t8", 2, 12}, OptionCase{"second_digit_ignored", " -t21", 2, 12},
                      // steps the scroller cannot draw leave the defaults
                      OptionCase{"digit_0", " -t0", 1, 24}, OptionCase{"digit_5", " -t5", 1, 24},
                      OptionCase{"digit_7", " -t7", 1, 24}, OptionCase{"digit_9", " -t9", 1, 24},
                      OptionCase{"letter", " -tx", 1, 24}, OptionCase{"tail_ends_after_t", " -t", 1, 24}),
    [](const auto& info) { return std::string(info.param.name); });

// A file whose stored speed was patched by hand: a pair that is not a drawable step and
// its frames would make the painter read past its tables. The program draws the step
// it can, or one pixel a frame, and the show ends on its closing screen as any does.
struct StoredCase {
    const char* name;
    uint8_t stored_step;
    uint16_t stored_frames;
    std::string tail;
    uint8_t step;
    uint16_t frames;
};

class StoredSpeed : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredSpeed, APatchedPairCannotBreakTheShow) {
    const StoredCase& c = GetParam();
    ShowSetup setup;
    setup.image = com_image();
    setup.image[SPEED_SETTING_AT] = c.stored_step;
    setup.image[SPEED_SETTING_AT + 1] = static_cast<uint8_t>(c.stored_frames);
    setup.image[SPEED_SETTING_AT + 2] = static_cast<uint8_t>(c.stored_frames >> 8);
    setup.tail = c.tail;
    setup.keys = {{pc::KeyEvent::When::poll, 3, 0x01}};  // Esc at the third poll
    setup.count_instructions = false;
    ShowRun run = run_show(setup);
    ASSERT_EQ(run.result.ending, emulator::Ending::program_end) << run.result.message;
    EXPECT_EQ(run.speed(), std::make_pair(c.step, c.frames));
    EXPECT_FALSE(run.machine->in_show_mode());
    EXPECT_EQ(probe::frames(*run.machine), 2u * c.frames);
    EXPECT_EQ(service_names(*run.machine).back(), "DOS 09h display string");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredSpeed,
    ::testing::Values(StoredCase{"frames_30", 1, 30, "", 1, 24}, StoredCase{"frames_0", 1, 0, "", 1, 24},
                      StoredCase{"step_8_frames_24", 8, 24, "", 8, 3}, StoredCase{"step_5", 5, 5, "", 1, 24},
                      StoredCase{"step_0", 0, 24, "", 1, 24}, StoredCase{"step_255", 255, 0xFFFF, "", 1, 24},
                      StoredCase{"option_wins", 1, 30, " -t4", 4, 6}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace binary
