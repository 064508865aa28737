// ANSI art as a closing screen: a file of code page 866 text with the escape codes of
// ANSI.SYS in it, as ANSI editors write them, rendered into the characters and
// attributes of the 80 x 25 text screen; and the same written back as such a file.
//
// What is read:
// - ESC [ ... m (SGR), as ANSI.SYS has it: 0 resets to light grey on black; 1 bright
//   foreground, 5 blink (or, with iCE colours, a bright background), 7 reverse; 30-37
//   the foreground, 40-47 the background;
// - the cursor: ESC [ n A, B, C, D (up, down, forward, back, n 1 by default; up and back
//   stop at the edge, forward at the last column), ESC [ r ; c H or f (from 1, 1 at the
//   top left), ESC [ s and u (save, restore); ESC [ 2 J clears the screen and puts the
//   cursor at the top left, ESC [ K clears to the end of the line, both to blanks of
//   light grey on black (as ansilove draws them: what the artist previewed); repeated
//   blanks are written as cursor moves forward, as the editors write them;
// - CR to the line's start, LF to the next line's start, TAB to the next multiple of
//   8; SUB (1Ah) ends the art; every other byte is a character of code page 866, drawn
//   at the cursor, which moves on, to the next line past the last column (as DOS's own
//   output does, so that a full line followed by CR LF leaves an empty line);
// - a SAUCE record at the end, if there is one (with its comments before it): its
//   width (at most 80; a narrower art wraps there) and its iCE colours flag.
// Any other escape sequence sets nothing a text screen shows and is left out, with one
// note that counts them. The art may cover at most the screen's 25 rows.
//
// Blink: without SAUCE's iCE colours flag, attribute bit 7 blinks the character, as
// on a DOS machine left as it starts; with the flag, the show turns blinking off (INT
// 10h AX = 1003h, BL = 0) and bit 7 brightens the background instead, as iCE colours
// mean: what the artist saw in the editor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/formats/diagnostic.h"

namespace brimshow {

constexpr int TEXT_SCREEN_COLUMNS = 80;
constexpr int TEXT_SCREEN_ROWS = 25;
constexpr uint8_t PLAIN_ATTRIBUTE = 0x07;  // light grey on black, as a mode set leaves the screen

struct ScreenCell {
    uint8_t character = ' ';
    uint8_t attribute = PLAIN_ATTRIBUTE;
    bool operator==(const ScreenCell&) const = default;
};

struct AnsiArt {
    std::vector<ScreenCell> cells;  // 80 a row, from the top left, `rows` rows
    int rows = 0;                   // down to the last row that holds a character
    bool ice_colours = false;       // attribute bit 7 brightens the background
    bool sauce = false;             // the file ends in a SAUCE record
    std::vector<Diagnostic> notes;  // escape sequences left out
};

// Whether a closing screen is ANSI art rather than plain text: named *.ans, in any
// case, or holding an escape character or a SAUCE record.
bool is_ansi_art(const std::string& name, const std::string& bytes);

// Renders the art. Fails, naming the file, when it is wider than 80 columns, taller
// than 25 rows, or empty.
Diagnostics read_ansi_art(const std::string& bytes, const std::string& name, AnsiArt& art);

// The colour closing piece's screen (show/pieces/colour_closing.S): the flags, the
// cursor on the row below the art (the last row when the art fills the screen), and
// the art's cells in runs.
std::vector<uint8_t> colour_screen_bytes(const AnsiArt& art);

// The cells of `rows` rows of 80 as ANSI art that read_ansi_art renders back to the
// same: each change of attribute as one SGR sequence, the blanks at a line's end left
// out, a SAUCE record of 80 columns, the rows and the iCE colours flag. A character
// that the art would read as a control (LF, CR, TAB, SUB, ESC) is written as a blank.
std::string write_ansi_art(const std::vector<ScreenCell>& cells, int rows, bool ice_colours);

}  // namespace brimshow
