// The pieces of brimshow make: the plain scroll text against a font, the closing
// screen as drawn, and the builder's checks of the parts and the segment.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/builder/builder.h"
#include "host/builder/make.h"
#include "show/contract.h"
#include "host/emulator/emulator.h"
#include "host/formats/text_encoder.h"
#include "host/capture/show_probe.h"

namespace {

using brimshow::encode_plain_scroll_text;
using brimshow::encode_screen_text;

const std::vector<uint8_t>& font() { return builder::house_font(); }

std::vector<uint8_t> plain(const std::string& text, bool padding = false) {
    std::vector<uint8_t> codes;
    std::string error;
    EXPECT_TRUE(encode_plain_scroll_text(text, "t.txt", font(), padding, codes, error)) << error;
    return codes;
}

TEST(PlainScrollText, LineBreaksAreSpacesAndSmallLettersCapitals) {
    // Our font has capitals only: small Latin and Cyrillic letters, ё among them, show
    // as their capitals; each line break, CR LF too, reads as one space.
    EXPECT_EQ(plain("ab, Ёё!\r\nя-1."), (std::vector<uint8_t>{'A', 'B', CODE_COMMA, CODE_SPACE, CODE_CYRILLIC_YO,
                                                                CODE_CYRILLIC_YO, CODE_EXCLAMATION_MARK, CODE_SPACE,
                                                                0x9F, CODE_HYPHEN, '1', CODE_FULL_STOP, TEXT_END}));
}

TEST(PlainScrollText, PadsBothEndsUntilTheBandIsEmpty) {
    const std::vector<uint8_t> codes = plain("HI", true);
    ASSERT_EQ(codes.size(), 28u + 2 + 28 + 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), CODE_SPACE), 56);
    EXPECT_EQ(codes[28], 'H');
    // Blanks already there count.
    EXPECT_EQ(plain(std::string(30, ' ') + "HI" + std::string(5, ' '), true).size(), 30u + 2 + 28 + 1);
}

TEST(PlainScrollText, ListsEveryCharacterItCannotShow) {
    std::vector<uint8_t> codes;
    std::string error;
    EXPECT_FALSE(encode_plain_scroll_text("A?B\n(1) $2\tX", "t.txt", font(), true, codes, error));
    EXPECT_EQ(error,
              "t.txt: 5 characters cannot be scrolled:\n"
              "  t.txt:1:2: '?' (U+003F) is not in the font\n"
              "  t.txt:2:1: '(' (U+0028) would end the text there: every code below 30h ends it\n"
              "  t.txt:2:3: ')' (U+0029) would end the text there: every code below 30h ends it\n"
              "  t.txt:2:5: '$' (U+0024) would end the text there: every code below 30h ends it\n"
              "  t.txt:2:7: U+0009 is not in the font");
    EXPECT_FALSE(encode_plain_scroll_text(" \n ", "t.txt", font(), true, codes, error));
    EXPECT_EQ(error, "t.txt: no text to scroll");
}

TEST(ScreenText, ALineOfEightyColumnsNeedsNoLineBreak) {
    std::vector<uint8_t> bytes;
    std::string error;
    const std::string full(80, '=');
    ASSERT_TRUE(encode_screen_text("\n" + full + "\n" + full + "\n\nend\n", "s.txt", bytes, error)) << error;
    std::string expected = "\r\n" + full + full + "\r\nend$";
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
}

