// The keyboard: the controller's data port, 60h, fed by a schedule of key events, and
// the BIOS's keyboard buffer that INT 16h reads. The port reads the last byte that
// the keyboard sent.
//
// An event fires when a program looks at the keyboard (a poll: a read of port 60h or
// a call of INT 16h that reads or checks the buffer) once it is due. A make code of a
// key that types (letters, digits, signs, Esc, Enter, Backspace, Tab, space and the
// function keys of the US layout) also goes into the BIOS's buffer as its key word,
// scan code and ASCII, as the BIOS's handler of IRQ 1 would put it there. Left out:
// the shift keys' state (letters come in small), the E0h-prefixed keys, IRQ 1 itself.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "host/pc/capped_list.h"
#include "host/pc/clock.h"

namespace pc {

constexpr uint16_t KEYBOARD_DATA_PORT = 0x60;
// The release code of Enter: what the port holds when a program has just been started
// from the prompt.
constexpr uint8_t ENTER_RELEASED = 0x9C;
// The BIOS's buffer holds 15 keys.
constexpr size_t KEY_BUFFER_KEYS = 15;

// A key event for the schedule: the byte the keyboard sends (make code, or make code |
// 80h for a release), either when the emulated instruction count reaches `at`, or just
// before the poll numbered `at` (1 = the first) is answered.
struct KeyEvent {
    enum class When { instruction, poll } when = When::poll;
    uint64_t at = 0;
    uint8_t byte = 0;
};

// The BIOS's key word of a make code (scan code << 8 | ASCII), or 0 for a key that
// puts nothing in the buffer.
uint16_t bios_key_word(uint8_t make_code);

class KeyboardController {
public:
    void schedule(const KeyEvent& event) { keys_.push_back(event); }
    // IN AL, 60h at `instruction_count` (0 when counts are not kept).
    uint8_t read_data_port(uint64_t instruction_count);

    // INT 16h AH = 01h (`take` false) and 00h (`take` true), a poll at `now`: the key
    // word at the head of the buffer, taken out or left there; false when the buffer
    // is empty.
    bool bios_key(uint64_t now, bool take, uint16_t& key);
    // When a key can come for a program that waits for one: `by_poll` when an event
    // waits for a poll (the next call may bring it), else the instruction count of the
    // next event due by time, or NEVER when no event is left.
    struct Outlook {
        bool by_poll = false;
        uint64_t at = NEVER;
    };
    Outlook outlook() const;

    // Every poll is counted; the byte and the instruction count of the first
    // RECORD_LIMIT are kept.
    uint64_t polls() const { return polled_bytes_.count(); }
    const std::vector<uint8_t>& polled_bytes() const { return polled_bytes_.kept(); }
    // The instruction count at each poll (0s when counts are not kept).
    const std::vector<uint64_t>& poll_instructions() const { return poll_instructions_.kept(); }

private:
    void poll(uint64_t instruction_count);

    uint8_t data_ = ENTER_RELEASED;
    std::vector<KeyEvent> keys_;
    std::deque<uint16_t> buffer_;
    CappedList<uint8_t> polled_bytes_;
    CappedList<uint64_t> poll_instructions_;
};

}  // namespace pc
