#include "host/formats/font_sheet.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "host/formats/picture_fit.h"
#include "host/formats/text_lines.h"

namespace brimshow {

namespace {

// The reader finds labels and cells by these same constants, so a change that moves either one
// leaves sheets drawn earlier refused or misread.
constexpr int GLYPH_SCALE = 3;
constexpr int CELL = GLYPH_WIDTH * GLYPH_SCALE;  // 72
constexpr int CELLS_PER_ROW = 16;
constexpr int CELL_GAP = 8;
constexpr int LABEL_SCALE = 2;
// Three columns of dots and a blank one: 4 * 2 = 8 pixels a digit, so a label of six digits takes
// 48 of its cell's 72.
constexpr int DIGIT_PITCH = 4 * LABEL_SCALE;
constexpr int MIN_LABEL_DIGITS = 4, MAX_LABEL_DIGITS = 6;
constexpr int LABEL_HEIGHT = 5 * LABEL_SCALE;
constexpr int LABEL_GAP = 3;  // between a label and its cell
constexpr int ROW_GAP = 10;
constexpr int MARGIN = 16;
constexpr int TABLE_WIDTH = CELLS_PER_ROW * CELL + (CELLS_PER_ROW - 1) * CELL_GAP;
constexpr int TABLE_ROW_PITCH = LABEL_HEIGHT + LABEL_GAP + CELL + ROW_GAP;

// The sample lines: as wide as the show's band, glyph cells 24 pixels apart.
constexpr int SAMPLE_SCALE = 2;
constexpr int SAMPLE_WIDTH = SCREEN_WIDTH * SAMPLE_SCALE;
constexpr int SAMPLE_HEIGHT = GLYPH_ROWS * SAMPLE_SCALE;
constexpr int SAMPLE_GAP = 8;
// After a full last row the reader looks for one more label, and this gap must leave paper there.
// With 16 glyphs that label would lie on rows 111 to 120, and the samples start at row 125.
constexpr int SECTION_GAP = 24;
constexpr std::u32string_view SAMPLE_LINES[] = {
    U"THE QUICK BROWN FOX JUMPS", U"OVER THE LAZY DOG, 640X480", U"0123456789 - HELLO WORLD!",
    U"СЪЕШЬ ЖЕ ЕЩЁ ЭТИХ МЯГКИХ",  U"ФРАНЦУЗСКИХ БУЛОК, ДА",      U"ВЫПЕЙ ЧАЮ. ЙОД, ЩИ, ЦАРЬ!",
    U"«ЁЛКИ» — 100% (№5): $1=€?", U"Small letters, if any…",
};

constexpr int SHEET_WIDTH = 2 * MARGIN + std::max(TABLE_WIDTH, SAMPLE_WIDTH);
constexpr int TABLE_LEFT = (SHEET_WIDTH - TABLE_WIDTH) / 2;
constexpr int SAMPLE_LEFT = (SHEET_WIDTH - SAMPLE_WIDTH) / 2;
constexpr int SAMPLE_COUNT = static_cast<int>(std::size(SAMPLE_LINES));

// A 3 x 5 pixel face for the hex labels: five rows of three bits, top row in the high bits.
constexpr uint16_t HEX_DIGITS[16] = {
    0b111'101'101'101'111, 0b010'110'010'010'111, 0b111'001'111'100'111, 0b111'001'111'001'111,
    0b101'101'111'001'001, 0b111'100'111'001'111, 0b111'100'111'101'111, 0b111'001'001'001'001,
    0b111'101'111'101'111, 0b111'101'111'001'111, 0b111'101'111'101'101, 0b110'101'110'101'110,
    0b111'100'100'100'111, 0b110'101'101'101'110, 0b111'100'111'100'111, 0b111'100'111'100'100,
};

// Cells run left to right, then down: index 17 is the second cell of the second row, its label at
// y = 16 + 95 = 111 and its glyph 13 lower, at 124.
int cell_x(int index) { return TABLE_LEFT + index % CELLS_PER_ROW * (CELL + CELL_GAP); }
int label_y(int index) { return MARGIN + index / CELLS_PER_ROW * TABLE_ROW_PITCH; }
int cell_y(int index) { return label_y(index) + LABEL_HEIGHT + LABEL_GAP; }

// Nothing is clipped here, so the caller must keep the whole rectangle inside the image.
void fill(IndexedImage& image, int x, int y, int width, int height, uint8_t colour) {
    for (int row = y; row < y + height; ++row)
        std::fill_n(&image.pixels[static_cast<size_t>(row) * image.width + x], width, colour);
}

// Bit 14 is the top left dot and bit 0 the bottom right one; row 1, column 2 is bit 14 - 3 - 2 =
// 9. The lookup counts on hex letters being capitals.
void draw_label(IndexedImage& image, int x, int y, char32_t character) {
    const std::string hex = hex_code_point(character).substr(2);  // "U+003F" without "U+"
    for (size_t digit = 0; digit < hex.size(); ++digit) {
        const char d = hex[digit];
        const uint16_t bits = HEX_DIGITS[d <= '9' ? d - '0' : d - 'A' + 10];
        const int left = x + static_cast<int>(digit) * DIGIT_PITCH;
        for (int row = 0; row < 5; ++row)
            for (int column = 0; column < 3; ++column)
                if (bits >> (14 - row * 3 - column) & 1)
                    fill(image, left + column * LABEL_SCALE, y + row * LABEL_SCALE, LABEL_SCALE, LABEL_SCALE,
                         SHEET_LABEL);
    }
}

// Paints `glyph` opaque, as the show does, with its top left at x, y, its first `width`
// columns; columns at or right of `clip_x` are left out. No glyph paints a blank cell.
void draw_glyph(IndexedImage& image, const Glyph* glyph, int x, int y, int scale, int clip_x, int width = GLYPH_WIDTH) {
    for (int row = 0; row < GLYPH_ROWS; ++row)
        for (int column = 0; column < width; ++column) {
            const int left = x + column * scale;
            if (left >= clip_x) break;
            const bool ink = glyph != nullptr && glyph_pixel(*glyph, row, column);
            fill(image, left, y + row * scale, scale, scale, ink ? SHEET_INK : SHEET_BLACK);
        }
}

// The character whose glyph a sample line shows for `c`: its own, or its capital in a
// font of capitals only.
char32_t sample_character(const GlyphSet& font, char32_t c) {
    if (font.find(c) == nullptr && c >= U'a' && c <= U'z') return c - U'a' + U'A';
    if (font.find(c) == nullptr && c >= U'а' && c <= U'я') return c - U'а' + U'А';
    return c;
}

// What a paint program may have made of the sheet's colours: ink is anything bright,
// a label's grey is bright and without hue, the paper's dark grey is neither bright
// nor black.
struct SheetPixels {
    const RgbaImage& image;
    const uint8_t* at(int x, int y) const { return &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4]; }
    bool bright(int x, int y) const {
        const uint8_t* p = at(x, y);
        return p[0] * 3 + p[1] * 6 + p[2] > 96 * 10;
    }
    bool paper(int x, int y) const {
        const uint8_t* p = at(x, y);
        return !bright(x, y) && p[0] * 3 + p[1] * 6 + p[2] >= 24 * 10;
    }
    bool grey(int x, int y) const {
        const uint8_t* p = at(x, y);
        const auto [low, high] = std::minmax({p[0], p[1], p[2]});
        return bright(x, y) && high - low < 48;
    }
};

// The hex digit drawn with its top left at x, y, or -1 for none, -2 for a shape that
// is no digit.
int read_digit(const SheetPixels& sheet, int x, int y) {
    // Each dot is sampled once, at offset 1 in its 2 x 2 block. Shifting the bits in from the top
    // left gives the layout of HEX_DIGITS, so the index found is the digit's value. No digit there
    // is all zeros, which leaves 0 free to mean an empty place.
    uint16_t bits = 0;
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 3; ++column)
            bits = static_cast<uint16_t>(bits << 1 | sheet.grey(x + column * LABEL_SCALE + LABEL_SCALE / 2,
                                                                y + row * LABEL_SCALE + LABEL_SCALE / 2));
    if (bits == 0) return -1;
    const auto found = std::find(std::begin(HEX_DIGITS), std::end(HEX_DIGITS), bits);
    return found == std::end(HEX_DIGITS) ? -2 : static_cast<int>(found - std::begin(HEX_DIGITS));
}

}  // namespace

