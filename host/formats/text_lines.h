// What every reader of our text files shares: lines, UTF-8 and how a character is
// named in a message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brimshow {

// Splits a file into lines. A CR before the LF is dropped, so files saved with DOS
// line ends read the same; a final LF does not start one more, empty, line; a UTF-8
// byte-order mark at the start is dropped, since some editors add one.
std::vector<std::string> split_lines(std::string_view text);

// `utf8` with its letters and combining marks composed (NFC), as its reader sees
// them: a text saved decomposed (a letter, then its accent), as some systems save it,
// finds the accented letters of a font or of a code page, and its columns count as
// its reader counts them. A text that is not UTF-8 is left as it is, for its decoder
// to say where.
std::string composed(const std::string& utf8);

// Reads one UTF-8 sequence at `pos` and moves `pos` past it. Overlong forms,
// surrogates and values beyond U+10FFFF are refused.
bool next_code_point(std::string_view text, size_t& pos, char32_t& code_point);

// A code point as UTF-8.
std::string utf8_of(char32_t code_point);
std::string utf8_of(const std::u32string& text);

// "U+0416".
std::string hex_code_point(char32_t code_point);

// `text` fit to quote in a message: each control byte (00h to 1Fh and 7Fh) written
// as "\x00", so that a NUL cannot cut the message short nor an escape sequence
// reach the terminal.
std::string printable(std::string_view text);

// `text` without the spaces, tabs and carriage returns at its ends, or at its end.
std::string trim(std::string_view text);
std::string trim_right(std::string_view text);

// Two upper-case hex digits: "A0".
std::string hex2(int value);

// A count with thousands marked, as our messages give figures: "59,096".
std::string with_commas(unsigned long long value);

}  // namespace brimshow
