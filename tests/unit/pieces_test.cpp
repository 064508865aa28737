// The framework of the core image on the host: relocations derived from two links and
// checked against a third, pieces laid down with their glue, the text cut into the
// core's glyphs, and the closing screen's glyphs of code page 866.
#include <gtest/gtest.h>

#include <cstring>

#include "host/builder/builder.h"
#include "host/builder/make.h"
#include "host/builder/pieces.h"
#include "host/builder/relocation.h"
#include "host/common/com_file.h"
#include "host/formats/console_font.h"
#include "host/formats/text_strip.h"
#include "show/contract.h"

namespace {

// A piece's bytes as a link at `base` makes them: filler, then at each offset of
// `into` the address of that much into the piece, at each offset of `out` the
// displacement of a call from there to the core's 0200h, 16 bits of it.
std::vector<uint8_t> link_at(uint16_t base, const std::vector<uint16_t>& into, const std::vector<uint16_t>& out) {
    std::vector<uint8_t> bytes(64);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0x90 + i);
    auto put = [&](uint16_t at, uint16_t value) {
        bytes[at] = static_cast<uint8_t>(value);
        bytes[at + 1] = static_cast<uint8_t>(value >> 8);
    };
    for (uint16_t at : into) put(at, static_cast<uint16_t>(base + 40 + at));
    for (uint16_t at : out) put(at, static_cast<uint16_t>(0x200 - (base + at + 2)));
    return bytes;
}

TEST(Relocations, ComeFromTwoLinksAndPlaceThePieceAnywhere) {
    const std::vector<uint16_t> into = {3, 10, 11 + 20}, out = {6, 50};
    const auto a = link_at(0x4000, into, out), b = link_at(0x5230, into, out);
    std::vector<builder::Relocation> found;
    std::string error;
    ASSERT_TRUE(builder::derive_relocations(a, 0x4000, b, 0x5230, found, error)) << error;
    ASSERT_EQ(found.size(), 5u);
    std::vector<std::pair<uint16_t, bool>> got;
    for (const auto& r : found) got.emplace_back(r.offset, r.out_of_piece);
    EXPECT_EQ(got,
              (std::vector<std::pair<uint16_t, bool>>{{3, false}, {6, true}, {10, false}, {31, false}, {50, true}}));
    // Anywhere above the core, odd paragraphs too: as if linked there.
    for (uint16_t base : {0x0B80, 0x1230, 0x6560, 0xF000}) {
        SCOPED_TRACE(base);
        EXPECT_EQ(builder::relocate(a, 0x4000, base, found), link_at(base, into, out));
    }
}

