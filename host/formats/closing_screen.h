// The closing screen: the text the program prints through DOS once the show is over,
// from an editable UTF-8 file to the code-page-866 bytes the program carries, as DOS
// prints them. Every character goes through glibc's iconv (code_page.h).
//
// Our own closing screen is a template (assets/closing_screen.txt) and the pieces
// that fill it (assets/maker.txt):
// - template: UTF-8 lines, "#" lines are comments. The first seven other lines are
//   the box rows, the eight after them the lines A to H below the box. "{key}"
//   stands for the piece of that name.
// - pieces: "key = value" lines, "#" comments; spaces around "=" and at the ends of
//   the value are dropped unless the value is written in double quotes. The keys
//   and the exact lengths, in characters: maker_name 25 (box row 2 from column 29),
//   fido_address 13 (box row 6 from column 35), phone_numbers 16 (line D from
//   column 27), contact_name 14 (line D from column 45). Columns count from 0.
// - Output, in code page 866: CR LF; the seven box rows of exactly 80 bytes back to
//   back, since the console's wrap at column 80 starts each next row; each line
//   below begun by CR LF, no CR LF after the last; then "$", the end mark of DOS
//   Display String, the only "$" in the text. Lines A to H are 63, 63, 61, 59, 0,
//   0, 61 and 28 characters long, so the text is 913 bytes before the "$".
//   The frame: ╔ ╗ (C9h BBh) around row 1, ╠ ╣ (CCh B9h) around row 3, ╚ ╝ (C8h
//   BCh) around row 7, ═ (CDh) between them, ║ (BAh) at both ends of rows 2, 4, 5
//   and 6. The title in row 2 is "-= ", the maker's name, " =-" in columns 26
//   to 56; rows 2, 4, 5 and 6 are blank outside columns 26-56, 26-56, 26-55 and
//   35-47.
//
// A show that brimshow make lays down takes its closing screen drawn as it stands
// (encode_screen_text).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/formats/diagnostic.h"

namespace brimshow {

// Fills the closing-screen template with the pieces, checks the layout the screen
// relies on and lays out the code-page-866 bytes with the "$" at the end. The names
// only label the diagnostics. On failure says which file, which line and what is off.
Diagnostics encode_closing_text(const std::string& template_utf8, const std::string& template_name,
                                const std::string& pieces_utf8, const std::string& pieces_name,
                                std::vector<uint8_t>& out);

// The closing screen from lines of code-page-866 bytes, for DOS Display String: a
// line is followed by CR LF unless it fills all 80 columns, since the console's wrap
// has then moved the cursor already; nothing follows the last line, so the cursor
// stays behind it; "$" ends the text.
std::vector<uint8_t> lay_out_screen(const std::vector<std::vector<uint8_t>>& lines);

struct ScreenTextOptions {
    // Refuse a character that code page 866 lacks even where a stand-in could show it.
    bool strict = false;
};

// A closing screen drawn as it stands in a UTF-8 file: at most 25 lines of at most
// 80 characters, every one in code page 866 (box drawing included), no "$" and no
// control characters, once its letters and accents are composed (NFC), so that a
// letter saved decomposed takes its one column. A final line break ends the last line
// rather than starting another. Laid out by lay_out_screen. Where code page 866 lacks
// a character, the scroll text's stand-in takes its place (stand_ins.h: "-" for the
// dashes, a straight quote for the typographic ones, "..." for "…", a space for any
// space, a base letter for one with a diacritic, while ё and й are code page 866's
// own) and a character that shows nothing is left out, each told once in `notes`
// with its count, unless `options.strict`; a variation selector is always left out.
// A line that its stand-ins carry past 80 columns is a problem at the character that
// goes past. Every problem of the file is listed, each with its line and column,
// under one closing_screen_problems.
Diagnostics encode_screen_text(const std::string& utf8, const std::string& file_name, std::vector<uint8_t>& out,
                               const ScreenTextOptions& options = {}, std::vector<Diagnostic>* notes = nullptr);

}  // namespace brimshow
