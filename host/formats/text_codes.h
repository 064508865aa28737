// The codes a person writes into a scroll text, between braces, to pause it, change
// its pace or its colour, or start it again:
//
//   {pause 2.5}           the text stands still for 2.5 seconds (0.1 to 600)
//   {pace 12}             from here on 12 characters a second (1 to 30); {pace}: the show's own again
//   {colour #FF8000}      the characters after it in that colour; {color ...} is the same
//   {colour #FF0000,#FFFF00}  ... in a gradient down the glyphs' rows, top to bottom (2 to 24 colours)
//   {colour}              the text's own colour again
//   {again}               the text starts again from the top, until Esc; the text's last code
//   {{                    a "{" of the text
//
// Braces because a greeting hardly ever holds one (the house font has none), they
// are on every keyboard, and "{name}" reads as a placeholder to anyone who has filled
// in a template; "{{" for a brace of the text, as format strings write it. A "}" alone
// is a character like any other. A code is not a character: it takes no room on the
// band and no glyph; it stands between the characters it is written between.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/formats/code_page.h"
#include "host/formats/diagnostic.h"
#include "host/formats/picture_fit.h"

namespace brimshow {

struct TextCode {
    enum class Kind : uint8_t { pause, pace, colour, again };
    Kind kind = Kind::pause;
    double seconds = 0;        // a pause's
    double pace = 0;           // characters a second; 0: the show's own
    std::vector<Rgb> colours;  // one colour, or a gradient's; empty: the text's own
    size_t before = 0;         // the character of the text it stands before (the text's length: after the last)
    int line = 0, column = 0;  // where it is written: its "{"
};

constexpr double SHORTEST_PAUSE = 0.1, LONGEST_PAUSE = 600;
constexpr size_t MOST_GRADIENT_COLOURS = 24;

// Reads the code whose "{" is line[at] (not followed by another "{"): the code, and
// in `end` the index after its "}". A code of no name we know is text_code_unknown, a
// name with arguments it cannot take text_code_malformed, a "{" with no "}" after it
// on its line brace_unclosed; each at the code's line and column.
Diagnostics read_text_code(const std::vector<Character>& line, size_t at, const std::string& file, int line_number,
                           TextCode& code, size_t& end);

// Whether a text holds a code: a "{" that is not "{{".
bool has_text_codes(const std::string& utf8);

// A gradient as a person writes one: 2 to 24 colours #RRGGBB, parted by commas; false
// when it is not one.
bool parse_gradient(const std::string& text, std::vector<Rgb>& colours);

// The 24 rows of a gradient through `colours`, spread evenly from the first row to the
// last (one colour: every row that colour).
std::vector<Rgb> gradient_rows(const std::vector<Rgb>& colours);

// How a code is written, for messages: "{pause 2.5}", "{colour #FF8000}".
std::string code_text(const TextCode& code);

}  // namespace brimshow
