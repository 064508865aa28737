// Turning the show's two texts from editable UTF-8 files into the bytes the program
// embeds. Every character goes through glibc's iconv from UTF-8 to code page 866
// first; what happens next depends on the text.
//
// Scroll text (assets/scroll_text.txt), read line by line:
// - a line that begins with "#" is a comment, an empty line is skipped;
// - "@blank N" puts N blanks into the text (N from 1 to 65534);
// - every other line is text. Text lines that follow one another belong to one
//   section and are joined by one blank per line break; spaces inside a line are
//   kept as written, and a space at the end of a line is refused, since nobody
//   sees it there.
// - Output, in scroller code: digits, Latin A to Z and Cyrillic А to Я keep their
//   code-page-866 codes (30h-39h, 41h-5Ah, 80h-9Fh); Ё F0h becomes A0h; space 5Fh,
//   "!" 5Bh, "." 5Ch, "," 5Dh, "-" 3Dh; the text ends with "$" (24h), the only
//   byte below 30h. Any other character stops the encoder with its line and column.
//
// Closing screen (a template such as assets/closing_screen.txt, and the pieces
// that fill it, such as assets/maker.txt):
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
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brimshow {

// Encodes a scroll text file's contents into scroller code with its "$" at the end.
// `file_name` only labels messages. On failure returns false and says in `error`
// where and what is wrong, as "FILE:LINE:COLUMN: ..." with the column counted in
// characters from 1.
bool encode_scroll_text(const std::string& utf8, const std::string& file_name, std::vector<uint8_t>& out,
                        std::string& error);

// Fills the closing-screen template with the pieces, checks the layout the screen
// relies on and lays out the code-page-866 bytes with the "$" at the end. The names
// only label messages. On failure returns false and says in `error` which file,
// which line and what is off.
bool encode_closing_text(const std::string& template_utf8, const std::string& template_name,
                         const std::string& pieces_utf8, const std::string& pieces_name, std::vector<uint8_t>& out,
                         std::string& error);

// The closing screen from lines of code-page-866 bytes, for DOS Display String: a
// line is followed by CR LF unless it fills all 80 columns, since the console's wrap
// has then moved the cursor already; nothing follows the last line, so the cursor
// stays behind it; "$" ends the text.
std::vector<uint8_t> lay_out_screen(const std::vector<std::vector<uint8_t>>& lines);

// A closing screen drawn as it stands in a UTF-8 file: at most 25 lines of at most
// 80 characters, every one in code page 866 (box drawing included), no "$" and no
// control characters. A final line break ends the last line rather than starting
// another. Laid out by lay_out_screen.
bool encode_screen_text(const std::string& utf8, const std::string& file_name, std::vector<uint8_t>& out,
                        std::string& error);

// A scroll text as anyone writes it: UTF-8, each line break read as a space. Every
// character must be one that `font` (a compiled glyph table) shows: the space, or a
// character whose scroller code has ink; a small letter becomes its capital where the
// font has only the capital. Characters whose code would end the text, "$" among
// them, and characters the font lacks are all listed, with line and column, in one
// message. With `padding`, blanks are added until at least 28 stand at each end, so
// that the band is empty when the show starts and when it ends.
bool encode_plain_scroll_text(const std::string& utf8, const std::string& file_name, const std::vector<uint8_t>& font,
                              bool padding, std::vector<uint8_t>& out, std::string& error);

}  // namespace brimshow
