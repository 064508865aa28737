/*
 * Turns editable UTF-8 text into bytes for a scroller or for DOS Display String. Each public
 * encoder opens its own Cp866Converter, splits the text into lines, decodes a line into Characters
 * and converts these one by one, so that a fault can be tied to its place. The two scroll encoders
 * then map the code page 866 byte to a scroller code, while the two screen encoders keep the byte
 * and hand their finished lines to lay_out_screen. The closing-text encoder also reads the pieces
 * first, fills them into the template and checks the result against fixed layout tables. Failure
 * returns false with a message in `error`; `out` is assigned as the last step, so a failed call
 * leaves it as it was.
 */
#include "host/formats/text_encoder.h"

#include "show/contract.h"
#include "host/formats/text_lines.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string_view>

namespace brimshow {

namespace {

// ---------------------------------------------------------------------------
// Characters as written

// One character of a line: its code point, its bytes as written (to quote it back
// in a message) and its column in the line, counted in characters from 1.
struct Character {
    char32_t code_point = 0;
    // Also the input that Cp866Converter::convert hands to iconv, so it has to stay in step with
    // code_point; whoever changes one must change the other.
    std::string utf8;
    int column = 0;
};

// Covers 00h to 1Fh, 7Fh and 80h to 9Fh as Unicode code points. It must be asked before
// conversion: as code page 866 bytes, 80h to 9Fh are the Cyrillic capitals.
bool is_control(char32_t code_point) {
    return code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0);
}

// "'x' (U+0078)", or only the number for a control character, which would garble
// the message if we printed it.
std::string describe(const Character& character) {
    if (is_control(character.code_point)) return hex_code_point(character.code_point);
    return "'" + character.utf8 + "' (" + hex_code_point(character.code_point) + ")";
}

// "1 character", "25 characters".
std::string count_of_characters(size_t count) {
    return std::to_string(count) + (count == 1 ? " character" : " characters");
}

std::string place(const std::string& file, int line) {
    return file + ":" + std::to_string(line);
}

std::string place(const std::string& file, int line, int column) {
    return place(file, line) + ":" + std::to_string(column);
}

// No text of a show has a line this long; a longer one is refused before it is kept
// character by character, which takes some forty bytes a character.
constexpr size_t MAX_LINE_CHARACTERS = 0xFFFF - 1;

// Splits one line into characters; invalid UTF-8 is reported at the column where
// the broken sequence starts.
bool decode_line(const std::string& line, const std::string& file, int line_number, std::vector<Character>& out,
                 std::string& error) {
    // On failure `out` keeps the characters decoded so far, so callers have to look at the result
    // before using it. An empty line gives an empty `out` and true.
    out.clear();
    size_t pos = 0;
    while (pos < line.size()) {
        Character character;
        character.column = static_cast<int>(out.size()) + 1;
        // Tested while bytes are still left, before the next character is decoded: a line of
        // exactly 65,534 characters passes, and a longer one is reported at column 65,535, the
        // first that is too many.
        if (out.size() == MAX_LINE_CHARACTERS) {
            error = place(file, line_number, character.column) + ": the line is longer than " +
                    std::to_string(MAX_LINE_CHARACTERS) + " characters, more than a show can hold";
            return false;
        }
        // next_code_point moves `pos` on, so the start is kept to cut out the character's bytes,
        // or to quote the byte at which a broken sequence begins.
        const size_t start = pos;
        if (!next_code_point(line, pos, character.code_point)) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "0x%02X", static_cast<unsigned char>(line[start]));
            error = place(file, line_number, character.column) + ": invalid UTF-8 (byte " + buffer + ")";
            return false;
        }
        character.utf8 = line.substr(start, pos - start);
        out.push_back(std::move(character));
    }
    return true;
}

// ---------------------------------------------------------------------------
// Code page 866 through iconv

// Converts one character at a time, so that a character code page 866 lacks is
// reported with its own line and column rather than as a position in the file.
class Cp866Converter {
public:
    // iconv_open takes the target encoding first and the source second. The handle belongs to this
    // object and is closed in the destructor if it was opened.
    Cp866Converter() : handle_(iconv_open("CP866", "UTF-8")) {}
    ~Cp866Converter() {
        if (ready()) iconv_close(handle_);
    }
    // A copy would hold the same handle, and both destructors would close it.
    Cp866Converter(const Cp866Converter&) = delete;
    Cp866Converter& operator=(const Cp866Converter&) = delete;

