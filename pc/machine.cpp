#include "pc/machine.h"

#include <iconv.h>

#include <algorithm>
#include <cstring>

namespace pc {

namespace {

// Offsets in the VBE controller and mode information blocks that we fill in.
constexpr int CONTROLLER_VERSION = 4;        // VbeVersion, BCD
constexpr int CONTROLLER_OEM_STRING = 6;     // far pointer
constexpr int CONTROLLER_CAPABILITIES = 10;
constexpr int CONTROLLER_MODE_LIST = 14;     // far pointer
constexpr int CONTROLLER_TOTAL_MEMORY = 18;  // in 64 KB blocks
constexpr int MODE_ATTRIBUTES = 0;
constexpr int MODE_WIN_A_ATTRIBUTES = 2;
constexpr int MODE_WIN_GRANULARITY = 4;
constexpr int MODE_WIN_SIZE = 6;
constexpr int MODE_WIN_A_SEGMENT = 8;
constexpr int MODE_BYTES_PER_SCAN_LINE = 16;
constexpr int MODE_X_RESOLUTION = 18;
constexpr int MODE_Y_RESOLUTION = 20;
constexpr int MODE_PLANES = 24;
constexpr int MODE_BITS_PER_PIXEL = 25;
constexpr int MODE_MEMORY_MODEL = 27;

constexpr uint8_t BELL = 0x07;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;

void put_word(std::vector<uint8_t>& block, int at, uint16_t value) {
    block[at] = static_cast<uint8_t>(value);
    block[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Video memory and the guest's memory start out holding something, never zeros, so
// that a test notices a byte the program relies on without having written it.
uint8_t garbage(uint32_t i) { return static_cast<uint8_t>((i * 2654435761u) >> 13); }

}  // namespace

Machine::Machine(const Settings& settings) : settings_(settings) {
    video_memory_.resize(settings_.video_memory_bytes);
    for (uint32_t i = 0; i < video_memory_.size(); ++i) video_memory_[i] = garbage(i);
    for (auto& c : text_) c = TextCell{};
}

uint16_t Machine::vbe_controller_info(std::vector<uint8_t>& block) {
    block.clear();
    if (!settings_.vbe_present) return 0x4F00;  // a BIOS without VBE leaves AX as it was
    block.assign(settings_.controller_block_bytes, 0);
    // A block that names no vendor: version 1.2, no capabilities, no mode list, the
    // amount of memory. The signature goes in last, wherever the settings put it.
    put_word(block, CONTROLLER_VERSION, 0x0102);
    put_word(block, CONTROLLER_OEM_STRING, 0);
    put_word(block, CONTROLLER_CAPABILITIES, 0);
    put_word(block, CONTROLLER_MODE_LIST, 0);
    put_word(block, CONTROLLER_TOTAL_MEMORY, static_cast<uint16_t>(settings_.video_memory_bytes >> 16));
    if (block.size() == 512) {
        // The VBE 2.0 form carries OEM data in its second half; fill it so that a
        // program whose buffer is too small loses something visible.
        for (size_t i = 256; i < 512; ++i) block[i] = static_cast<uint8_t>(0xA5 ^ i);
    }
    if (settings_.signature_offset + 4u <= block.size()) {
        std::memcpy(&block[settings_.signature_offset], "VESA", 4);
    }
    return settings_.controller_status;
}

uint16_t Machine::vbe_mode_info(uint16_t mode, std::vector<uint8_t>& block) {
    block.clear();
    if (!settings_.vbe_present) return 0x4F01;
    block.assign(256, 0);
    if ((mode & 0x1FF) != MODE_640X480X256) return VBE_FAILED;
    put_word(block, MODE_ATTRIBUTES, 0x009B);   // supported, colour, graphics, BIOS output
    block[MODE_WIN_A_ATTRIBUTES] = 0x07;        // exists, readable, writable
    put_word(block, MODE_WIN_GRANULARITY, settings_.granularity_kb);
    put_word(block, MODE_WIN_SIZE, 64);
    put_word(block, MODE_WIN_A_SEGMENT, 0xA000);
    put_word(block, MODE_BYTES_PER_SCAN_LINE, 640);
    put_word(block, MODE_X_RESOLUTION, 640);
    put_word(block, MODE_Y_RESOLUTION, 480);
    block[MODE_PLANES] = 1;
    block[MODE_BITS_PER_PIXEL] = 8;
    block[MODE_MEMORY_MODEL] = 4;               // packed pixel
    return VBE_SUCCESS;
}

uint16_t Machine::vbe_set_mode(uint16_t bx) {
    if (!settings_.vbe_present) return 0x4F02;
    if ((bx & 0x1FF) != MODE_640X480X256 || (bx & 0x4000) != 0) return VBE_FAILED;
    graphics_mode_ = true;
    vbe_mode_ = bx & 0x1FF;
    if ((bx & 0x8000) == 0) std::fill(video_memory_.begin(), video_memory_.end(), 0);
    window_position_ = 0;
    window_base_ = 0;
    return VBE_SUCCESS;
}

uint32_t Machine::granule_bytes() const {
    // A granularity of 0 is taken as 64 KB; values that do not fit in 16 bits of bytes
    // are the BIOS's problem, not ours, and are kept as they are.
    return settings_.granularity_kb == 0 ? WINDOW_SIZE : settings_.granularity_kb * 1024u;
}

uint32_t Machine::window_linear(uint16_t offset) const {
    return window_position_ * granule_bytes() + offset;
}

uint16_t Machine::vbe_set_window(uint8_t window, uint16_t position) {
    if (!settings_.vbe_present) return 0x4F05;
    if (window != 0) return VBE_FAILED;  // only window A is modelled
    window_position_ = position;
    window_base_ = window_linear(0);
    window_log_.push_back(position);
    return VBE_SUCCESS;
}

uint16_t Machine::vbe_get_window(uint8_t window, uint16_t& position) {
    if (!settings_.vbe_present) return 0x4F05;
    if (window != 0) return VBE_FAILED;
    position = window_position_;
    return VBE_SUCCESS;
}

void Machine::vga_set_dac_block(uint16_t first, uint16_t count, const uint8_t* rgb) {
    std::vector<uint8_t> load(rgb, rgb + 3 * count);
    for (uint32_t i = 0; i < 3u * count && 3u * first + i < dac_.size(); ++i) {
        dac_[3 * first + i] = rgb[i] & 0x3F;  // the DAC keeps six bits of each component
    }
    dac_loads_.push_back(std::move(load));
}

bool Machine::vga_set_mode(uint8_t mode) {
    if ((mode & 0x7F) != 0x03) return false;
    graphics_mode_ = false;
    vbe_mode_ = 0x0003;
    for (auto& c : text_) c = TextCell{};
    cursor_row_ = cursor_column_ = 0;
    return true;
}

void Machine::set_cursor(int row, int column) {
    cursor_row_ = std::clamp(row, 0, TEXT_ROWS - 1);
    cursor_column_ = std::clamp(column, 0, TEXT_COLUMNS - 1);
}

void Machine::scroll_text_up() {
    std::copy(text_.begin() + TEXT_COLUMNS, text_.end(), text_.begin());
    std::fill(text_.end() - TEXT_COLUMNS, text_.end(), TextCell{});
}

void Machine::console_put(uint8_t byte) {
    console_.push_back(byte);
    switch (byte) {
    case CR: cursor_column_ = 0; return;
    case LF:
        if (++cursor_row_ == TEXT_ROWS) { scroll_text_up(); cursor_row_ = TEXT_ROWS - 1; }
        return;
    case BELL: ++bells_; return;
    default: break;
    }
    // In a graphics mode DOS still moves its cursor, but nothing shows on our text screen.
    if (!graphics_mode_) text_[cursor_row_ * TEXT_COLUMNS + cursor_column_].character = byte;
    if (++cursor_column_ == TEXT_COLUMNS) {
        cursor_column_ = 0;
        if (++cursor_row_ == TEXT_ROWS) { scroll_text_up(); cursor_row_ = TEXT_ROWS - 1; }
    }
}

void Machine::dos_display_string(const std::vector<uint8_t>& text) {
    for (uint8_t b : text) {
        if (b == '$') break;
        console_put(b);
    }
}

void Machine::schedule_key(const KeyEvent& event) {
    keys_.push_back(event);
}

void Machine::apply_key_events(uint64_t instruction_count) {
    // Events are applied in the order given; each one fires once.
    for (auto& event : keys_) {
        if (event.at == UINT64_MAX) continue;
        bool due = event.when == KeyEvent::When::poll ? event.at <= polls_ + 1
                                                      : event.at <= instruction_count;
        if (due) {
            port_60h_ = event.byte;
            event.at = UINT64_MAX;
        }
    }
}

uint8_t Machine::read_keyboard_port(uint64_t instruction_count) {
    apply_key_events(instruction_count);
    ++polls_;
    polled_bytes_.push_back(port_60h_);
    poll_instructions_.push_back(instruction_count);
    return port_60h_;
}

void Machine::note_store(uint32_t linear, uint16_t offset, uint8_t value) {
    if (linear == frame_marker_ && window_log_.size() >= frame_marker_after_) ++frames_;
    if (recording_stores_) {
        stores_.push_back(Store{linear, offset, value, static_cast<uint32_t>(calls_.size())});
    }
}

std::array<uint8_t, 256> build_psp(const std::string& tail, uint8_t filler) {
    std::array<uint8_t, 256> psp;
    psp.fill(filler);
    psp[0x00] = 0xCD;  // INT 20h
    psp[0x01] = 0x20;
    psp[0x02] = 0x00;  // top of memory, A000h
    psp[0x03] = 0xA0;
    psp[0x50] = 0xCD;  // the DOS function-call stub: INT 21h, RETF
    psp[0x51] = 0x21;
    psp[0x52] = 0xCB;

    // The two default FCBs: drive byte 0, an 8.3 name in upper case padded with
    // blanks, from the first two words of the tail.
    std::vector<std::string> words;
    std::string word;
    for (char c : tail) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(word), word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    for (int f = 0; f < 2; ++f) {
        int at = f == 0 ? 0x5C : 0x6C;
        psp[at] = 0;
        for (int i = 1; i <= 11; ++i) psp[at + i] = ' ';
        for (int i = 12; i < 16; ++i) psp[at + i] = 0;
        if (f < static_cast<int>(words.size())) {
            const std::string& w = words[f];
            size_t dot = w.find('.');
            std::string name = w.substr(0, dot);
            std::string ext = dot == std::string::npos ? "" : w.substr(dot + 1);
            for (size_t i = 0; i < name.size() && i < 8; ++i) psp[at + 1 + i] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(name[i])));
            for (size_t i = 0; i < ext.size() && i < 3; ++i) psp[at + 9 + i] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(ext[i])));
        }
    }
    size_t length = std::min<size_t>(tail.size(), 126);
    psp[0x80] = static_cast<uint8_t>(length);
    for (size_t i = 0; i < length; ++i) psp[0x81 + i] = static_cast<uint8_t>(tail[i]);
    psp[0x81 + length] = CR;
    return psp;
}

std::string cp866_to_utf8(uint8_t byte) {
    // What the screen shows for the control codes: the pictures of the VGA's font.
    static const char* const low[32] = {
        " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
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

std::vector<std::string> text_screen_lines(const Machine& machine) {
    std::vector<std::string> lines;
    for (int r = 0; r < TEXT_ROWS; ++r) {
        int end = TEXT_COLUMNS;
        while (end > 0 && machine.text_screen()[r * TEXT_COLUMNS + end - 1].character == ' ') --end;
        std::string line;
        for (int c = 0; c < end; ++c) line += cp866_to_utf8(machine.text_screen()[r * TEXT_COLUMNS + c].character);
        lines.push_back(line);
    }
    return lines;
}

}  // namespace pc
