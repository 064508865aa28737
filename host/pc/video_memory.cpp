#include "host/pc/video_memory.h"

#include <algorithm>

namespace pc {

namespace {

// Video memory starts out holding something, never zeros, so that a test notices a
// byte the program relies on without having written it.
uint8_t garbage(uint32_t i) { return static_cast<uint8_t>((i * 2654435761u) >> 13); }

}  // namespace

VideoMemory::VideoMemory(uint32_t bytes, uint16_t granularity_kb)
    : bytes_(bytes), granule_bytes_(granularity_kb == 0 ? WINDOW_SIZE : granularity_kb * 1024u) {
    for (uint32_t i = 0; i < bytes_.size(); ++i) bytes_[i] = garbage(i);
}

bool VideoMemory::move_window(uint16_t position) {
    // In 64 bits: a position times a large granule must not wrap round to a small one.
    const uint64_t base = static_cast<uint64_t>(position) * granule_bytes_;
    if (base >= bytes_.size()) return false;
    window_position_ = position;
    window_base_ = static_cast<uint32_t>(base);
    window_log_.push_back(position);
    return true;
}

void VideoMemory::reset_window() {
    window_position_ = 0;
    window_base_ = 0;
}

void VideoMemory::clear() { std::fill(bytes_.begin(), bytes_.end(), 0); }

void VideoMemory::count_stores_at(uint32_t linear, uint32_t after_window_moves) {
    counter_offset_ = linear;
    counter_after_ = after_window_moves;
}

void VideoMemory::log_stores(bool on, const uint32_t* services_called) {
    logging_ = on;
    services_called_ = services_called;
}

void VideoMemory::log_store(uint32_t linear, uint16_t offset, uint8_t value) {
    log_.push_back(Store{linear, offset, value, services_called_ ? *services_called_ : 0});
}

}  // namespace pc