TEST(Relocations, RefuseWhatTheyCannotTell) {
    const auto a = link_at(0x4000, {4}, {});
    struct Case {
        const char* why;
        std::vector<uint8_t> b;
        uint16_t base_b;
        const char* says;
    };
    auto other = link_at(0x5230, {4}, {});
    other[20] ^= 0x55;  // a word that moves by neither
    auto last = link_at(0x5230, {4}, {});
    last.back() ^= 1;
    auto shorter = link_at(0x5230, {4}, {});
    shorter.pop_back();
    const Case cases[] = {
        {"bases whose difference has a zero low byte", link_at(0x5200, {4}, {}), 0x5200, "whose low byte is 0"},
        {"a word that moves otherwise", other, 0x5230, "the word at 14h moves by"},
        {"the last byte alone", last, 0x5230, "the last byte, at 3Fh"},
        {"links of two lengths", shorter, 0x5230, "are 64 and 63 bytes long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<builder::Relocation> found;
        std::string error;
        EXPECT_FALSE(builder::derive_relocations(a, 0x4000, c.b, c.base_b, found, error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

// A piece of the test's own: `size` bytes of NOPs with entries at the offsets given.
struct FakePiece {
    std::vector<uint8_t> bytes;
    std::vector<builder::PieceSymbol> symbols;
    builder::PieceImage image;
    FakePiece(uint8_t bit, size_t size, std::vector<builder::PieceSymbol> entries)
        : bytes(size, 0x90), symbols(std::move(entries)) {
        image = {"fake", bit, 0x4000, bytes.data(), bytes.size(), nullptr, 0, symbols.data(), symbols.size()};
    }
};

uint16_t word(const std::vector<uint8_t>& image, uint16_t address) {
    return static_cast<uint16_t>(image[address - IMAGE_ORIGIN] | image[address - IMAGE_ORIGIN + 1] << 8);
}

// Where the glue at `at` calls, in order, up to its return.
std::vector<uint16_t> glue_calls(const std::vector<uint8_t>& image, uint16_t at) {
    std::vector<uint16_t> targets;
    size_t i = at - IMAGE_ORIGIN;
    while (image.at(i) == 0x66 && image.at(i + 1) == 0xE8) {
        uint32_t displacement;
        std::memcpy(&displacement, &image[i + 2], 4);
        i += 6;
        targets.push_back(static_cast<uint16_t>(IMAGE_ORIGIN + i + displacement));
    }
    EXPECT_EQ(image.at(i), 0x66);
    EXPECT_EQ(image.at(i + 1), 0xC3) << "the glue ends with a 32-bit return";
    return targets;
}

TEST(Pieces, StandAtParagraphsAndShareAnEventThroughGlue) {
    FakePiece first(PIECE_CLOCK, 37, {{"on_start", 0}, {"on_exit", 5}, {"on_frame", 9}});
    FakePiece second(PIECE_CLOSING_FONT, 20, {{"on_start", 2}, {"on_exit", 4}});
    std::vector<uint8_t> image(builder::core_image_layout().image_bytes, 0);
    // The core's own defaults, which stay at the events no piece joins.
    const uint16_t untouched = 0xBEEF;
    for (uint8_t hook = 0; hook < HOOK_COUNT; ++hook) {
        image[CORE_HOOKS_OFFSET + 2 * hook - IMAGE_ORIGIN] = static_cast<uint8_t>(untouched);
        image[CORE_HOOKS_OFFSET + 2 * hook + 1 - IMAGE_ORIGIN] = static_cast<uint8_t>(untouched >> 8);
    }
    builder::CoreParts parts;
    builder::lay_down_pieces(image, {&first.image, &second.image}, parts);
    const uint16_t first_base =
        static_cast<uint16_t>((IMAGE_ORIGIN + builder::core_image_layout().image_bytes + 15) / 16 * 16);
    const uint16_t second_base = static_cast<uint16_t>((first_base + 37 + 15) / 16 * 16);
    EXPECT_EQ(word(image, CORE_PIECES_OFFSET), (1u << PIECE_CLOCK) | (1u << PIECE_CLOSING_FONT));
    // One piece at an event: its entry. Two: glue that calls them by bit, and the
    // other way round on the way out.
    EXPECT_EQ(word(image, CORE_HOOKS_OFFSET + 2 * HOOK_FRAME), first_base + 9);
    EXPECT_EQ(glue_calls(image, word(image, CORE_HOOKS_OFFSET + 2 * HOOK_START)),
              (std::vector<uint16_t>{static_cast<uint16_t>(first_base), static_cast<uint16_t>(second_base + 2)}));
    EXPECT_EQ(glue_calls(image, word(image, CORE_HOOKS_OFFSET + 2 * HOOK_EXIT)),
              (std::vector<uint16_t>{static_cast<uint16_t>(second_base + 4), static_cast<uint16_t>(first_base + 5)}));
    for (uint8_t hook : {HOOK_PALETTE, HOOK_DECODED, HOOK_TEXT_CODE, HOOK_TICK}) {
        EXPECT_EQ(word(image, CORE_HOOKS_OFFSET + 2 * hook), untouched) << CORE_HOOK_NAMES[hook];
    }
}

TEST(Pieces, TheClockAndTheClosingFontAreCarriedAndCountedAsTheyAreLaidDown) {
    for (uint8_t bit : {PIECE_CLOCK, PIECE_CLOSING_FONT}) {
        const builder::PieceImage* piece = builder::carried_piece(bit);
        ASSERT_NE(piece, nullptr) << int{bit};
        uint16_t entry;
        EXPECT_TRUE(builder::piece_symbol(*piece, bit == PIECE_CLOCK ? "on_start" : "on_text_mode", entry));
        EXPECT_EQ(piece->base % 16, 0);
    }
    builder::CoreParts parts;
    parts.pace = 300;
    parts.clock_divisor = 17045;
    parts.closing_glyphs = {1, 0x80, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0};
    std::vector<uint8_t> image(builder::core_image_layout().image_bytes, 0);
    const brimshow::Diagnostics laid = builder::lay_down_pieces(image, parts);
    ASSERT_TRUE(laid.ok()) << brimshow::diagnostics_text(laid);
    EXPECT_EQ(image.size() - builder::core_image_layout().image_bytes, builder::core_pieces_bytes(parts));
    EXPECT_EQ(word(image, CORE_CLOCK_DIVISOR_OFFSET), 17045);
}

// ---- The text as a strip, cut into the core's glyphs -----------------------------

brimshow::TextStrip strip_of(const std::vector<std::pair<uint32_t, size_t>>& cells) {
    brimshow::TextStrip strip;
    for (const auto& [column, width] : cells) {
        strip.cells.push_back(strip.columns.size());
        strip.columns.insert(strip.columns.end(), width, column);
    }
    return strip;
}

TEST(TextStrip, EqualCellsAreOneGlyphAndWideOnesAreCutAt48) {
    const brimshow::TextStrip strip = strip_of({{0x00FF00, 10}, {0x0F0F0F, 7}, {0x00FF00, 10}, {0x000001, 100}});
    std::vector<brimshow::CoreGlyphBitmap> glyphs;
    std::vector<uint8_t> text;
    const brimshow::Diagnostics cut = brimshow::cut_strip(strip, "t.txt", glyphs, text);
    ASSERT_TRUE(cut.ok()) << brimshow::diagnostics_text(cut);
    EXPECT_EQ(text, (std::vector<uint8_t>{0x30, 0x31, 0x30, 0x32, 0x32, 0x33, TEXT_END}));
    ASSERT_EQ(glyphs.size(), 4u);
    EXPECT_EQ(glyphs[2].width, 48);
    EXPECT_EQ(glyphs[3].width, 4);
    EXPECT_EQ(glyphs[1].rows.size(), 24u);  // 7 columns: one byte a row
    EXPECT_EQ(brimshow::columns_of_text(glyphs, text), strip.columns);
}

TEST(TextStrip, MoreGlyphsThanCodesAreRefusedWithTheCount) {
    std::vector<std::pair<uint32_t, size_t>> cells;
    for (uint32_t i = 1; i <= 209; ++i) cells.push_back({i, 3});
    std::vector<brimshow::CoreGlyphBitmap> glyphs;
    std::vector<uint8_t> text;
    const brimshow::Diagnostics cut = brimshow::cut_strip(strip_of(cells), "t.txt", glyphs, text);
    ASSERT_EQ(cut.list.size(), 1u);
    EXPECT_EQ(cut.list[0].code, brimshow::DiagnosticCode::too_many_glyphs);
    EXPECT_EQ(cut.list[0].file, "t.txt");
    EXPECT_NE(cut.list[0].words.find("the text needs 209 different glyphs"), std::string::npos) << cut.list[0].words;
}

TEST(TextStrip, PaddingEmptiesTheBandAtBothEnds) {
    for (size_t blank_before : {0, 100, 700}) {
        SCOPED_TRACE(blank_before);
        brimshow::TextStrip strip = strip_of({{0, blank_before}, {7, 30}, {0, 5}});
        if (blank_before == 0) strip = strip_of({{7, 30}, {0, 5}});
        brimshow::pad_strip(strip);
        size_t first = 0, last = strip.columns.size();
        while (strip.columns[first] == 0) ++first;
        while (strip.columns[last - 1] == 0) --last;
        EXPECT_EQ(first, std::max<size_t>(blank_before, brimshow::CORE_LEADING_BLANK));
        EXPECT_EQ(strip.columns.size() - last, brimshow::CORE_TRAILING_BLANK);
        EXPECT_EQ(strip.cells.front(), 0u);
        EXPECT_TRUE(std::is_sorted(strip.cells.begin(), strip.cells.end()));
    }
}

// ---- The closing screen's glyphs --------------------------------------------------

TEST(ClosingGlyphs, RunsOfTheCodesUsedFromTheConsoleFont) {
    const brimshow::ConsoleFont& font = builder::carried_console_font();
    // Every character of code page 866 from 80h up is in the font the show takes them from.
    for (int byte = 0x80; byte < 0x100; ++byte) {
        EXPECT_NE(font.find(brimshow::cp866_character(static_cast<uint8_t>(byte))), nullptr) << byte;
    }
    // А Б Г (80h 81h 83h), р (E0h), twice some of them, ASCII around, "$" last.
    const std::vector<uint8_t> closing = {'H', 0x80, 0x81, ' ', 0x83, 0xE0, 0x80, '!', TEXT_END};
    std::vector<uint8_t> runs;
    ASSERT_TRUE(brimshow::vga_glyph_runs(closing, font, runs).ok());
    std::vector<uint8_t> expected;
    for (const auto& [first, count] : std::vector<std::pair<uint8_t, uint8_t>>{{0x80, 2}, {0x83, 1}, {0xE0, 1}}) {
        expected.push_back(count);
        expected.push_back(first);
        for (int code = first; code < first + count; ++code) {
            const auto* glyph = font.find(brimshow::cp866_character(static_cast<uint8_t>(code)));
            expected.insert(expected.end(), glyph->begin(), glyph->end());
        }
    }
    expected.push_back(0);
    EXPECT_EQ(runs, expected);
    const std::vector<uint8_t> ascii = {'O', 'K', TEXT_END};
    ASSERT_TRUE(brimshow::vga_glyph_runs(ascii, font, runs).ok());
    EXPECT_TRUE(runs.empty()) << "ASCII reads right in every code page";
}

}  // namespace
