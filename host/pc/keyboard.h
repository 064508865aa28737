// The keyboard controller's data port, 60h, fed by a schedule of key events. It reads
// the last byte that the keyboard sent.
#pragma once

#include <cstdint>
#include <vector>

#include "host/pc/capped_list.h"

namespace pc {

constexpr uint16_t KEYBOARD_DATA_PORT = 0x60;
// The release code of Enter: what the port holds when a program has just been started
// from the prompt.
constexpr uint8_t ENTER_RELEASED = 0x9C;

// A key event for the schedule: the byte the keyboard sends (make code, or make code |
// 80h for a release), either when the emulated instruction count reaches `at`, or just
// before the poll numbered `at` (1 = the first read of port 60h) is answered.
struct KeyEvent {
    enum class When { instruction, poll } when = When::poll;
    uint64_t at = 0;
    uint8_t byte = 0;
};

class KeyboardController {
public:
    void schedule(const KeyEvent& event) { keys_.push_back(event); }
    // IN AL, 60h at `instruction_count` (0 when counts are not kept).
    uint8_t read_data_port(uint64_t instruction_count);

    // Every poll is counted; the byte and the instruction count of the first
    // RECORD_LIMIT are kept.
    uint64_t polls() const { return polled_bytes_.count(); }
    const std::vector<uint8_t>& polled_bytes() const { return polled_bytes_.kept(); }
    // The instruction count at each poll (0s when counts are not kept).
    const std::vector<uint64_t>& poll_instructions() const { return poll_instructions_.kept(); }

private:
    uint8_t data_ = ENTER_RELEASED;
    std::vector<KeyEvent> keys_;
    CappedList<uint8_t> polled_bytes_;
    CappedList<uint64_t> poll_instructions_;
};

}  // namespace pc
