// Video memory and window A, the 64 KB view of it at A000:0000 that a program stores
// into, moved in steps of the window granularity.
//
// Every store of a program passes through window_store, so this is where stores are
// counted and, on request, logged: a store counter on one linear offset (a cheap frame
// counter for a program that repaints a known pixel once a frame) and a log of every
// store.
#pragma once

#include <cstdint>
#include <vector>

#include "host/pc/capped_list.h"

namespace pc {

constexpr uint32_t WINDOW_SIZE = 0x10000;
constexpr uint32_t NO_OFFSET = UINT32_MAX;

// One store into window A, when stores are logged.
struct Store {
    uint32_t linear;         // video memory offset, window position * granule + offset
    uint16_t window_offset;  // offset within window A
    uint8_t value;
    uint32_t services_before;  // how many services had been called when it happened
};

class VideoMemory {
public:
    VideoMemory(uint32_t bytes, uint16_t granularity_kb);

    // A store and a load through window A; beyond video memory a store is lost and a
    // load reads FFh, as an open bus does.
    void window_store(uint16_t offset, uint8_t value) {
        const uint32_t linear = window_base_ + offset;
        if (linear < bytes_.size()) bytes_[linear] = value;
        if (linear == counter_offset_ && window_log_.count() >= counter_after_) ++counted_;
        if (logging_) log_store(linear, offset, value);
    }
    uint8_t window_load(uint16_t offset) const {
        const uint32_t linear = window_base_ + offset;
        return linear < bytes_.size() ? bytes_[linear] : 0xFF;
    }

    // The window's granule in bytes: a granularity of 0 is taken as 64 KB; values that
    // do not fit in 16 bits of bytes are the BIOS's problem, not ours, and are kept.
    uint32_t granule_bytes() const { return granule_bytes_; }
    uint16_t window_position() const { return window_position_; }
    uint32_t window_linear(uint16_t offset) const { return window_base_ + offset; }
    // Moves the window, logged in window_positions_set; a position past the end of
    // video memory is refused and changes nothing.
    bool move_window(uint16_t position);
    void reset_window();  // back to 0 by a mode set, not logged
    void clear();
    // Every move is counted, the first RECORD_LIMIT positions kept.
    const std::vector<uint16_t>& window_positions_set() const { return window_log_.kept(); }
    uint64_t window_moves() const { return window_log_.count(); }

    // Counts the stores into linear offset `linear` made once the window has been moved
    // `after_window_moves` times (NO_OFFSET: no counting).
    void count_stores_at(uint32_t linear, uint32_t after_window_moves);
    uint32_t counted_stores() const { return counted_; }
    uint32_t counted_offset() const { return counter_offset_; }

    // The log of stores; `services_called` says what to stamp them with.
    void log_stores(bool on, const uint32_t* services_called);
    // The first RECORD_LIMIT stores since logging began; store_count() counts them all.
    const std::vector<Store>& stores() const { return log_.kept(); }
    uint64_t store_count() const { return log_.count(); }

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    void log_store(uint32_t linear, uint16_t offset, uint8_t value);

    std::vector<uint8_t> bytes_;
    uint32_t granule_bytes_;
    uint16_t window_position_ = 0;
    uint32_t window_base_ = 0;  // the position in bytes
    CappedList<uint16_t> window_log_;
    uint32_t counter_offset_ = NO_OFFSET;
    uint32_t counter_after_ = 0;
    uint32_t counted_ = 0;
    bool logging_ = false;
    const uint32_t* services_called_ = nullptr;
    CappedList<Store> log_;
};

}  // namespace pc