    // iconv_open signals failure with the value -1 cast to iconv_t, not with a null pointer. The
    // encoders ask this before their first convert, which does not check the handle itself.
    bool ready() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    // False when code page 866 has no such character. A non-zero result of iconv
    // counts irreversible substitutions, which we refuse as well.
    bool convert(const Character& character, uint8_t& byte) {
        // iconv wants a non-const input pointer, though it only moves the pointer along and does
        // not write to the text.
        char* in = const_cast<char*>(character.utf8.data());
        size_t in_left = character.utf8.size();
        char buffer[8];
        char* out = buffer;
        size_t out_left = sizeof buffer;
        // Three things must hold for a match: no error and no substitution (a result of 0), the
        // input used up, and exactly one byte written. `byte` is not touched when one of them
        // fails.
        if (iconv(handle_, &in, &in_left, &out, &out_left) != 0 || in_left != 0 || out - buffer != 1) {
            // A call without buffers puts the descriptor back into its initial state, so a refused
            // character cannot affect the conversion of the next one.
            iconv(handle_, nullptr, nullptr, nullptr, nullptr);
            return false;
        }
        byte = static_cast<uint8_t>(buffer[0]);
        return true;
    }

private:
    iconv_t handle_;
};

const char* const NO_ICONV = "iconv cannot convert from UTF-8 to CP866 on this system";

// ---------------------------------------------------------------------------
// Scroll text

constexpr uint8_t SCROLL_BLANK = CODE_SPACE;
constexpr uint8_t SCROLL_TEXT_END = TEXT_END;
// The scroll loop keeps its text position in 16 bits.
constexpr size_t MAX_SCROLL_CODES = 0xFFFF - 1;

// Our own font draws the digits, the Latin and Cyrillic capitals, Ё and the space and
// four signs that scroller code moves up from below 30h.
bool scroller_code(uint8_t cp866, uint8_t& code) {
    const bool drawn = (cp866 >= '0' && cp866 <= '9') || (cp866 >= 'A' && cp866 <= 'Z') ||
                       (cp866 >= 0x80 && cp866 <= 0x9F) || cp866 == 0xF0 || cp866 == ' ' || cp866 == '!' ||
                       cp866 == '.' || cp866 == ',' || cp866 == '-';
    // `code` is written even when the answer is false, so the result has to be checked first. A
    // byte passes if it is in the drawn set and also has a scroller code, 0 standing for none.
    code = scroller_code_of_cp866(cp866);
    return drawn && code != 0;
}

// Reads the count of "@blank N"; anything but one decimal count is refused.
bool parse_blank_directive(const std::string& line, size_t& count) {
    size_t pos = line.find_first_not_of(' ', 6);
    // Position 6 is the place right after "@blank", so finding a non-space there means that the
    // separating space is absent, as in "@blank5" or "@blanks 5". In "@blank  12" the count starts
    // at position 8.
    if (line.compare(0, 6, "@blank") != 0 || pos == 6 || pos == std::string::npos) return false;
    count = 0;
    size_t digits = 0;
    for (; pos < line.size() && line[pos] >= '0' && line[pos] <= '9'; ++pos, ++digits) {
        count = count * 10 + static_cast<size_t>(line[pos] - '0');
        // Checked after each digit, so a long row of digits stops early and cannot overflow: 70000
        // runs through 7, 70, 700 and 7000 and is refused at 70000.
        if (count > MAX_SCROLL_CODES) return false;
    }
    // After the digits only spaces may follow, which refuses "3x" and "3 4". A count of 0 gets
    // past this line and is refused by the next.
    if (line.find_first_not_of(' ', pos) != std::string::npos) return false;
    return digits > 0 && count > 0;
}

// ---------------------------------------------------------------------------
// Closing screen

constexpr int BOX_ROWS = 7;
constexpr int BOX_WIDTH = 80;
// E and F are 0 long, so the template must have two empty lines there. The lengths are measured
// after the pieces have been filled in.
constexpr std::array<int, 8> BELOW_BOX_LENGTHS = {63, 63, 61, 59, 0, 0, 61, 28};  // lines A to H
constexpr int SCREEN_LINES = BOX_ROWS + static_cast<int>(BELOW_BOX_LENGTHS.size());

constexpr uint8_t SPACE = 0x20;
constexpr uint8_t DOS_STRING_END = TEXT_END;  // "$"
// Equal to BOX_WIDTH, and the box depends on that: a row that fills the screen's width gets no CR
// LF from lay_out_screen, since the wrap has already started the next row.
constexpr size_t SCREEN_COLUMNS = 80;
constexpr size_t SCREEN_ROWS = 25;

// A piece of ours, where it stands once filled in (the screen line counted from 0
// over the box rows and then lines A to H, and the column from 0) and how long it
// must be for the box and the lines to keep their layout.
struct PieceRule {
    const char* key;
    int length;
    int screen_line;
    int column;
};

constexpr std::array<PieceRule, 4> PIECE_RULES = {{
    {"maker_name", 25, 1, 29},
    {"fido_address", 13, 5, 35},
    {"phone_numbers", 16, 10, 27},
    {"contact_name", 14, 10, 45},
}};

