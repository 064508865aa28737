#include "host/formats/font_sheet.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "host/formats/font_compiler.h"

namespace brimshow {

namespace {

constexpr int GLYPH_SCALE = 3;
constexpr int CELL = GLYPH_SIZE * GLYPH_SCALE;  // 72
constexpr int CELLS_PER_ROW = 16;               // one row per high hex digit
constexpr int CELL_GAP = 8;
constexpr int LABEL_SCALE = 2;
constexpr int LABEL_HEIGHT = 5 * LABEL_SCALE;
constexpr int LABEL_GAP = 3;  // between a label and its cell
constexpr int ROW_GAP = 10;
constexpr int MARGIN = 16;
constexpr int TABLE_ROWS = (FONT_LAST_CODE >> 4) - (FONT_FIRST_CODE >> 4) + 1;  // 30-3F .. A0
constexpr int TABLE_WIDTH = CELLS_PER_ROW * CELL + (CELLS_PER_ROW - 1) * CELL_GAP;
constexpr int TABLE_ROW_PITCH = LABEL_HEIGHT + LABEL_GAP + CELL + ROW_GAP;
constexpr int TABLE_HEIGHT = TABLE_ROWS * TABLE_ROW_PITCH - ROW_GAP;

// The sample lines: as wide as the show's band, glyph cells 24 pixels apart.
constexpr int BAND_WIDTH = 640;
constexpr int SAMPLE_SCALE = 2;
constexpr int SAMPLE_WIDTH = BAND_WIDTH * SAMPLE_SCALE;
constexpr int SAMPLE_HEIGHT = GLYPH_SIZE * SAMPLE_SCALE;
constexpr int SAMPLE_GAP = 8;
constexpr int SECTION_GAP = 24;
constexpr std::u32string_view SAMPLE_LINES[] = {
    U"THE QUICK BROWN FOX JUMPS",   U"OVER THE LAZY DOG, 640X480", U"0123456789 - HELLO WORLD!",
    U"СЪЕШЬ ЖЕ ЕЩЁ ЭТИХ МЯГКИХ",    U"ФРАНЦУЗСКИХ БУЛОК, ДА",      U"ВЫПЕЙ ЧАЮ. ЙОД, ЩИ, ЦАРЬ!",
};

constexpr int SHEET_WIDTH = 2 * MARGIN + std::max(TABLE_WIDTH, SAMPLE_WIDTH);
constexpr int TABLE_LEFT = (SHEET_WIDTH - TABLE_WIDTH) / 2;
constexpr int SAMPLE_LEFT = (SHEET_WIDTH - SAMPLE_WIDTH) / 2;
constexpr int SAMPLES_TOP = MARGIN + TABLE_HEIGHT + SECTION_GAP;
constexpr int SAMPLE_COUNT = static_cast<int>(std::size(SAMPLE_LINES));
constexpr int SHEET_HEIGHT = SAMPLES_TOP + SAMPLE_COUNT * (SAMPLE_HEIGHT + SAMPLE_GAP) - SAMPLE_GAP + MARGIN;

// A 3 x 5 pixel font for the hex labels: five rows of three bits, top row in the high bits.
constexpr uint16_t HEX_DIGITS[16] = {
    0b111'101'101'101'111, 0b010'110'010'010'111, 0b111'001'111'100'111, 0b111'001'111'001'111,
    0b101'101'111'001'001, 0b111'100'111'001'111, 0b111'100'111'101'111, 0b111'001'001'001'001,
    0b111'101'111'101'111, 0b111'101'111'001'111, 0b111'101'111'101'101, 0b110'101'110'101'110,
    0b111'100'100'100'111, 0b110'101'101'101'110, 0b111'100'111'100'111, 0b111'100'111'100'100,
};

// The scroller code of a character of the sample lines; the space for anything else.
int scroller_code(char32_t c) {
    if ((c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z')) return static_cast<int>(c);
    if (c >= U'А' && c <= U'Я') return 0x80 + static_cast<int>(c - U'А');
    switch (c) {
    case U'Ё': return 0xA0;
    case U'!': return 0x5B;
    case U'.': return 0x5C;
    case U',': return 0x5D;
    case U'-': return 0x3D;
    default: return 0x5F;
    }
}

void fill(IndexedImage& image, int x, int y, int width, int height, uint8_t colour) {
    for (int row = y; row < y + height; ++row)
        std::fill_n(&image.pixels[static_cast<size_t>(row) * image.width + x], width, colour);
}

void draw_label(IndexedImage& image, int x, int y, int code) {
    for (int digit = 0; digit < 2; ++digit) {
        const uint16_t bits = HEX_DIGITS[digit == 0 ? code >> 4 : code & 15];
        const int left = x + digit * 4 * LABEL_SCALE;
        for (int row = 0; row < 5; ++row)
            for (int column = 0; column < 3; ++column)
                if (bits >> (14 - row * 3 - column) & 1)
                    fill(image, left + column * LABEL_SCALE, y + row * LABEL_SCALE, LABEL_SCALE, LABEL_SCALE,
                         SHEET_LABEL);
    }
}

// Paints the glyph for `code` opaque, as the show does, with its top left at x, y;
// columns at or right of `clip_x` are left out.
void draw_glyph(IndexedImage& image, const std::vector<uint8_t>& font, int code, int x, int y, int scale,
                int clip_x) {
    for (int row = 0; row < GLYPH_SIZE; ++row)
        for (int column = 0; column < GLYPH_SIZE; ++column) {
            const int left = x + column * scale;
            if (left >= clip_x) break;
            fill(image, left, y + row * scale, scale, scale,
                 font_pixel(font, code, row, column) ? SHEET_INK : SHEET_BLACK);
        }
}

}  // namespace

bool render_font_sheet(const std::vector<uint8_t>& font, IndexedImage& sheet) {
    if (font.size() != static_cast<size_t>(FONT_BYTES)) return false;
    sheet.width = SHEET_WIDTH;
    sheet.height = SHEET_HEIGHT;
    sheet.pixels.assign(static_cast<size_t>(SHEET_WIDTH) * SHEET_HEIGHT, SHEET_PAPER);
    sheet.palette = {0, 0, 0, 0, 255, 0, 48, 48, 48, 176, 176, 176};

    for (int code = FONT_FIRST_CODE; code <= FONT_LAST_CODE; ++code) {
        const int table_row = (code >> 4) - (FONT_FIRST_CODE >> 4);
        const int x = TABLE_LEFT + (code & 15) * (CELL + CELL_GAP);
        const int y = MARGIN + table_row * TABLE_ROW_PITCH;
        draw_label(sheet, x, y, code);
        draw_glyph(sheet, font, code, x, y + LABEL_HEIGHT + LABEL_GAP, GLYPH_SCALE, SHEET_WIDTH);
    }

    for (int line = 0; line < SAMPLE_COUNT; ++line) {
        const int y = SAMPLES_TOP + line * (SAMPLE_HEIGHT + SAMPLE_GAP);
        fill(sheet, SAMPLE_LEFT, y, SAMPLE_WIDTH, SAMPLE_HEIGHT, SHEET_BLACK);
        int slot = 0;
        for (char32_t c : SAMPLE_LINES[line]) {
            const int x = SAMPLE_LEFT + slot * GLYPH_SIZE * SAMPLE_SCALE;
            if (x >= SAMPLE_LEFT + SAMPLE_WIDTH) break;
            draw_glyph(sheet, font, scroller_code(c), x, y, SAMPLE_SCALE, SAMPLE_LEFT + SAMPLE_WIDTH);
            ++slot;
        }
    }
    return true;
}

}  // namespace brimshow