TEST(ScreenText, RefusesWhatTheScreenCannotHold) {
    const struct {
        const char* why;
        std::string text;
        const char* message;
    } cases[] = {
        {"81 columns", std::string(81, 'x'), "s.txt:1:81: the line is 81 characters long"},
        {"26 lines", std::string(26, '\n') + "x", "s.txt:26: the closing screen has 27 lines"},
        {"a full 25th line scrolls the screen", std::string(24, '\n') + std::string(80, 'x'),
         "s.txt:25:80: the last of 25 lines"},
        {"a dollar ends the DOS string", "a$", "s.txt:1:2: \"$\" would end the DOS string"},
        {"a tab", "a\tb", "s.txt:1:2: control character U+0009"},
        {"not in code page 866", "€", "s.txt:1:1: character '€' (U+20AC) is not in code page 866"},
        {"empty", "", "s.txt: the closing screen is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(encode_screen_text(c.text, "s.txt", bytes, error));
        EXPECT_EQ(error.substr(0, std::string(c.message).size()), c.message) << error;
    }
}

// ---- The builder's checks ---------------------------------------------------------

builder::ShowParts small_show() {
    builder::ShowParts parts;
    parts.font = font();
    parts.text = plain("HELLO", true);
    parts.closing = {'B', 'Y', 'E', TEXT_END};
    // A picture of colour 0 only: ten runs of 63 and one of 10 in each row.
    parts.picture.assign(PCX_HEADER_BYTES, 0);
    for (int row = 0; row < SCREEN_HEIGHT; ++row) {
        for (int run = 0; run < 10; ++run) parts.picture.insert(parts.picture.end(), {0xFF, 0x00});
        parts.picture.insert(parts.picture.end(), {0xCA, 0x00});
    }
    parts.picture.push_back(0x0C);
    parts.picture.resize(parts.picture.size() + PALETTE_BYTES, 0x11);
    return parts;
}

TEST(Builder, WritesTheNoticeTheSpeedAndTheTable) {
    builder::ShowParts parts = small_show();
    parts.notice = "MY SHOW";
    parts.scroll_step = 4;
    std::vector<uint8_t> com;
    builder::ShowLayout layout;
    std::string error;
    ASSERT_TRUE(builder::build_show(parts, com, layout, error)) << error;
    EXPECT_EQ(std::string(com.begin() + 4, com.begin() + 48), "MY SHOW" + std::string(37, ' '));
    EXPECT_EQ(com[0x32], 4);
    EXPECT_EQ(com[0x33], 6);
    EXPECT_EQ(layout.com_bytes, com.size());
    EXPECT_EQ(layout.headroom, static_cast<long>(builder::asset_room()) -
                                   static_cast<long>(com.size() - layout.image_bytes));

    // The stored speed is the one the show runs at without "-tX".
    pc::Machine machine;
    probe::count_frames(machine);
    emulator::Emulator emu(machine);
    ASSERT_TRUE(emu.load(com, emulator::Options(), error)) << error;
    ASSERT_EQ(emu.run().ending, emulator::Ending::program_end);
    const uint32_t codes = static_cast<uint32_t>(parts.text.size() - 1);
    EXPECT_EQ(probe::frames(machine), show_frames(codes, 6));
    EXPECT_EQ(machine.polls(), show_polls(codes));
}

TEST(Builder, RefusesPartsTheProgramCannotUse) {
    const struct {
        const char* why;
        void (*edit)(builder::ShowParts&);
        const char* message;
    } cases[] = {
        {"short font", [](builder::ShowParts& p) { p.font.pop_back(); }, "the font has 8135 bytes"},
        {"text without its end", [](builder::ShowParts& p) { p.text.pop_back(); }, "must end with \"$\""},
        {"a code that ends the text early", [](builder::ShowParts& p) { p.text[3] = 0x20; }, "byte 3 of the scroll text"},
        {"a code the font lacks", [](builder::ShowParts& p) { p.text[3] = 0xA1; }, "outside the codes 30h to A0h"},
        {"two dollars in the closing text", [](builder::ShowParts& p) { p.closing[0] = '$'; }, "its only \"$\""},
        {"a notice of 45 characters", [](builder::ShowParts& p) { p.notice = std::string(45, 'N'); }, "44 at most"},
        {"a notice that is not ASCII", [](builder::ShowParts& p) { p.notice = "caf\xC3\xA9"; }, "printable ASCII"},
        {"speed 5", [](builder::ShowParts& p) { p.scroll_step = 5; }, "not 5"},
        {"ink in the band", [](builder::ShowParts& p) { p.picture[PCX_HEADER_BYTES + 280 * 22 + 1] = 0x07; },
         "pixel (0, 280) has colour 7"},
        {"a short stream", [](builder::ShowParts& p) { p.picture.erase(p.picture.begin() + 200, p.picture.begin() + 202); },
         "the picture's stream must be followed by the marker"},
        {"too large", [](builder::ShowParts& p) { p.text.insert(p.text.begin(), 60000, CODE_SPACE); },
         "does not fit in its 64 KB segment"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        builder::ShowParts parts = small_show();
        c.edit(parts);
        std::vector<uint8_t> com;
        builder::ShowLayout layout;
        std::string error;
        EXPECT_FALSE(builder::build_show(parts, com, layout, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_TRUE(com.empty());
    }
}

// How long a show lasts, and so what a run of it may take, comes from the show itself:
// its text, its speed, and the cost of a frame measured on it.
TEST(ShowLength, TheBudgetFollowsTheShowsOwnFrames) {
    builder::ShowParts parts = small_show();
    std::string hello;
    for (int i = 0; i < 3200; ++i) hello += "HELLO WORLD ";
    parts.text = plain(hello, true);
    std::vector<uint8_t> com;
    builder::ShowLayout layout;
    std::string error;
    ASSERT_TRUE(builder::build_show(parts, com, layout, error)) << error;

    probe::ShowLength length;
    ASSERT_TRUE(probe::show_length(com, "", length));
    EXPECT_EQ(length.frames_per_glyph, 24);
    EXPECT_EQ(length.frames, 922273u);
    ASSERT_TRUE(probe::show_length(com, " x -t8", length));
    EXPECT_EQ(length.frames_per_glyph, 3);
    ASSERT_TRUE(probe::show_length(com, " -t5", length));  // not drawable: the stored speed
    EXPECT_EQ(length.frames_per_glyph, 24);

    probe::ShowCost cost;
    ASSERT_TRUE(probe::measure_show(com, "", cost));
    // A frame repaints 15,360 band pixels at a few instructions each.
    EXPECT_GT(cost.per_frame, 2u * BAND_PIXELS);
    EXPECT_LT(cost.per_frame, 8u * BAND_PIXELS);
    const uint64_t slowest = probe::show_budget(com, "");
    EXPECT_GT(slowest, cost.instructions());
    EXPECT_GT(slowest, emulator::DEFAULT_INSTRUCTION_BUDGET);  // which this show used to run out of
    EXPECT_LT(probe::show_budget(com, " -t8"), slowest / 7);

    // A program that is no show of ours keeps the caller's defaults.
    EXPECT_EQ(probe::show_budget({0xEB, 0xFE}, ""), 0u);
}

TEST(ShowLength, AStoredSpeedPatchedByHandIsRefused) {
    builder::ShowParts parts = small_show();
    std::vector<uint8_t> com;
    builder::ShowLayout layout;
    std::string error;
    ASSERT_TRUE(builder::build_show(parts, com, layout, error)) << error;
    EXPECT_TRUE(brimshow::check_stored_speed(com, error));
    com[0x33] = 30;
    EXPECT_FALSE(brimshow::check_stored_speed(com, error));
    EXPECT_NE(error.find("step 1, 30 frames a glyph"), std::string::npos) << error;
    probe::ShowLength length;
    EXPECT_FALSE(probe::show_length(com, "", length));
}

}  // namespace