void render_font_sheet(const GlyphSet& font, IndexedImage& sheet) {
    const int cells = static_cast<int>(font.glyphs.size());
    const int table_rows = std::max(1, (cells + CELLS_PER_ROW - 1) / CELLS_PER_ROW);
    const int samples_top = MARGIN + table_rows * TABLE_ROW_PITCH - ROW_GAP + SECTION_GAP;
    sheet.width = SHEET_WIDTH;
    sheet.height = samples_top + SAMPLE_COUNT * (SAMPLE_HEIGHT + SAMPLE_GAP) - SAMPLE_GAP + MARGIN;
    sheet.pixels.assign(static_cast<size_t>(sheet.width) * sheet.height, SHEET_PAPER);
    sheet.palette = {0, 0, 0, 0, 255, 0, 48, 48, 48, 176, 176, 176};

    // A glyph of a width marked is drawn that wide, the rest of its cell paper; the
    // space has a cell of its own when its width is marked.
    int index = 0;
    const auto draw_cell = [&](char32_t character, const Glyph* glyph) {
        draw_label(sheet, cell_x(index), label_y(index), character);
        draw_glyph(sheet, glyph, cell_x(index), cell_y(index), GLYPH_SCALE, SHEET_WIDTH,
                   static_cast<int>(font.width(character)));
        ++index;
    };
    if (font.widths.count(U' ') != 0) draw_cell(U' ', nullptr);
    for (const auto& [character, glyph] : font.glyphs) draw_cell(character, &glyph);
    for (int line = 0; line < SAMPLE_COUNT; ++line) {
        const int y = samples_top + line * (SAMPLE_HEIGHT + SAMPLE_GAP);
        fill(sheet, SAMPLE_LEFT, y, SAMPLE_WIDTH, SAMPLE_HEIGHT, SHEET_BLACK);
        int x = SAMPLE_LEFT;
        for (char32_t c : SAMPLE_LINES[line]) {
            if (x >= SAMPLE_LEFT + SAMPLE_WIDTH) break;
            const char32_t shown = sample_character(font, c);
            const int width = static_cast<int>(font.width(shown));
            draw_glyph(sheet, font.find(shown), x, y, SAMPLE_SCALE, SAMPLE_LEFT + SAMPLE_WIDTH, width);
            x += width * SAMPLE_SCALE;
        }
    }
}