struct FrameChar {
    // The byte decides whether a column is right; `shown` only serves the message when it is not.
    // It is a borrowed pointer, so the text behind it must outlive the FrameChar.
    uint8_t byte;       // in code page 866
    const char* shown;  // as written in the template
};

constexpr FrameChar BLANK = {SPACE, " "};
constexpr FrameChar DOUBLE_BAR = {0xCD, "═"};
constexpr FrameChar SIDE = {0xBA, "║"};

// A box row: its end characters in columns 0 and 79, and what fills columns 1 to
// 78 outside the span of its text (text_first > text_last for a row without text).
struct BoxRowRule {
    FrameChar left;
    FrameChar right;
    FrameChar fill;
    int text_first;
    int text_last;
};

constexpr std::array<BoxRowRule, BOX_ROWS> BOX_RULES = {{
    {{0xC9, "╔"}, {0xBB, "╗"}, DOUBLE_BAR, 1, 0},
    {SIDE, SIDE, BLANK, 26, 56},
    {{0xCC, "╠"}, {0xB9, "╣"}, DOUBLE_BAR, 1, 0},
    {SIDE, SIDE, BLANK, 26, 56},
    {SIDE, SIDE, BLANK, 26, 55},
    {SIDE, SIDE, BLANK, 35, 47},
    {{0xC8, "╚"}, {0xBC, "╝"}, DOUBLE_BAR, 1, 0},
}};

// The title's brackets around the maker's name in box row 2.
constexpr int TITLE_ROW = 1;
constexpr int TITLE_OPEN_COLUMN = 26;
constexpr int TITLE_CLOSE_COLUMN = 54;
constexpr std::string_view TITLE_OPEN = "-= ";
constexpr std::string_view TITLE_CLOSE = " =-";

std::string screen_line_name(int screen_line) {
    if (screen_line < BOX_ROWS) return "box row " + std::to_string(screen_line + 1);
    return std::string("line ") + static_cast<char>('A' + screen_line - BOX_ROWS);
}

// Compares the text of the keys and returns a pointer into the constant table, which stays valid,
// or null for an unknown key.
const PieceRule* find_piece_rule(std::string_view key) {
    for (const PieceRule& rule : PIECE_RULES) {
        if (key == rule.key) return &rule;
    }
    return nullptr;
}

std::string known_piece_keys() {
    std::string keys;
    for (const PieceRule& rule : PIECE_RULES) keys += (keys.empty() ? "" : ", ") + std::string(rule.key);
    return keys;
}

// A character in code page 866 that the closing text can hold: not "$", which
// would end the DOS string early, and no control character, since every character
// has to take exactly one column of the layout.
bool closing_byte(Cp866Converter& cp866, const Character& character, const std::string& where, uint8_t& byte,
                  std::string& error) {
    // Has to come before the conversion: code page 866 takes the ASCII control characters over
    // unchanged, so iconv would accept a tab and the layout would count it as one column.
    if (is_control(character.code_point)) {
        error = where + ": control character " + describe(character) + "; every character must take one column";
        return false;
    }
    if (!cp866.convert(character, byte)) {
        error = where + ": character " + describe(character) + " is not in code page 866";
        return false;
    }
    if (byte == DOS_STRING_END) {
        error = where + ": \"$\" would end the DOS string there; the text may hold no \"$\"";
        return false;
    }
    return true;
}

struct Piece {
    int line_number = 0;
    // `bytes` and `shown` grow together, one entry a character, so the same index in both means
    // the same column of the piece.
    std::vector<uint8_t> bytes;
    std::vector<std::string> shown;  // the characters as written, one a column
};

