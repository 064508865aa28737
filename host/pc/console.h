// The DOS console and the 80 x 25 text screen of mode 03h that it writes on.
//
// DOS writes CR, LF and BEL as controls, wraps at column 80 and scrolls at the bottom.
// While a graphics mode is set, DOS still moves its cursor, but nothing shows on the
// text screen.
//
// The BIOS's cursor (INT 10h AH = 01h, 02h, 03h) is DOS's on page 0; the other seven
// pages keep a position each and show nothing. A cursor put below the screen (row 25
// and on, the usual way to hide it) is not drawn, and DOS writes on the last row
// then. Attribute bit 7 blinks the character, or with AX = 1003h BL = 0 brightens
// the background instead; a picture of the screen shows blinking characters as they
// stand in the visible half of the blink.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/pc/capped_list.h"

namespace pc {

constexpr int TEXT_COLUMNS = 80;
constexpr int TEXT_ROWS = 25;
constexpr uint8_t TEXT_ATTRIBUTE = 0x07;  // light grey on black
constexpr uint8_t DOS_STRING_END = '$';
constexpr uint16_t CURSOR_SHAPE = 0x0607;  // what a mode set leaves, in the BIOS's CGA terms
constexpr uint16_t CURSOR_OFF = 0x2000;    // CH bit 5

struct TextCell {
    uint8_t character = ' ';
    uint8_t attribute = TEXT_ATTRIBUTE;
};

using TextScreen = std::array<TextCell, TEXT_COLUMNS * TEXT_ROWS>;

class Console {
public:
    // INT 21h AH = 09h: writes `text` up to its "$".
    void display_string(const std::vector<uint8_t>& text);
    // One byte, as DOS writes it.
    void put(uint8_t byte);
    // Set Video Mode 03h: a blank screen, the cursor at the top left.
    void clear();
    void show_text(bool visible) { visible_ = visible; }

    // The BIOS's cursor: position (page 0 is the console's) and shape (CH, CL).
    void set_cursor(uint8_t page, uint8_t row, uint8_t column);
    uint16_t cursor_of_page(uint8_t page) const;  // DH row, DL column
    void set_cursor_shape(uint16_t shape) { cursor_shape_ = shape; }
    uint16_t cursor_shape() const { return cursor_shape_; }
    // Whether the cursor shows: on screen, and not switched off (CH bit 5).
    bool cursor_visible() const;
    void set_blink(bool on) { blink_ = on; }
    bool blink() const { return blink_; }

    // Text memory at B800:0000, as a program reads and writes it directly: the first
    // 4,000 bytes are the screen's cells, character then attribute; the rest of the
    // 32 KB (the other pages) only keeps what is stored there.
    static constexpr uint32_t TEXT_MEMORY_BYTES = 0x8000;
    void store_text_memory(uint32_t offset, uint8_t value);
    uint8_t load_text_memory(uint32_t offset) const;

    const TextScreen& screen() const { return screen_; }
    int cursor_row() const { return cursor_row_; }
    int cursor_column() const { return cursor_column_; }
    // Every byte written to the console, the first RECORD_LIMIT of them kept.
    const std::vector<uint8_t>& bytes() const { return bytes_.kept(); }
    uint64_t byte_count() const { return bytes_.count(); }
    uint32_t bells() const { return bells_; }

private:
    void line_feed();

    TextScreen screen_{};
    std::vector<uint8_t> other_pages_ = std::vector<uint8_t>(TEXT_MEMORY_BYTES - sizeof(TextScreen), 0);
    bool visible_ = true;
    int cursor_row_ = 0;
    int cursor_column_ = 0;
    uint16_t other_cursors_[7] = {};
    uint16_t cursor_shape_ = CURSOR_SHAPE;
    bool blink_ = true;
    CappedList<uint8_t> bytes_;
    uint32_t bells_ = 0;
};

// The text screen as UTF-8 lines, code page 866 decoded, trailing blanks cut.
std::vector<std::string> text_screen_lines(const TextScreen& screen);

// A code page 866 byte as UTF-8 (control bytes 00h..1Fh as their CP437 pictures, as
// the screen would show them).
std::string cp866_to_utf8(uint8_t byte);

}  // namespace pc