bool is_font_sheet_file(const std::string& bytes) { return is_png(bytes); }

Diagnostics read_font_sheet(const std::string& bytes, const std::string& file_name, GlyphSet& font) {
    RgbaImage image;
    if (Diagnostics problems = decode_picture_file(bytes, file_name, image); !problems.ok()) return problems;
    if (image.width != SHEET_WIDTH) {
        return Diagnostic{.code = DiagnosticCode::sheet_wrong_width,
                          .file = file_name,
                          .words = "a sheet is " + std::to_string(SHEET_WIDTH) +
                                   " pixels wide, as brimshow font --sheet draws it; this picture is " +
                                   std::to_string(image.width)};
    }
    const SheetPixels sheet{image};
    font = GlyphSet();
    font.name = file_name;
    for (int index = 0;; ++index) {
        if (cell_y(index) + CELL > image.height) break;
        const std::string where = "the cell in row " + std::to_string(index / CELLS_PER_ROW + 1) + ", column " +
                                  std::to_string(index % CELLS_PER_ROW + 1);
        const auto at_cell = [&](DiagnosticCode code, const std::string& words) {
            return Diagnostic{
                .code = code, .file = file_name, .x = cell_x(index), .y = cell_y(index), .words = where + ": " + words};
        };
        char32_t character = 0;
        int digits = 0;
        for (; digits < MAX_LABEL_DIGITS; ++digits) {
            const int digit = read_digit(sheet, cell_x(index) + digits * DIGIT_PITCH, label_y(index));
            if (digit == -1) break;
            if (digit == -2) {
                return at_cell(DiagnosticCode::sheet_label_unreadable,
                               "its label is no hex number; the labels give each cell's character");
            }
            character = character * 16 + static_cast<char32_t>(digit);
        }
        if (digits == 0) break;  // the end of the table
        if (digits < MIN_LABEL_DIGITS || character < 0x20 || character > 0x10FFFF || font.find(character) ||
            font.widths.count(character) != 0) {
            return at_cell(DiagnosticCode::sheet_label_invalid, "its label does not name a character of its own");
        }
        const auto middle = [&](int row, int column) {
            return std::pair(cell_x(index) + column * GLYPH_SCALE + 1, cell_y(index) + row * GLYPH_SCALE + 1);
        };
        const auto paper_column = [&](int column) {
            for (int row = 0; row < GLYPH_ROWS; ++row) {
                const auto [x, y] = middle(row, column);
                if (!sheet.paper(x, y)) return false;
            }
            return true;
        };
        // The width: the columns before the cell's paper, which reaches its right edge.
        int width = 0;
        while (width < GLYPH_WIDTH && !paper_column(width)) ++width;
        if (width == 0) {
            return at_cell(DiagnosticCode::sheet_width_unreadable,
                           "all of it is the sheet's grey, a width of none: a glyph keeps at least its first column "
                           "black");
        }
        for (int column = width; column < GLYPH_WIDTH; ++column) {
            if (!paper_column(column)) {
                return at_cell(DiagnosticCode::sheet_width_unreadable,
                               "a width is marked by painting the cell's columns past it the sheet's grey, from "
                               "the first such column to the cell's right edge; column " +
                                   std::to_string(column + 1) + " breaks that");
            }
        }
        Glyph glyph{};
        for (int row = 0; row < GLYPH_ROWS; ++row)
            for (int column = 0; column < width; ++column)
                if (const auto [x, y] = middle(row, column); sheet.bright(x, y)) set_glyph_pixel(glyph, row, column);
        if (width < GLYPH_WIDTH || character == U' ') font.widths[character] = static_cast<uint8_t>(width);
        if (character == U' ') {
            if (has_ink(glyph)) return at_cell(DiagnosticCode::sheet_label_invalid, "the space has no ink");
        } else {
            font.glyphs[character] = glyph;
        }
    }
    if (font.glyphs.empty()) {
        return Diagnostic{.code = DiagnosticCode::sheet_has_no_cells,
                          .file = file_name,
                          .words = "no labelled cell where brimshow font --sheet draws the first one"};
    }
    return {};
}

}  // namespace brimshow
