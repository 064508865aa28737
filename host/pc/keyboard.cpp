#include "host/pc/keyboard.h"

namespace pc {

uint8_t KeyboardController::read_data_port(uint64_t instruction_count) {
    // Events are applied in the order given; each one fires once.
    for (auto& event : keys_) {
        if (event.at == UINT64_MAX) continue;
        const bool due = event.when == KeyEvent::When::poll ? event.at <= polls() + 1u : event.at <= instruction_count;
        if (due) {
            data_ = event.byte;
            event.at = UINT64_MAX;
        }
    }
    polled_bytes_.push_back(data_);
    poll_instructions_.push_back(instruction_count);
    return data_;
}

}  // namespace pc
