#include "host/common/numbers.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <system_error>

namespace brimshow {

namespace {

bool all_digits(const char* begin, const char* end) {
    if (begin == end) return false;
    for (const char* c = begin; c != end; ++c) {
        if (*c < '0' || *c > '9') return false;
    }
    return true;
}

}  // namespace

bool parse_number(const char* text, long min, long max, long& value) {
    if (text == nullptr) return false;
    const char* end = text + std::strlen(text);
    // from_chars takes a sign for a signed type; we take digits only.
    if (!all_digits(text, end)) return false;
    long parsed = 0;
    const auto [stop, problem] = std::from_chars(text, end, parsed, 10);
    if (problem != std::errc() || stop != end || parsed < min || parsed > max) return false;
    value = parsed;
    return true;
}

bool parse_hex(const char* text, int digits, unsigned long max, unsigned long& value) {
    if (text == nullptr) return false;
    const size_t length = std::strlen(text);
    if (length == 0 || length > static_cast<size_t>(digits)) return false;
    unsigned long parsed = 0;
    const auto [stop, problem] = std::from_chars(text, text + length, parsed, 16);
    if (problem != std::errc() || stop != text + length || parsed > max) return false;
    value = parsed;
    return true;
}

bool parse_seconds(const char* text, double max, double& value) {
    if (text == nullptr) return false;
    const char* end = text + std::strlen(text);
    // The shape first: from_chars would also take "inf", "nan", a sign and, in some
    // formats, an exponent.
    const char* point = std::find(text, end, '.');
    if (!all_digits(text, point) || (point != end && !all_digits(point + 1, end))) return false;
    if (end - text - (point != end) > 15) return false;  // more digits than a double keeps
    double parsed = 0;
    const auto [stop, problem] = std::from_chars(text, end, parsed, std::chars_format::fixed);
    if (problem != std::errc() || stop != end || !(parsed > 0) || parsed > max) return false;
    value = parsed;
    return true;
}

}  // namespace brimshow
