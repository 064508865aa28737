// The picture of the text screen: characters and attributes that a program stored at
// B800:0000 in the 16 colours of text mode, the glyphs it loaded into the VGA's font
// drawn instead of the console font's, blink or bright backgrounds, and the cursor
// where it shows.
#include <gtest/gtest.h>

#include "host/capture/text_png.h"
#include "host/pc/machine.h"

namespace {

constexpr int CELL_WIDTH = 8, CELL_HEIGHT = 16;

// Frame: the rows of an 8 x 16 box.
const uint8_t FRAME[16] = {0xFF, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81,
                           0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0xFF};

void put(pc::Machine& machine, int cell, uint8_t character, uint8_t attribute) {
    machine.console().store_text_memory(2 * cell, character);
    machine.console().store_text_memory(2 * cell + 1, attribute);
}

// The colours of a cell's 8 x 16 pixels, row by row.
std::vector<uint8_t> cell_pixels(const brimshow::IndexedImage& image, int row, int column) {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < CELL_HEIGHT; ++y) {
        for (int x = 0; x < CELL_WIDTH; ++x) pixels.push_back(image.at(column * CELL_WIDTH + x, row * CELL_HEIGHT + y));
    }
    return pixels;
}

// What a cell shows for glyph rows `glyph` in colours `ink` on `paper`.
std::vector<uint8_t> expected(const uint8_t* glyph, uint8_t ink, uint8_t paper) {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < CELL_HEIGHT; ++y) {
        for (int x = 0; x < CELL_WIDTH; ++x) pixels.push_back(glyph[y] & (0x80 >> x) ? ink : paper);
    }
    return pixels;
}

brimshow::IndexedImage render(const pc::Machine& machine) {
    brimshow::IndexedImage image;
    std::string error;
    EXPECT_TRUE(brimshow::render_text_screen(machine, brimshow::DEFAULT_CONSOLE_FONT, image, error)) << error;
    return image;
}

TEST(TextScreen, LoadedGlyphsInTheirColoursBlinkAndTheCursor) {
    pc::Machine machine;
    machine.text_font().load(0, 0x80, 1, 16, FRAME);
    put(machine, 0, 0x80, 0x4F);  // white on red
    put(machine, 1, 0x80, 0x9C);  // bright red on blue, blinking
    put(machine, 2, 'A', 0x1E);   // the console font's A, yellow on blue
    machine.console().set_cursor(0, 5, 10);

    brimshow::IndexedImage image = render(machine);
    EXPECT_EQ(cell_pixels(image, 0, 0), expected(FRAME, 15, 4));
    EXPECT_EQ(cell_pixels(image, 0, 1), expected(FRAME, 12, 1));  // bit 7 blinks: the background has 8 colours
    for (uint8_t pixel : cell_pixels(image, 0, 2)) EXPECT_TRUE(pixel == 14 || pixel == 1);
    EXPECT_NE(cell_pixels(image, 0, 2), cell_pixels(image, 0, 3));  // the A is drawn
    const uint8_t underline[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    EXPECT_EQ(cell_pixels(image, 5, 10), expected(underline, 7, 0));

    // Blink off (INT 10h AX = 1003h, BL = 0): bit 7 brightens the background. The
    // cursor switched off (CH bit 5) is not drawn.
    machine.console().set_blink(false);
    machine.console().set_cursor_shape(pc::CURSOR_OFF);
    image = render(machine);
    EXPECT_EQ(cell_pixels(image, 0, 1), expected(FRAME, 12, 9));
    const uint8_t blank[16] = {};
    EXPECT_EQ(cell_pixels(image, 5, 10), expected(blank, 7, 0));

    // A mode set loads the ROM's font again: 80h is code page 866's Cyrillic A again.
    machine.text_font().reset();
    put(machine, 3, 0x80, 0x1E);
    image = render(machine);
    EXPECT_NE(cell_pixels(image, 0, 3), expected(FRAME, 14, 1));
}

}  // namespace
