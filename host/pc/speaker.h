// Port 61h, the AT's system control port B, as far as sound and timing go, and the
// PC speaker behind it. Bit 0 is counter 2's gate, bit 1 lets counter 2's output
// through to the speaker; a read gives them back with bit 4 toggling at each memory
// refresh (counter 1) and bit 5 counter 2's output, which programs time short waits
// by. Bits 2 and 3 are kept as written; 6 and 7 (parity errors) read 0.
//
// What the speaker plays is recorded: each change of the gate or the data bit, and of
// counter 2's mode or count, with its time. With the
// gate and the data bit set and counter 2 in mode 3 the speaker sounds a square wave
// of 1,193,182 / divisor Hz; with the gate clear counter 2's output stays high, and
// the data bit alone moves the cone (programs that play samples toggle it).
#pragma once

#include <cstdint>
#include <vector>

#include "host/pc/capped_list.h"

namespace pc {

constexpr uint16_t SYSTEM_PORT_B = 0x61;
constexpr uint8_t SPEAKER_GATE = 0x01;  // counter 2's gate
constexpr uint8_t SPEAKER_DATA = 0x02;  // counter 2's output reaches the speaker

// The speaker's state from `at` on.
struct SpeakerChange {
    uint64_t at;       // instruction count
    uint32_t divisor;  // counter 2's count, 1 to 65536
    uint8_t mode;      // counter 2's mode
    bool gate;         // port 61h bit 0
    bool data;         // port 61h bit 1
    bool operator==(const SpeakerChange& o) const {
        return divisor == o.divisor && mode == o.mode && gate == o.gate && data == o.data;
    }
};

class Speaker {
public:
    // Records the state if it differs from the last one recorded.
    void note(const SpeakerChange& state) {
        if (state == last_) return;
        last_ = state;
        changes_.push_back(state);
    }
    const std::vector<SpeakerChange>& changes() const { return changes_.kept(); }
    uint64_t change_count() const { return changes_.count(); }

private:
    SpeakerChange last_{0, 0, 0xFF, false, false};
    CappedList<SpeakerChange> changes_;
};

}  // namespace pc
