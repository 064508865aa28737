#include "host/pc/keyboard.h"

namespace pc {

namespace {

// The ASCII of the keys of the US layout by make code (scan code set 1), unshifted;
// 0 for keys that type nothing.
constexpr char TYPED[0x3A] = {
    0,   0x1B, '1', '2', '3', '4', '5', '6', '7',  '8', '9', '0',  '-',  '=', 0x08, 0x09,  // 00h-0Fh
    'q', 'w',  'e', 'r', 't', 'y', 'u', 'i', 'o',  'p', '[', ']',  0x0D, 0,   'a',  's',   // 10h-1Fh
    'd', 'f',  'g', 'h', 'j', 'k', 'l', ';', '\'', '`', 0,   '\\', 'z',  'x', 'c',  'v',   // 20h-2Fh
    'b', 'n',  'm', ',', '.', '/', 0,   '*', 0,    ' '};                                   // 30h-39h
constexpr uint8_t F1 = 0x3B, F10 = 0x44;

}  // namespace

uint16_t bios_key_word(uint8_t make_code) {
    if (make_code >= F1 && make_code <= F10) return static_cast<uint16_t>(make_code << 8);  // ASCII 0
    if (make_code >= sizeof TYPED || TYPED[make_code] == 0) return 0;
    return static_cast<uint16_t>(make_code << 8 | static_cast<uint8_t>(TYPED[make_code]));
}

void KeyboardController::poll(uint64_t instruction_count) {
    // Events are applied in the order given; each one fires once.
    for (auto& event : keys_) {
        if (event.at == UINT64_MAX) continue;
        const bool due = event.when == KeyEvent::When::poll ? event.at <= polls() + 1u : event.at <= instruction_count;
        if (!due) continue;
        data_ = event.byte;
        event.at = UINT64_MAX;
        const uint16_t word = event.byte < 0x80 ? bios_key_word(event.byte) : 0;
        if (word != 0 && buffer_.size() < KEY_BUFFER_KEYS) buffer_.push_back(word);
    }
    polled_bytes_.push_back(data_);
    poll_instructions_.push_back(instruction_count);
}

uint8_t KeyboardController::read_data_port(uint64_t instruction_count) {
    poll(instruction_count);
    return data_;
}

bool KeyboardController::bios_key(uint64_t now, bool take, uint16_t& key) {
    poll(now);
    if (buffer_.empty()) return false;
    key = buffer_.front();
    if (take) buffer_.pop_front();
    return true;
}

KeyboardController::Outlook KeyboardController::outlook() const {
    Outlook outlook;
    for (const auto& event : keys_) {
        if (event.at == UINT64_MAX) continue;
        if (event.when == KeyEvent::When::poll) {
            outlook.by_poll = true;
        } else if (event.at < outlook.at) {
            outlook.at = event.at;
        }
    }
    return outlook;
}

}  // namespace pc
