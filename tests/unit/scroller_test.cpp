/*
 * Checks the scroller from text code to pixel: glyph_for_code turns the code at a position into a
 * font entry and moves the position on, and draw_glyph paints such an entry into the band as
 * bank_geometry and scroll_state direct. Both work on global state, so the fixtures build on
 * HostShow, and the lookup tests put back the text bytes they change. The drawing tests work out
 * the wanted pixels independently and compare them with the stores that the emulated machine
 * recorded.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/common/files.h"
#include "host_show.h"
#include "show/platform/platform.h"

namespace {

// ---- glyph_for_code -----------------------------------------------------------------

class GlyphLookup : public HostShow {
protected:
    void SetUp() override {
        HostShow::SetUp();
        // glyph_for_code takes a position but no text, so a test has to plant its codes in
        // ScrollText itself.
        text_ = const_cast<uint8_t*>(ScrollText);
        // Eight bytes cover each index the tests write, 0 to 3; a test that plants codes further
        // on must save more.
        saved_.assign(text_, text_ + 8);
    }
    void TearDown() override {
        std::copy(saved_.begin(), saved_.end(), text_);
        HostShow::TearDown();
    }
    uint8_t* text_ = nullptr;
    std::vector<uint8_t> saved_;
};

TEST_F(GlyphLookup, CodesMapStraightOntoTheFont) {
    struct {
        uint8_t code;
        bool glyph;
        int entry;
    } cases[] = {
        {0x00, false, 0}, {0x2F, false, 0}, {0x24, false, 0},  // every code below 30h ends the text
        {0x30, true, 0},  {0x5F, true, 47}, {0x80, true, 80}, {0x9F, true, 111}, {0xA0, true, 112},
    };
    for (const auto& c : cases) {
        text_[3] = c.code;
        uint16_t position = 3;
        const uint8_t* glyph = nullptr;
        EXPECT_EQ(glyph_for_code(position, glyph), c.glyph) << std::hex << int(c.code);
        EXPECT_EQ(position, 4) << "the position moves on in every case";
        // An entry is 72 bytes, 24 rows of 3, and its number is the code less 30h: 9Fh is 159 - 48
        // = 111.
        if (c.glyph) EXPECT_EQ(glyph, ScrollFont + 72 * c.entry) << std::hex << int(c.code);
    }
}

TEST_F(GlyphLookup, LatinAndCyrillicLookAlikesAreTwoEqualEntries) {
    text_[0] = 0x41;
    text_[1] = 0x80;
    uint16_t position = 0;
    const uint8_t *latin = nullptr, *cyrillic = nullptr;
    ASSERT_TRUE(glyph_for_code(position, latin));
    ASSERT_TRUE(glyph_for_code(position, cyrillic));
    EXPECT_NE(latin, cyrillic);
    EXPECT_EQ(std::vector<uint8_t>(latin, latin + 72), std::vector<uint8_t>(cyrillic, cyrillic + 72));
    // The space's entry is blank.
    text_[2] = 0x5F;
    // The two lookups above left position at 2, where the space's code was just planted.
    const uint8_t* blank = nullptr;
    ASSERT_TRUE(glyph_for_code(position, blank));
    EXPECT_EQ(std::vector<uint8_t>(blank, blank + 72), std::vector<uint8_t>(72, 0));
}

// The embedded text is the build's compiled scroll text: the codes before its "$" are
// the glyphs that the scroller reads, the first 29 and the last 30 of them blanks.
TEST_F(HostShow, TheStoredTextReadsBackGlyphByGlyphToItsEnd) {
    std::string compiled, error;
    ASSERT_TRUE(brimshow::read_file(ASSET_DIR "/scroll_text.bin", compiled, error)) << error;
    // With no terminator, find gives npos, which becomes -1 here and fails the next check. More
    // than 59 codes means that the 29 leading and 30 closing blanks cannot overlap.
    const int codes = static_cast<int>(compiled.find(static_cast<char>(TEXT_END)));
    ASSERT_GT(codes, 59);
    uint16_t position = 0;
    const uint8_t* glyph = nullptr;
    const std::vector<uint8_t> blank(GLYPH_BYTES, 0);
    int glyphs = 0;
    while (glyph_for_code(position, glyph)) {
        const bool is_blank = std::vector<uint8_t>(glyph, glyph + GLYPH_BYTES) == blank;
        if (glyphs < 29 || glyphs >= codes - 30) EXPECT_TRUE(is_blank) << "glyph " << glyphs;
        ++glyphs;
        // Stops the loop should the lookup run past the terminator.
        ASSERT_LE(glyphs, codes);
    }
    EXPECT_EQ(glyphs, codes);
    EXPECT_EQ(position, codes + 1) << "end of text moves the position past the terminator";
}

// ---- draw_glyph ---------------------------------------------------------------------

struct DrawCase {
    const char* name;
    uint16_t granularity_kb;
    uint16_t column;  // band column of the glyph's left edge
    // Glyph columns cut off at the left, 0 to 23.
    uint8_t skip;
    bool blank;
};

class DrawGlyph : public HostShow, public ::testing::WithParamInterface<DrawCase> {};

// A glyph whose every row differs, so that a pixel in the wrong place shows.
std::vector<uint8_t> test_glyph() {
    std::vector<uint8_t> glyph(72);
    // A fixed seed gives the same glyph on each run; the top byte is taken because the low bits of
    // such a generator repeat soon.
    uint32_t state = 0x9E3779B9u;
    for (auto& b : glyph) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    return glyph;
}

TEST_P(DrawGlyph, PaintsTheVisibleColumnsAndNothingElse) {
    const DrawCase& c = GetParam();
    // Comes before band_offset is read, as every offset below is built on it.
    geometry_for(c.granularity_kb);
    const std::vector<uint8_t> glyph = c.blank ? std::vector<uint8_t>(72, 0) : test_glyph();
    const uint16_t band = bank_geometry.band_offset;
    ScrollState& s = scroll_state;
    s.clip_limit = static_cast<uint16_t>(640 + band);
    s.row_destination = static_cast<uint16_t>(band + c.column);
    s.skip = c.skip;
    video_prepare_glyphs(TEXT_COLOUR, BACKGROUND_COLOUR);
    // Recording starts after the glyph preparation, so only draw_glyph's own stores are compared.
    machine().record_stores(true);
    draw_glyph(glyph.data());

    // What the band should show: glyph column skip + (x - column) at band column x,
    // for x from column on, up to 24 - skip columns and never past 639.
    std::map<uint16_t, uint8_t> expected;
    for (int r = 0; r < 24; ++r) {
        for (int x = c.column; x < c.column + 24 - c.skip && x < 640; ++x) {
            int g = c.skip + x - c.column;
            // Three bytes a row, leftmost pixel in the top bit: with skip 9 the first column drawn
            // is g = 9, byte 1, mask 40h.
            bool ink = glyph[3 * r + g / 8] & (0x80 >> (g % 8));
            expected[static_cast<uint16_t>(band + 640 * r + x)] = ink ? TEXT_COLOUR : BACKGROUND_COLOUR;
        }
    }
    std::map<uint16_t, uint8_t> written;
    for (const pc::Store& store : machine().stores()) {
        // A map alone would hide a second store to the same offset, so a failed emplace is
        // reported.
        EXPECT_TRUE(written.emplace(store.window_offset, store.value).second)
            << "offset written twice: " << store.window_offset;
    }
    EXPECT_EQ(written, expected);
    // The destination ends 24 rows down even when nothing is visible, as at column 640.
    EXPECT_EQ(s.row_destination, band + c.column + 24 * 640);
    EXPECT_EQ(s.clip_limit, 640 + band);
    EXPECT_EQ(s.skip, c.skip);
}

// Skips 8, 9, 16 and 17 lie on and just past the glyph's byte edges, and 23 leaves one column.
// Column 630 keeps ten columns, 630 to 639; from 640 on the expected map is empty, so any store
// fails.
INSTANTIATE_TEST_SUITE_P(Cases, DrawGlyph,
                         ::testing::Values(DrawCase{"skip_0", 64, 0, 0, false}, DrawCase{"skip_8", 64, 0, 8, false},
                                           DrawCase{"skip_9", 64, 0, 9, false}, DrawCase{"skip_16", 64, 0, 16, false},
                                           DrawCase{"skip_17", 64, 0, 17, false}, DrawCase{"skip_23", 64, 0, 23, false},
                                           DrawCase{"column_625", 64, 625, 0, false},
                                           DrawCase{"column_630", 64, 630, 0, false},
                                           DrawCase{"column_640_draws_nothing", 64, 640, 0, false},
                                           DrawCase{"column_648_draws_nothing", 64, 648, 0, false},
                                           DrawCase{"blank_glyph", 64, 100, 5, true},
                                           DrawCase{"granule_4k_skip_3", 4, 37, 3, false},
                                           DrawCase{"granule_4k_column_630", 4, 630, 0, false},
                                           DrawCase{"granule_1k_skip_12", 1, 611, 12, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
