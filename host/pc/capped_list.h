// A record that a program can make grow for as long as it runs: every entry is
// counted, and the first `limit` are kept. A loop that polls the keyboard or calls the
// BIOS a billion times then costs a counter, not gigabytes; the reports say how many
// entries there were and that only the first ones are listed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc {

// What each record of the machine keeps at most: far more than any show makes (the
// longest show the segment can hold has about 1.5 million frames, and polls, window
// moves and services come a few per glyph at most), and little enough that all the
// records together stay within some hundred megabytes.
constexpr size_t RECORD_LIMIT = size_t{1} << 21;

template <class T>
class CappedList {
public:
    explicit CappedList(size_t limit = RECORD_LIMIT) : limit_(limit) {}

    void push_back(const T& value) {
        ++count_;
        if (kept_.size() < limit_) kept_.push_back(value);
    }
    template <class... Arguments>
    void emplace_back(Arguments&&... arguments) {
        ++count_;
        if (kept_.size() < limit_) kept_.emplace_back(static_cast<Arguments&&>(arguments)...);
    }
    void clear() {
        kept_.clear();
        count_ = 0;
    }

    // Every entry there was, kept or not.
    uint64_t count() const { return count_; }
    // Whether entries were left out.
    bool truncated() const { return count_ > kept_.size(); }
    size_t limit() const { return limit_; }
    // The first entries, in order.
    const std::vector<T>& kept() const { return kept_; }

private:
    size_t limit_;
    uint64_t count_ = 0;
    std::vector<T> kept_;
};

}  // namespace pc