std::string trim_spaces(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool read_pieces(Cp866Converter& cp866, const std::string& text, const std::string& file,
                 std::map<std::string, Piece>& pieces, std::string& error) {
    const std::vector<std::string> lines = split_lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        const int line_number = static_cast<int>(i) + 1;
        const std::string line = trim_spaces(lines[i]);
        // The line is trimmed before this test, so an indented "#" also begins a comment here. In
        // the template a "#" counts only as the very first character.
        if (line.empty() || line[0] == '#') continue;
        // The first "=" separates key and value; later ones belong to the value.
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            error = place(file, line_number) + ": expected \"key = value\"";
            return false;
        }
        const std::string key = trim_spaces(line.substr(0, equals));
        std::string value = trim_spaces(line.substr(equals + 1));
        const PieceRule* rule = find_piece_rule(key);
        if (rule == nullptr) {
            error = place(file, line_number) + ": unknown piece \"" + printable(key) + "\" (known: " + known_piece_keys() + ")";
            return false;
        }
        // map::emplace keeps the entry it already has, so without this test a second value would
        // be dropped silently.
        if (pieces.count(key) != 0) {
            error = place(file, line_number) + ": " + key + " is given twice, first on line " +
                    std::to_string(pieces[key].line_number);
            return false;
        }
        // The value was trimmed before, so spaces inside the quotes survive: `" ab "` gives four
        // characters. One pair of quotes is taken off, and the size test keeps a lone quote from
        // counting as both the opening and the closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);

        std::vector<Character> characters;
        if (!decode_line(value, file, line_number, characters, error)) return false;
        Piece piece;
        piece.line_number = line_number;
        for (const Character& character : characters) {
            uint8_t byte = 0;
            if (!closing_byte(cp866, character, place(file, line_number) + ": " + key, byte, error)) return false;
            piece.bytes.push_back(byte);
            piece.shown.push_back(character.utf8);
        }
        // closing_byte yields one byte per character, so the number of bytes is the length in
        // characters. Spaces kept by quotes count too.
        if (static_cast<int>(piece.bytes.size()) != rule->length) {
            error = place(file, line_number) + ": " + key + " is " + count_of_characters(piece.bytes.size()) +
                    " long, it must be exactly " + std::to_string(rule->length);
            return false;
        }
        pieces.emplace(key, std::move(piece));
    }
    // Past this loop the map holds each key of PIECE_RULES at its exact length, which the
    // placement and layout checks in encode_closing_text build on.
    for (const PieceRule& rule : PIECE_RULES) {
        if (pieces.count(rule.key) == 0) {
            error = file + ": piece " + rule.key + " is missing (" + count_of_characters(rule.length) + ")";
            return false;
        }
    }
    return true;
}

// One line of the screen with the pieces filled in.
struct ScreenLine {
    int line_number = 0;  // in the template
    // As in Piece, `bytes` and `shown` run in parallel, and here the index is the screen column
    // from 0. check_box_row uses it to quote the character found in a wrong column.
    std::vector<uint8_t> bytes;
    std::vector<std::string> shown;
};

// Where fill_line actually put a piece, counted like PieceRule: screen line and column from 0.
// encode_closing_text compares the two afterwards.
struct PiecePlace {
    int screen_line = -1;
    int column = 0;
    int line_number = 0;
};

bool fill_line(Cp866Converter& cp866, const std::string& line, const std::string& file, int line_number,
               int screen_line, const std::map<std::string, Piece>& pieces, std::map<std::string, PiecePlace>& placed,
               ScreenLine& out, std::string& error) {
    // `out` is appended to and its size serves as the current column, so it must come in empty.
    // `placed` is shared by all the calls for one template; that is how a piece used again on a
    // later line is noticed.
    std::vector<Character> characters;
    if (!decode_line(line, file, line_number, characters, error)) return false;
    out.line_number = line_number;
    for (size_t i = 0; i < characters.size(); ++i) {
        const Character& character = characters[i];
        // "{" always opens a piece name; there is no way to write it as itself. A "}" without an
        // opening brace is taken as ordinary text.
        if (character.code_point == '{') {
            std::string key;
            size_t close = i + 1;
            while (close < characters.size() && characters[close].code_point != '}') key += characters[close++].utf8;
            if (close == characters.size()) {
                error = place(file, line_number, character.column) + ": \"{\" without its \"}\"";
                return false;
            }
            const auto piece = pieces.find(key);
            if (piece == pieces.end()) {
                error = place(file, line_number, character.column) + ": unknown piece {" + printable(key) +
                        "} (known: " + known_piece_keys() + ")";
                return false;
            }
            if (placed.count(key) != 0) {
                error = place(file, line_number, character.column) + ": {" + key + "} stands twice, first on line " +
                        std::to_string(placed[key].line_number);
                return false;
            }
            // The column is taken from the output, not from the template, because a placeholder
            // and its piece differ in length. "{phone_numbers}" is 15 characters and stands for
            // 16, so text after it moves one column right: a {contact_name} written at column 44
            // of line D lands in 45.
            placed[key] = {screen_line, static_cast<int>(out.bytes.size()), line_number};
            out.bytes.insert(out.bytes.end(), piece->second.bytes.begin(), piece->second.bytes.end());
            out.shown.insert(out.shown.end(), piece->second.shown.begin(), piece->second.shown.end());
            // Leaves `i` on the "}", and the loop's own step moves past it.
            i = close;
            continue;
        }
        uint8_t byte = 0;
        if (!closing_byte(cp866, character, place(file, line_number, character.column), byte, error)) return false;
        out.bytes.push_back(byte);
        out.shown.push_back(character.utf8);
    }
    return true;
}

