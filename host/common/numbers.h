// Numbers as the command line gives them, read strictly with std::from_chars: the
// whole text is the number, or it is refused.
#pragma once

namespace brimshow {

// A whole decimal number from `min` to `max`: digits only, no sign, no blanks, no
// trailing characters. False for anything else.
bool parse_number(const char* text, long min, long max, long& value);

// 1 to `digits` hexadecimal digits and nothing else, at most `max`.
bool parse_hex(const char* text, int digits, unsigned long max, unsigned long& value);

// A number of seconds written as digits with an optional decimal fraction ("2",
// "0.5"), above 0 and at most `max`: no sign, exponent, infinity or NaN.
bool parse_seconds(const char* text, double max, double& value);

}  // namespace brimshow
