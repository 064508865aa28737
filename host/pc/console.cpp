#include "host/pc/console.h"

#include <iconv.h>

#include <algorithm>
#include <iterator>

namespace pc {

namespace {

constexpr uint8_t BELL = 0x07;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t CR = 0x0D;

}  // namespace

void Console::display_string(const std::vector<uint8_t>& text) {
    for (uint8_t b : text) {
        if (b == DOS_STRING_END) break;
        put(b);
    }
}

void Console::line_feed() {
    if (++cursor_row_ < TEXT_ROWS) return;
    std::copy(screen_.begin() + TEXT_COLUMNS, screen_.end(), screen_.begin());
    std::fill(screen_.end() - TEXT_COLUMNS, screen_.end(), TextCell{});
    cursor_row_ = TEXT_ROWS - 1;
}

void Console::put(uint8_t byte) {
    bytes_.push_back(byte);
    // A cursor that a program put off the screen: DOS writes on its edge.
    cursor_row_ = std::min(cursor_row_, TEXT_ROWS - 1);
    cursor_column_ = std::min(cursor_column_, TEXT_COLUMNS - 1);
    switch (byte) {
        case CR: cursor_column_ = 0; return;
        case LF: line_feed(); return;
        case BELL: ++bells_; return;
        default: break;
    }
    if (visible_) screen_[cursor_row_ * TEXT_COLUMNS + cursor_column_].character = byte;
    if (++cursor_column_ == TEXT_COLUMNS) {
        cursor_column_ = 0;
        line_feed();
    }
}

void Console::clear() {
    screen_.fill(TextCell{});
    cursor_row_ = cursor_column_ = 0;
    std::fill(std::begin(other_cursors_), std::end(other_cursors_), 0);
    cursor_shape_ = CURSOR_SHAPE;
    blink_ = true;
}

void Console::set_cursor(uint8_t page, uint8_t row, uint8_t column) {
    if (page == 0) {
        cursor_row_ = row;
        cursor_column_ = column;
    } else if (page < 8) {
        other_cursors_[page - 1] = static_cast<uint16_t>(row << 8 | column);
    }
}

uint16_t Console::cursor_of_page(uint8_t page) const {
    if (page == 0) return static_cast<uint16_t>(cursor_row_ << 8 | cursor_column_);
    return page < 8 ? other_cursors_[page - 1] : 0;
}

bool Console::cursor_visible() const {
    return (cursor_shape_ & CURSOR_OFF) == 0 && cursor_row_ < TEXT_ROWS && cursor_column_ < TEXT_COLUMNS;
}

void Console::store_text_memory(uint32_t offset, uint8_t value) {
    if (offset < 2 * screen_.size()) {
        TextCell& cell = screen_[offset / 2];
        (offset % 2 == 0 ? cell.character : cell.attribute) = value;
    } else if (offset < TEXT_MEMORY_BYTES) {
        other_pages_[offset - 2 * screen_.size()] = value;
    }
}

uint8_t Console::load_text_memory(uint32_t offset) const {
    if (offset < 2 * screen_.size()) {
        const TextCell& cell = screen_[offset / 2];
        return offset % 2 == 0 ? cell.character : cell.attribute;
    }
    return offset < TEXT_MEMORY_BYTES ? other_pages_[offset - 2 * screen_.size()] : 0xFF;
}

std::string cp866_to_utf8(uint8_t byte) {
    // What the screen shows for the control codes: the pictures of the VGA's font.
    static const char* const low[32] = {" ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
                                        "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼"};
    if (byte < 0x20) return low[byte];
    if (byte < 0x7F) return std::string(1, static_cast<char>(byte));
    if (byte == 0x7F) return "⌂";
    static std::array<std::string, 128> high = [] {
        std::array<std::string, 128> table;
        iconv_t cd = iconv_open("UTF-8", "CP866");
        for (int i = 0; i < 128; ++i) {
            char in = static_cast<char>(0x80 + i);
            char out[8];
            char* ip = &in;
            char* op = out;
            size_t il = 1, ol = sizeof out;
            if (cd != reinterpret_cast<iconv_t>(-1) && iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1)) {
                table[i].assign(out, op);
            } else {
                table[i] = "?";
            }
        }
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
        return table;
    }();
    return high[byte - 0x80];
}

std::vector<std::string> text_screen_lines(const TextScreen& screen) {
    std::vector<std::string> lines;
    for (int r = 0; r < TEXT_ROWS; ++r) {
        int end = TEXT_COLUMNS;
        while (end > 0 && screen[r * TEXT_COLUMNS + end - 1].character == ' ') --end;
        std::string line;
        for (int c = 0; c < end; ++c) line += cp866_to_utf8(screen[r * TEXT_COLUMNS + c].character);
        lines.push_back(line);
    }
    return lines;
}

}  // namespace pc