bool check_box_row(const ScreenLine& row, int index, const std::string& file, std::string& error) {
    const std::string where = place(file, row.line_number) + ": " + screen_line_name(index);
    // The width has to be settled first, since the checks below read fixed columns up to 79.
    if (static_cast<int>(row.bytes.size()) != BOX_WIDTH) {
        error = where + " is " + count_of_characters(row.bytes.size()) +
                " long with the pieces filled in, it must be exactly " + std::to_string(BOX_WIDTH);
        return false;
    }
    const BoxRowRule& rule = BOX_RULES[index];
    const auto expect = [&](int column, FrameChar wanted) {
        if (row.bytes[column] == wanted.byte) return true;
        error = where + ", column " + std::to_string(column) + " (from 0): expected '" + wanted.shown + "', found '" +
                row.shown[column] + "'";
        return false;
    };
    if (!expect(0, rule.left) || !expect(BOX_WIDTH - 1, rule.right)) return false;
    for (int column = 1; column < BOX_WIDTH - 1; ++column) {
        // What stands inside the text span is free, except for the title's brackets tested at the
        // end. In the rows without text the span 1 to 0 is empty, so every inner column must hold
        // the fill character.
        if (column >= rule.text_first && column <= rule.text_last) continue;
        if (!expect(column, rule.fill)) return false;
    }
    const auto expect_text = [&](int first, std::string_view text) {
        for (size_t i = 0; i < text.size(); ++i) {
            // Holds the character as a string for the message. FrameChar borrows its pointer, and
            // this local lives until `expect` has returned. The title's signs are ASCII, which
            // code page 866 keeps, so the cast alone gives the byte.
            const std::string shown(1, text[i]);
            if (!expect(first + static_cast<int>(i), {static_cast<uint8_t>(text[i]), shown.c_str()})) return false;
        }
        return true;
    };
    if (index != TITLE_ROW) return true;
    return expect_text(TITLE_OPEN_COLUMN, TITLE_OPEN) && expect_text(TITLE_CLOSE_COLUMN, TITLE_CLOSE);
}

}  // namespace

bool encode_scroll_text(const std::string& utf8, const std::string& file_name, std::vector<uint8_t>& out,
                        std::string& error) {
    Cp866Converter cp866;
    if (!cp866.ready()) {
        error = NO_ICONV;
        return false;
    }
    std::vector<uint8_t> codes;
    const auto too_long = [&](const std::string& where) {
        error = where + ": the text grows longer here than the " + std::to_string(MAX_SCROLL_CODES) +
                " codes a 16-bit text position can reach";
        return false;
    };
    bool joining = false;  // the last line read was text, so the next one is joined with a blank
    const std::vector<std::string> lines = split_lines(utf8);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const int line_number = static_cast<int>(i) + 1;
        // `joining` is left as it is, so text lines with a comment or an empty line between them
        // are still joined by one blank: "AB", "# note", "CD" becomes 41h 42h 5Fh 43h 44h.
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '@') {
            size_t count = 0;
            if (!parse_blank_directive(line, count)) {
                error = place(file_name, line_number) + ": expected \"@blank N\" with N a count of blanks from 1 to " +
                        std::to_string(MAX_SCROLL_CODES);
                return false;
            }
            // Checked before the blanks go in, so that many large counts cost nothing.
            if (codes.size() + count > MAX_SCROLL_CODES) return too_long(place(file_name, line_number));
            codes.insert(codes.end(), count, SCROLL_BLANK);
            // No joining blank is added after a directive, and none was added before it, so "AB",
            // "@blank 3", "CD" has exactly three blanks between B and C.
            joining = false;
            continue;
        }
        std::vector<Character> characters;
        if (!decode_line(line, file_name, line_number, characters, error)) return false;
        // The joining blank takes up a position of its own. The message has no column here,
        // because the blank stands for the line break and not for a character of the line.
        if (joining && codes.size() == MAX_SCROLL_CODES) return too_long(place(file_name, line_number));
        if (joining) codes.push_back(SCROLL_BLANK);
        for (const Character& character : characters) {
            uint8_t byte = 0;
            uint8_t code = 0;
            if (!cp866.convert(character, byte) || !scroller_code(byte, code)) {
                error = place(file_name, line_number, character.column) + ": character " + describe(character) +
                        " cannot be shown by the scroller";
                return false;
            }
            if (codes.size() == MAX_SCROLL_CODES) return too_long(place(file_name, line_number, character.column));
            codes.push_back(code);
        }
        if (line.back() == ' ') {
            // Walks back over the trailing spaces to report the first of them: "AB" with two
            // spaces after it stops at 2 and names column 3. A line of nothing but spaces gives
            // column 1.
            size_t first_trailing = characters.size();
            while (first_trailing > 0 && characters[first_trailing - 1].code_point == ' ') --first_trailing;
            error = place(file_name, line_number, static_cast<int>(first_trailing) + 1) +
                    ": space at the end of a line; write blanks inside a line or with \"@blank N\"";
            return false;
        }
        joining = true;
    }
    // Reached when every line was empty or a comment. A single "@blank" line is enough to get past
    // it.
    if (codes.empty()) {
        error = file_name + ": no text to scroll";
        return false;
    }
    // The end mark is not counted in MAX_SCROLL_CODES, so the result is at most 65,535 bytes long.
    codes.push_back(SCROLL_TEXT_END);
    out = std::move(codes);
    return true;
}

