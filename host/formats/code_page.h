// What both of the show's texts go through on their way from a UTF-8 file to the
// bytes the program carries: lines split into characters with their columns, code
// page 866 through glibc's iconv, and the places and names that messages give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <iconv.h>

#include "host/formats/diagnostic.h"

namespace brimshow {

// One character of a line: its code point, its bytes as written (to quote it back
// in a message) and its column in the line, counted in characters from 1.
struct Character {
    char32_t code_point = 0;
    std::string utf8;
    int column = 0;
};

// C0 and C1 control characters.
bool is_control(char32_t code_point);

// "'x' (U+0078)"; only the number for a control character, which would garble the
// message if we printed it, and the number and name for one that shows nothing
// ("U+200D (zero width joiner)"), which would read as an empty quote.
std::string describe(const Character& character);

// "1 character", "25 characters".
std::string count_of_characters(size_t count);

// "FILE:LINE" and "FILE:LINE:COLUMN", for a place named inside a message's words.
std::string place(const std::string& file, int line);
std::string place(const std::string& file, int line, int column);

// No text of a show has a line this long; a longer one is refused before it is kept
// character by character, which takes some forty bytes a character.
constexpr size_t MAX_LINE_CHARACTERS = 0xFFFF - 1;

// Splits one line into characters. Invalid UTF-8 is reported at the column where the
// broken sequence starts, with its first byte. When `whole_file` is given, the code
// and the words also say what the file most likely is and how to convert it: UTF-16
// (NUL bytes, or its byte-order mark), Windows-1251 (mostly bytes of C0h-FFh, where it
// keeps the Cyrillic letters), or else an 8-bit code page in general; a file whose
// first bytes tell a kind that is no text (a picture, a WAD, file_kinds.h) is refused
// as that kind, without a place.
Diagnostics decode_line(const std::string& line, const std::string& file, int line_number, std::vector<Character>& out,
                        std::string_view whole_file = {});

// Converts one character at a time, so that a character code page 866 lacks is
// reported with its own line and column rather than as a position in the file.
class Cp866Converter {
public:
    Cp866Converter();
    ~Cp866Converter();
    Cp866Converter(const Cp866Converter&) = delete;
    Cp866Converter& operator=(const Cp866Converter&) = delete;

    bool ready() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    // False when code page 866 has no such character. A non-zero result of iconv
    // counts irreversible substitutions, which we refuse as well.
    bool convert(const Character& character, uint8_t& byte);

private:
    iconv_t handle_;
};

// When a Cp866Converter is not ready: this system's iconv lacks code page 866.
Diagnostic iconv_missing();

}  // namespace brimshow