bool encode_closing_text(const std::string& template_utf8, const std::string& template_name,
                         const std::string& pieces_utf8, const std::string& pieces_name, std::vector<uint8_t>& out,
                         std::string& error) {
    Cp866Converter cp866;
    if (!cp866.ready()) {
        error = NO_ICONV;
        return false;
    }
    std::map<std::string, Piece> pieces;
    // The pieces are read before the template because fill_line puts them in as it goes and
    // measures columns in the filled line.
    if (!read_pieces(cp866, pieces_utf8, pieces_name, pieces, error)) return false;

    std::vector<ScreenLine> screen;
    std::map<std::string, PiecePlace> placed;
    const std::vector<std::string> lines = split_lines(template_utf8);
    for (size_t i = 0; i < lines.size(); ++i) {
        const int line_number = static_cast<int>(i) + 1;
        // An empty line is not skipped here: it counts as a screen line, as E and F must. A stray
        // one shifts every line after it.
        if (!lines[i].empty() && lines[i][0] == '#') continue;
        // Tested before the line is filled, so the first surplus line is named and `screen` never
        // grows past 15 entries.
        if (static_cast<int>(screen.size()) == SCREEN_LINES) {
            error = place(template_name, line_number) + ": one line too many; the box has " + std::to_string(BOX_ROWS) +
                    " rows and " + std::to_string(BELOW_BOX_LENGTHS.size()) + " lines (A to H) follow it";
            return false;
        }
        ScreenLine filled;
        // The number of lines stored so far is the index of the line being filled, the same count
        // from 0 that PieceRule uses.
        if (!fill_line(cp866, lines[i], template_name, line_number, static_cast<int>(screen.size()), pieces, placed,
                       filled, error)) {
            return false;
        }
        screen.push_back(std::move(filled));
    }
    if (static_cast<int>(screen.size()) != SCREEN_LINES) {
        error = template_name + ": " + std::to_string(screen.size()) + " lines besides comments, expected " +
                std::to_string(SCREEN_LINES) + ": the box's " + std::to_string(BOX_ROWS) + " rows and lines A to H";
        return false;
    }

    // Goes through the rules rather than `placed`, so a piece the template never names is found as
    // well. Doing this before the box check means that a piece in the wrong place is reported by
    // its name and not as a wrong frame character.
    for (const PieceRule& rule : PIECE_RULES) {
        const std::string wanted = screen_line_name(rule.screen_line) + " from column " + std::to_string(rule.column);
        const auto found = placed.find(rule.key);
        if (found == placed.end()) {
            error =
                template_name + ": {" + rule.key + "} does not appear; it belongs in " + wanted + " (columns from 0)";
            return false;
        }
        const PiecePlace& at = found->second;
        if (at.screen_line != rule.screen_line || at.column != rule.column) {
            error = place(template_name, at.line_number) + ": {" + rule.key + "} lands in " +
                    screen_line_name(at.screen_line) + " from column " + std::to_string(at.column) +
                    "; it belongs in " + wanted + " (columns from 0)";
            return false;
        }
    }

    // Depends on the count of lines checked above: `screen` is indexed by fixed positions here and
    // in the loop after it.
    for (int index = 0; index < BOX_ROWS; ++index) {
        if (!check_box_row(screen[index], index, template_name, error)) return false;
    }
    for (size_t i = 0; i < BELOW_BOX_LENGTHS.size(); ++i) {
        const ScreenLine& line = screen[BOX_ROWS + i];
        if (static_cast<int>(line.bytes.size()) != BELOW_BOX_LENGTHS[i]) {
            error = place(template_name, line.line_number) + ": " + screen_line_name(BOX_ROWS + static_cast<int>(i)) +
                    " is " + count_of_characters(line.bytes.size()) +
                    " long with the pieces filled in, it must be exactly " + std::to_string(BELOW_BOX_LENGTHS[i]);
            return false;
        }
    }

    // An empty first screen line, the box, an empty line and the lines below it.
    std::vector<std::vector<uint8_t>> lines_out = {{}};
    for (const ScreenLine& line : screen) {
        // The size is 8 once, after the blank first line and the seven box rows, so the empty line
        // goes in just before line A. The whole then comes to 2 bytes for the first CR LF, 560 for
        // the box, 16 for the eight CR LF that start lines A to H, and 335 for their text: 913
        // before the "$".
        if (lines_out.size() == 1 + BOX_ROWS) lines_out.emplace_back();
        lines_out.push_back(line.bytes);
    }
    out = lay_out_screen(lines_out);
    return true;
}

std::vector<uint8_t> lay_out_screen(const std::vector<std::vector<uint8_t>>& lines) {
    std::vector<uint8_t> bytes;
    // Each round decides how the line before it ends, which leaves the last line without CR LF.
    // Lines of 2, 80 and 1 bytes give 2 + 2 + 80 + 1 and the "$", 86 bytes in all. Lines must not
    // be longer than 80: such a line would wrap in its middle and then get no CR LF. With no lines
    // at all the result is the "$" alone.
    for (size_t i = 0; i < lines.size(); ++i) {
        // A line of 80 characters has already moved the cursor to the next line.
        if (i > 0 && lines[i - 1].size() < SCREEN_COLUMNS) bytes.insert(bytes.end(), {'\r', '\n'});
        bytes.insert(bytes.end(), lines[i].begin(), lines[i].end());
    }
    bytes.push_back(DOS_STRING_END);
    return bytes;
}

bool encode_screen_text(const std::string& utf8, const std::string& file_name, std::vector<uint8_t>& out,
                        std::string& error) {
    Cp866Converter cp866;
    if (!cp866.ready()) {
        error = NO_ICONV;
        return false;
    }
    const std::vector<std::string> lines = split_lines(utf8);
    if (lines.empty()) {
        error = file_name + ": the closing screen is empty";
        return false;
    }
    if (lines.size() > SCREEN_ROWS) {
        error = place(file_name, SCREEN_ROWS + 1) + ": the closing screen has " + std::to_string(lines.size()) +
                " lines; the text screen has " + std::to_string(SCREEN_ROWS);
        return false;
    }
    std::vector<std::vector<uint8_t>> screen;
    for (size_t i = 0; i < lines.size(); ++i) {
        const int line_number = static_cast<int>(i) + 1;
        std::vector<Character> characters;
        if (!decode_line(lines[i], file_name, line_number, characters, error)) return false;
        std::vector<uint8_t> bytes;
        for (const Character& character : characters) {
            uint8_t byte = 0;
            if (!closing_byte(cp866, character, place(file_name, line_number, character.column), byte, error)) {
                return false;
            }
            bytes.push_back(byte);
        }
        if (bytes.size() > SCREEN_COLUMNS) {
            error = place(file_name, line_number, SCREEN_COLUMNS + 1) + ": the line is " +
                    count_of_characters(bytes.size()) + " long; the text screen has " +
                    std::to_string(SCREEN_COLUMNS) + " columns";
            return false;
        }
        // The cursor would wrap past the last line, and the screen would scroll its
        // first line away.
        if (line_number == SCREEN_ROWS && bytes.size() == SCREEN_COLUMNS) {
            error = place(file_name, line_number, SCREEN_COLUMNS) +
                    ": the last of 25 lines may have 79 characters at most, or the screen scrolls up by one";
            return false;
        }
        screen.push_back(std::move(bytes));
    }
    // By now there are at most 25 lines of at most 80 bytes, as lay_out_screen's rule about the
    // wrap requires.
    out = lay_out_screen(screen);
    return true;
}

namespace {

// Capital letters for the small ones of the Latin and Cyrillic alphabets; 0 for
// everything else.
char32_t capital_of(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    // The capitals stand 20h below the small letters, so U+0430 becomes U+0410 and U+044F becomes
    // U+042F. The letter on the next line lies outside that run and needs a case of its own.
    if (c >= 0x0430 && c <= 0x044F) return c - 0x20;  // а to я
    if (c == 0x0451) return 0x0401;                   // ё
    return 0;
}

bool glyph_has_ink(const std::vector<uint8_t>& font, uint8_t code) {
    // `code` must not be below FIRST_CODE, or the negative difference would turn into a huge
    // offset. code_for deals with code 0 before it asks.
    const size_t at = static_cast<size_t>(code - FIRST_CODE) * GLYPH_BYTES;
    for (size_t i = 0; i < GLYPH_BYTES; ++i) {
        if (font[at + i] != 0) return true;
    }
    return false;
}

}  // namespace

bool encode_plain_scroll_text(const std::string& utf8, const std::string& file_name, const std::vector<uint8_t>& font,
                              bool padding, std::vector<uint8_t>& out, std::string& error) {
    Cp866Converter cp866;
    if (!cp866.ready()) {
        error = NO_ICONV;
        return false;
    }
    // glyph_has_ink reads the table without a bounds check of its own, so the size is settled
    // before the first lookup.
    if (font.size() != FONT_BYTES) {
        error = "the font is not a compiled font of 8,136 bytes";
        return false;
    }
    // The code a character shows as, or 0 when it would end the text (its code page
    // 866 code lies below 30h), or 1 when the font has nothing to show for it.
    constexpr uint8_t ENDS_TEXT = 0, NOT_SHOWN = 1;
    auto code_for = [&](const Character& character) -> uint8_t {
        // The space is let through before the ink test, since it is meant to show nothing and
        // needs no ink.
        if (character.code_point == ' ') return CODE_SPACE;
        uint8_t byte = 0;
        if (is_control(character.code_point) || !cp866.convert(character, byte)) return NOT_SHOWN;
        const uint8_t code = scroller_code_of_cp866(byte);
        // Code 0 means that the scroller has no code for the byte. The byte itself then tells the
        // two messages apart: below FIRST_CODE it would end the text, above it is merely not
        // drawn.
        if (code == 0) return byte < FIRST_CODE ? ENDS_TEXT : NOT_SHOWN;
        return glyph_has_ink(font, code) ? code : NOT_SHOWN;
    };
    std::vector<uint8_t> codes;
    // Every problem is counted, the first hundred are listed: a file of a million
    // wrong characters must not make a message of a million lines.
    constexpr size_t MAX_PROBLEMS_LISTED = 100;
    std::vector<std::string> problems;
    size_t problem_count = 0;
    const std::vector<std::string> lines = split_lines(utf8);
    for (size_t i = 0; i < lines.size(); ++i) {
        const int line_number = static_cast<int>(i) + 1;
        std::vector<Character> characters;
        // Invalid UTF-8 stops at once with its own message, and the problems gathered until then
        // are not reported.
        if (!decode_line(lines[i], file_name, line_number, characters, error)) return false;
        // Added for every line after the first, empty ones too, so "A", an empty line and "B" give
        // two blanks between the letters. Nothing is a comment or a directive here: "#" and "@"
        // are looked up like other characters.
        if (i > 0) codes.push_back(CODE_SPACE);  // a line break reads as a space
        for (const Character& character : characters) {
            uint8_t code = code_for(character);
            // The small letter is tried first, so a font that draws it keeps it; the capital is
            // the fallback.
            if (code == NOT_SHOWN && capital_of(character.code_point) != 0) {
                Character capital = character;
                capital.code_point = capital_of(character.code_point);
                // convert reads `utf8` and not `code_point`, so without new bytes the small letter
                // would be looked up again. The change is made on a copy, and the messages below
                // still quote the character as written.
                capital.utf8 = utf8_of(capital.code_point);
                code = code_for(capital);
            }
            if (code != ENDS_TEXT && code != NOT_SHOWN) {
                codes.push_back(code);
                continue;
            }
            // The count goes up before the comparison, so it keeps running after the list is full:
            // 250 bad characters give 100 lines and "and 150 more".
            if (++problem_count > MAX_PROBLEMS_LISTED) continue;
            const std::string where = place(file_name, line_number, character.column) + ": ";
            if (code == ENDS_TEXT) {
                problems.push_back(where + describe(character) +
                                   " would end the text there: every code below 30h ends it");
            } else {
                problems.push_back(where + describe(character) + " is not in the font");
            }
        }
    }
    if (!problems.empty()) {
        error = file_name + ": " + std::to_string(problem_count) +
                (problem_count == 1 ? " character cannot be scrolled:" : " characters cannot be scrolled:");
        for (const std::string& problem : problems) error += "\n  " + problem;
        if (problem_count > problems.size()) {
            error += "\n  and " + std::to_string(problem_count - problems.size()) + " more";
        }
        return false;
    }
    // True for no codes at all as well, so an empty file ends here too. It must stay ahead of the
    // padding, which would otherwise turn a blank text into a longer blank one.
    if (std::all_of(codes.begin(), codes.end(), [](uint8_t code) { return code == CODE_SPACE; })) {
        error = file_name + ": no text to scroll";
        return false;
    }
    if (padding) {
        // Blanks enough that the first frame and the last show an empty band.
        const size_t leading = std::find_if(codes.begin(), codes.end(), [](uint8_t c) { return c != CODE_SPACE; }) -
                               codes.begin();
        // At least one code is not a blank by now, so the leading and trailing runs cannot be the
        // same blanks counted twice.
        const size_t trailing = std::find_if(codes.rbegin(), codes.rend(), [](uint8_t c) { return c != CODE_SPACE; }) -
                                codes.rbegin();
        // Blanks already there count towards the frame: with 28 slots, a text that starts with 3
        // gets 25 more, and one that starts with 30 is left alone.
        if (leading < SLOTS_PER_FRAME) codes.insert(codes.begin(), SLOTS_PER_FRAME - leading, CODE_SPACE);
        if (trailing < SLOTS_PER_FRAME) codes.insert(codes.end(), SLOTS_PER_FRAME - trailing, CODE_SPACE);
    }
    // Checked after the padding, because the added blanks take up text positions too.
    if (codes.size() > MAX_SCROLL_CODES) {
        error = file_name + ": the text has " + std::to_string(codes.size()) + " codes, more than the " +
                std::to_string(MAX_SCROLL_CODES) + " a 16-bit text position can reach";
        return false;
    }
    codes.push_back(TEXT_END);
    out = std::move(codes);
    return true;
}

}  // namespace brimshow
