#include "host/formats/font_compiler.h"

#include "host/formats/diagnostic.h"
#include "host/formats/glyph_set.h"
#include "host/formats/text_lines.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <map>

namespace brimshow {

namespace {

// Е and Щ among the Cyrillic capitals, which follow А in alphabet order; Щ is the one
// glyph whose tail reaches column 21.
constexpr int CODE_CYRILLIC_IE = CODE_CYRILLIC_A + 5;
constexpr int CODE_CYRILLIC_SHCHA = CODE_CYRILLIC_A + 25;
constexpr int GLYPH_SIZE = GLYPH_WIDTH;  // pixels per side, rows as columns
// GLYPH_SIZE bounds both rows and columns in the loops below, which holds just as long as a glyph
// is square.
static_assert(GLYPH_WIDTH == GLYPH_ROWS);

// The ink area: everything outside rows 1-22 and columns 3-20 stays clear, which keeps
// neighbouring glyphs at least five pixels apart on the band; the tail of Щ alone takes
// column 21 as well.
constexpr int TOP_ROW = 1;
constexpr int BASELINE_ROW = 22;
constexpr int FIRST_INK_COLUMN = 3;
constexpr int TAIL_COLUMN = 21;

// The punctuation dot: 4 x 4 pixels with the corners cut, columns 10 to 13.
constexpr int DOT_LEFT = 10;
constexpr int DOT_RIGHT = 13;
// The dot is four rows high, so a top of 19 puts its last row on 22, the baseline. The comma's dot
// sits two rows higher to leave room for its tail, and the stroke of the exclamation mark ends on
// 16 so that rows 17 and 18 part it from the dot.
constexpr int FULL_STOP_TOP = 19;
constexpr int COMMA_TOP = 17;
constexpr int SPINDLE_BOTTOM = 16;

// Each Cyrillic capital of Latin form and its Latin twin.
struct LatinTwin {
    int cyrillic;
    int latin;
};
// check_glyph compares such a pair over the whole grid. As Ё is in turn checked against Cyrillic
// Е, a change to Latin E has to be carried into both of them.
constexpr LatinTwin LATIN_TWINS[] = {
    {0x80, 'A'}, {0x82, 'B'}, {0x91, 'C'}, {0x85, 'E'}, {0x8D, 'H'}, {0x8A, 'K'},
    {0x8C, 'M'}, {0x8E, 'O'}, {0x90, 'P'}, {0x92, 'T'}, {0x95, 'X'},
};

using Grid = std::array<std::array<bool, GLYPH_SIZE>, GLYPH_SIZE>;  // [row][column]

struct ArtGlyph {
    int code = 0;            // in a font of codes
    char32_t character = 0;  // in a font of characters
    int header_line = 0;     // the grid's row r is on line grid_line + r
    int grid_line = 0;       // the line after the header, or after its width mark
    int width = 0;           // a width mark's pixels; 0 without one: the whole cell
    Grid ink{};
};

bool is_digit_or_capital(int code) {
    return (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') ||
           (code >= CODE_CYRILLIC_A && code <= CODE_CYRILLIC_YO);
}

// The table has a slot for every code from 30 to A0, including those that show nothing. Codes
// refused here are named "blank" (or "space") and must have an empty grid, so a new visible sign
// has to be added here first.
bool shows_ink(int code) {
    return is_digit_or_capital(code) || code == CODE_HYPHEN || code == CODE_EXCLAMATION_MARK ||
           code == CODE_FULL_STOP || code == CODE_COMMA;
}

// "glyph 99 Щ": how messages name a glyph.
std::string glyph_label(int code) { return "glyph " + hex2(code) + " " + font_glyph_name(code); }

// "glyph U+003F ?".
std::string character_label(char32_t c) { return "glyph " + hex_code_point(c) + " " + utf8_of(c); }

std::string glyph_label(const ArtGlyph& g) {
    return g.character != 0 ? character_label(g.character) : glyph_label(g.code);
}

// The code point of a string that holds exactly one UTF-8 character, or 0.
char32_t single_code_point(const std::string& s) {
    size_t pos = 0;
    char32_t c = 0;
    return !s.empty() && next_code_point(s, pos, c) && pos == s.size() ? c : 0;
}

std::string code_point_label(char32_t c) { return hex_code_point(c); }

bool is_grid_row(const std::string& line) {
    // A lone "#" is an empty comment, not a row of one pixel. A line of two or more '#' and
    // nothing else does count as a grid row, so it cannot serve as a divider between glyphs.
    if (line.size() < 2) return false;
    for (char c : line)
        if (c != '.' && c != '#') return false;
    return true;
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The full stop's dot with its top on `top`.
Grid dot_at(int top) {
    // With top 19: row 19 has ink in columns 11 and 12, rows 20 and 21 in columns 10 to 13, row 22
    // in 11 and 12 again. `top` may be 20 at most, or top + 3 leaves the grid.
    Grid g{};
    for (int column = DOT_LEFT; column <= DOT_RIGHT; ++column) {
        bool corner = column == DOT_LEFT || column == DOT_RIGHT;
        g[top][column] = !corner;
        g[top + 1][column] = true;
        g[top + 2][column] = true;
        g[top + 3][column] = !corner;
    }
    return g;
}

Grid expected_full_stop() { return dot_at(FULL_STOP_TOP); }

Grid expected_comma() {
    Grid g = dot_at(COMMA_TOP);
    // Fills the cut lower right corner of the dot, so that the tail hangs on to it: columns 12 and
    // 13 on row 21, then 11 and 12 on row 22.
    g[20][13] = true;
    g[21][12] = g[21][13] = true;
    g[22][11] = g[22][12] = true;
    return g;
}

Grid expected_hyphen() {
    Grid g{};
    // Ten pixels wide with seven clear columns on either side, so it also meets the centring rule
    // of check_frame.
    for (int column = 7; column <= 16; ++column) g[11][column] = g[12][column] = true;
    return g;
}

// A stretch of neighbouring ink pixels on one row; both ends belong to it, so columns 10 to 13
// give a width of 4.
struct Run {
    int left;
    int right;
    int width() const { return right - left + 1; }
};

// Runs come from left to right: "..##.#" gives 2-3 and 5-5. An empty row gives an empty list,
// which callers test for before they take the first run.
std::vector<Run> runs_of(const Grid& g, int row) {
    std::vector<Run> runs;
    for (int column = 0; column < GLYPH_SIZE; ++column) {
        if (!g[row][column]) continue;
        if (!runs.empty() && runs.back().right == column - 1)
            runs.back().right = column;
        else
            runs.push_back({column, column});
    }
    return runs;
}

// Builds the diagnostics: every one names the file and line, and where it can the
// glyph, row and column, in its words and as x (the column) and y (the row). The
// glyph's own reporters (at_glyph, at_row, at_pixel, same_rows) tell a broken rule of
// the house style; a grid that is not one, at_grid.
class Checker {
public:
    explicit Checker(const std::string& file_name) : file_name_(file_name) {}

    bool at_file(DiagnosticCode code, const std::string& text) {
        found_ = Diagnostic{.code = code, .file = file_name_, .words = text};
        return false;
    }
    bool at_line(DiagnosticCode code, int line, const std::string& text, int row = -1, int column = -1) {
        found_ = Diagnostic{.code = code, .file = file_name_, .line = line, .x = column, .y = row, .words = text};
        return false;
    }
    bool at_glyph(const ArtGlyph& g, const std::string& text) {
        return at_line(HOUSE_STYLE, g.header_line, glyph_label(g) + ": " + text);
    }
    bool at_row(const ArtGlyph& g, int row, const std::string& text, DiagnosticCode code = HOUSE_STYLE) {
        return at_line(code, g.grid_line + row, glyph_label(g) + ", row " + std::to_string(row) + ": " + text, row);
    }
    bool at_pixel(const ArtGlyph& g, int row, int column, const std::string& text, DiagnosticCode code = HOUSE_STYLE) {
        return at_line(
            code, g.grid_line + row,
            glyph_label(g) + ", row " + std::to_string(row) + ", column " + std::to_string(column) + ": " + text, row,
            column);
    }
    bool at_grid(const ArtGlyph& g, int row, const std::string& text) {
        return at_row(g, row, text, DiagnosticCode::glyph_grid_malformed);
    }
    bool at_grid(const ArtGlyph& g, int row, int column, const std::string& text) {
        return at_pixel(g, row, column, text, DiagnosticCode::glyph_grid_malformed);
    }

    // Reports the first pixel, in reading order, at which `g` differs from `expected`
    // within rows first_row to last_row; `what` says what the glyph should be.
    bool same_rows(const ArtGlyph& g, const Grid& expected, int first_row, int last_row, const std::string& what) {
        // Rows outside the range are not looked at; a caller that passes part of the grid leaves
        // the remaining rows to another check.
        for (int row = first_row; row <= last_row; ++row)
            for (int column = 0; column < GLYPH_SIZE; ++column)
                if (g.ink[row][column] != expected[row][column])
                    return at_pixel(g, row, column,
                                    what + (expected[row][column] ? ": ink is missing here" : ": no ink belongs here"));
        return true;
    }

    const Diagnostic& found() const { return found_; }

private:
    static constexpr DiagnosticCode HOUSE_STYLE = DiagnosticCode::glyph_breaks_house_style;
    const std::string& file_name_;
    Diagnostic found_;
};

// Reads "U+XXXX" (4 to 6 hex digits) into a character a glyph can show.
bool parse_character(const std::string& text, char32_t& c) {
    // "U+" and 4 to 6 digits make 6 to 8 characters. Six digits reach FFFFFFh at most, so the sum
    // below cannot overflow.
    if (text.size() < 6 || text.size() > 8 || text.compare(0, 2, "U+") != 0) return false;
    c = 0;
    for (size_t i = 2; i < text.size(); ++i) {
        // std::stoi throws on a character that is no digit, so this test has to come before it.
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
        c = c * 16 + static_cast<char32_t>(std::stoi(text.substr(i, 1), nullptr, 16));
    }
    // The surrogates D800h to DFFFh are not characters and have no UTF-8 form, so a glyph could
    // not be named by one.
    return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

enum class ArtKind { codes, characters };

bool parse_art(const std::string& text, Checker& check, bool house_names, std::vector<ArtGlyph>& glyphs,
               ArtKind& kind) {
    const std::vector<std::string> lines = split_lines(text);
    if (lines.empty())
        return check.at_file(DiagnosticCode::font_art_empty,
                             "the file is empty; the font needs one glyph for each code from 30 to A0");
    int expected = FIRST_CODE;
    bool kind_known = false;
    std::map<char32_t, int> drawn;  // a font of characters: where each was drawn
    size_t i = 0;
    while (i < lines.size()) {
        const int number = static_cast<int>(i) + 1;
        const std::string line = trim_right(lines[i]);
        if (trim(line).empty()) {
            ++i;
            continue;
        }
        if (is_grid_row(line)) {
            if (glyphs.empty())
                return check.at_line(DiagnosticCode::font_art_malformed, number,
                                     "a grid row before the first glyph header");
            if (glyphs.back().character == U' ')
                return check.at_line(DiagnosticCode::glyph_not_drawable, number,
                                     "U+0020 is the space, which is always blank: its width mark is all of it, and "
                                     "it has no grid");
            return check.at_line(
                DiagnosticCode::glyph_grid_malformed, number,
                glyph_label(glyphs.back()) + ": more than " + std::to_string(GLYPH_SIZE) + " rows in its grid");
        }
        if (line[0] == '#') {
            ++i;
            continue;
        }
        if (!starts_with(line, "glyph ") && !starts_with(line, "glyph\t"))
            return check.at_line(DiagnosticCode::font_art_malformed, number,
                                 "expected a glyph header \"glyph CODE NAME\", a comment or a blank line");

        // The header: "glyph", the code in two hex digits, the name.
        std::string rest = trim(line.substr(5));
        size_t code_end = rest.find_first_of(" \t");
        std::string code_text = rest.substr(0, code_end);
        std::string name = code_end == std::string::npos ? std::string() : trim(rest.substr(code_end));
        if (!kind_known) kind = starts_with(code_text, "U+") ? ArtKind::characters : ArtKind::codes;
        kind_known = true;
        ArtGlyph glyph;
        glyph.header_line = number;
        if (kind == ArtKind::characters) {
            char32_t c = 0;
            if (!parse_character(code_text, c))
                return check.at_line(DiagnosticCode::font_art_malformed, number,
                                     "\"" + printable(code_text) +
                                         "\" is not a character as U+XXXX; a font of characters names each "
                                         "glyph so, as its first glyph does");
            if (c < 0x20 || (c >= 0x7F && c < 0xA0))
                return check.at_line(DiagnosticCode::glyph_not_drawable, number,
                                     hex_code_point(c) + " is a control character, which has no glyph");
            if (drawn.count(c) != 0)
                return check.at_line(DiagnosticCode::glyph_drawn_twice, number,
                                     character_label(c) + " is drawn twice, first on line " + std::to_string(drawn[c]));
            if (house_names && name != utf8_of(c))
                return check.at_line(
                    DiagnosticCode::glyph_misnamed, number,
                    character_label(c) + " is named \"" + printable(name) + "\", expected the character itself");
            drawn[c] = number;
            glyph.character = c;
        } else {
            char* parse_end = nullptr;
            long code = std::strtol(code_text.c_str(), &parse_end, 16);
            if (code_text.size() != 2 || *parse_end != '\0' ||
                !std::isxdigit(static_cast<unsigned char>(code_text[0])) ||
                !std::isxdigit(static_cast<unsigned char>(code_text[1])))
                return check.at_line(DiagnosticCode::font_art_malformed, number,
                                     "the glyph code \"" + printable(code_text) + "\" is not two hex digits");
            if (expected > LAST_CODE)
                return check.at_line(
                    DiagnosticCode::glyph_out_of_order, number,
                    "glyph " + code_text + " comes after " + glyph_label(LAST_CODE) + ", the last glyph of the font");
            if (code != expected)
                return check.at_line(DiagnosticCode::glyph_out_of_order, number,
                                     "expected " + glyph_label(expected) + " here, found glyph " + code_text +
                                         " (one glyph for each code from 30 to A0, in code order)");
            const std::string wanted = font_glyph_name(expected);
            if (house_names && name != wanted) {
                std::string message =
                    "glyph " + hex2(expected) + " is named \"" + printable(name) + "\", expected \"" + wanted + "\"";
                char32_t found_point = single_code_point(name), wanted_point = single_code_point(wanted);
                if (found_point != 0 && wanted_point != 0)
                    message +=
                        " (" + code_point_label(found_point) + " where " + code_point_label(wanted_point) + " belongs)";
                return check.at_line(DiagnosticCode::glyph_misnamed, number, message);
            }
            glyph.code = expected;
        }
        // A width mark, "width N", may follow the header of a character's glyph: the
        // glyph is then its grid's first N columns, and the text moves on N pixels.
        const std::string mark = i + 1 < lines.size() ? trim(lines[i + 1]) : std::string();
        const bool marked = starts_with(mark, "width");
        if (marked) {
            const std::string words = glyph_label(glyph) + ": ";
            if (kind == ArtKind::codes || house_names)
                return check.at_line(DiagnosticCode::glyph_width_invalid, number + 1,
                                     words + (kind == ArtKind::codes ? "a table of codes" : "the house font") +
                                         " keeps its 24-pixel cells: no width mark");
            const std::string digits = trim(mark.substr(5));
            if (digits.empty() || digits.size() > 2 ||
                !std::all_of(digits.begin(), digits.end(), [](char d) { return d >= '0' && d <= '9'; }) ||
                std::stoi(digits) < 1 || std::stoi(digits) > GLYPH_SIZE)
                return check.at_line(DiagnosticCode::glyph_width_invalid, number + 1,
                                     words + "\"" + printable(mark) +
                                         "\" is no width mark; one is \"width N\", N from 1 to " +
                                         std::to_string(GLYPH_SIZE) + " pixels");
            glyph.width = std::stoi(digits);
        }
        glyph.grid_line = number + 1 + (marked ? 1 : 0);
        if (glyph.character == U' ') {
            // The space is blank: it has a width and no grid.
            if (!marked)
                return check.at_line(DiagnosticCode::glyph_not_drawable, number,
                                     "U+0020 is the space, which is always blank: it takes a width mark, "
                                     "\"width N\" on the next line, and no grid");
            glyphs.push_back(glyph);
            i += 2;
            continue;
        }
        for (int row = 0; row < GLYPH_SIZE; ++row) {
            const size_t index = i + (marked ? 2 : 1) + row;
            if (index >= lines.size())
                return check.at_line(DiagnosticCode::glyph_grid_malformed, static_cast<int>(lines.size()),
                                     glyph_label(glyph) + ": the file ends after " + std::to_string(row) +
                                         " rows of its grid, expected " + std::to_string(GLYPH_SIZE));
            const std::string cells = trim_right(lines[index]);
            if (cells.empty() || starts_with(cells, "glyph"))
                return check.at_grid(
                    glyph, row,
                    "the grid ends after " + std::to_string(row) + " rows, expected " + std::to_string(GLYPH_SIZE));
            for (size_t column = 0; column < cells.size(); ++column) {
                const char c = cells[column];
                if (c == '.' || c == '#') {
                    if (column < GLYPH_SIZE) glyph.ink[row][column] = c == '#';
                    continue;
                }
                const unsigned char byte = static_cast<unsigned char>(c);
                const std::string shown = byte >= 0x80                  ? std::string("a non-ASCII character")
                                          : byte < 0x20 || byte == 0x7F ? "the control character " + hex2(byte) + "h"
                                                                        : "'" + std::string(1, c) + "'";
                return check.at_grid(glyph, row, static_cast<int>(column), shown + " is neither '.' nor '#'");
            }
            if (cells.size() != GLYPH_SIZE)
                return check.at_grid(
                    glyph, row,
                    "the row has " + std::to_string(cells.size()) + " pixels, expected " + std::to_string(GLYPH_SIZE));
        }
        for (int row = 0; glyph.width != 0 && row < GLYPH_SIZE; ++row)
            for (int column = glyph.width; column < GLYPH_SIZE; ++column)
                if (glyph.ink[row][column])
                    return check.at_pixel(glyph, row, column,
                                          "ink past the glyph's width of " + std::to_string(glyph.width) + " pixels",
                                          DiagnosticCode::glyph_width_invalid);
        glyphs.push_back(glyph);
        ++expected;
        i += (marked ? 2 : 1) + GLYPH_SIZE;
    }
    if (kind == ArtKind::characters) return true;
    if (expected <= LAST_CODE)
        return check.at_line(
            DiagnosticCode::font_art_incomplete, static_cast<int>(lines.size()),
            "the file ends before " + glyph_label(expected) + "; the font needs one glyph for each code from 30 to A0");
    return true;
}

// Rows 0 and 23 and the side columns stay clear, and the ink stands centred.
bool check_frame(const ArtGlyph& g, Checker& check) {
    int left = GLYPH_SIZE, right = -1, left_row = 0, right_row = 0;
    for (int row = 0; row < GLYPH_SIZE; ++row) {
        for (int column = 0; column < GLYPH_SIZE; ++column) {
            if (!g.ink[row][column]) continue;
            if (row == 0 || row == GLYPH_SIZE - 1)
                return check.at_pixel(g, row, column, "row " + std::to_string(row) + " must be empty");
            if (column < FIRST_INK_COLUMN) return check.at_pixel(g, row, column, "columns 0 to 2 must be empty");
            if (column > TAIL_COLUMN) return check.at_pixel(g, row, column, "columns 22 and 23 must be empty");
            if (column == TAIL_COLUMN && g.code != CODE_CYRILLIC_SHCHA)
                return check.at_pixel(g, row, column, "column 21 must be empty: only the tail of Щ reaches it");
            // Strictly less, so the row kept is the topmost one that reaches this far, and the
            // message points at the first such pixel. The right side works the same way.
            if (column < left) left = column, left_row = row;
            if (column > right) right = column, right_row = row;
        }
    }
    if (right < 0) return true;
    // Ink from column 4 to 18 has margins of 4 and 23 - 18 = 5 and passes; from 4 to 17 they are 4
    // and 6 and it fails. A Щ whose tail fills column 21 has a right margin of 2, so its ink must
    // begin in column 3.
    const int left_margin = left, right_margin = GLYPH_SIZE - 1 - right;
    if (std::abs(left_margin - right_margin) > 1) {
        const std::string message = "the ink spans columns " + std::to_string(left) + " to " + std::to_string(right) +
                                    ", margins of " + std::to_string(left_margin) + " and " +
                                    std::to_string(right_margin) +
                                    " pixels: a glyph stands centred, its margins differing by one pixel at most";
        // Points at the side with the smaller margin, where the ink reaches out too far.
        if (left_margin < right_margin) return check.at_pixel(g, left_row, left, message);
        return check.at_pixel(g, right_row, right, message);
    }
    return true;
}

// Goes down the stroke row by row, then the gap, then the dot. Rows 0 and 23 are not looked at
// here: check_frame has to run first to make sure that they are empty.
bool check_exclamation_mark(const ArtGlyph& g, Checker& check) {
    const std::string spindle = "the stroke of the exclamation mark";
    int widest = 0;
    int previous = 0;
    bool narrowing = false;
    for (int row = TOP_ROW; row <= SPINDLE_BOTTOM; ++row) {
        std::vector<Run> runs = runs_of(g.ink, row);
        if (runs.empty()) return check.at_row(g, row, spindle + " runs unbroken from row 1 to row 16");
        if (runs.size() > 1) return check.at_pixel(g, row, runs[1].left, spindle + " is one run of ink on each row");
        const Run run = runs[0];
        if (run.left < DOT_LEFT) return check.at_pixel(g, row, run.left, spindle + " lies within columns 10 to 13");
        if (run.right > DOT_RIGHT) return check.at_pixel(g, row, run.right, spindle + " lies within columns 10 to 13");
        // The columns of a centred run add up to 10 + 13 = 23. Within columns 10 to 13 that leaves
        // two shapes, 11-12 and 10-13, so a row of the stroke is two or four pixels wide.
        if (run.left + run.right != DOT_LEFT + DOT_RIGHT)
            return check.at_pixel(g, row, run.left, spindle + " is centred on columns 11 and 12");
        // Once set, `narrowing` stays set. Widths of 2, 4, 4, 2 pass, while 2, 4, 2, 4 fail on the
        // last row, where the stroke grows again.
        if (row > TOP_ROW && run.width() < previous) narrowing = true;
        if (narrowing && run.width() > previous)
            return check.at_row(g, row, spindle + " widens again below a narrower row: a spindle widens, then narrows");
        previous = run.width();
        if (run.width() > widest) widest = run.width();
    }
    // Both end rows have a run, since the loop above refuses empty ones. With widths of 2 and 4
    // alone, the ends must be 2 wide and some row between them 4; a stroke of even width fails
    // here.
    for (int end : {TOP_ROW, SPINDLE_BOTTOM})
        if (runs_of(g.ink, end)[0].width() >= widest)
            return check.at_row(g, end, spindle + " is a spindle, narrower at its ends than at its widest");
    for (int row = SPINDLE_BOTTOM + 1; row < FULL_STOP_TOP; ++row)
        for (int column = 0; column < GLYPH_SIZE; ++column)
            if (g.ink[row][column])
                return check.at_pixel(g, row, column, "rows 17 and 18 stay empty between the stroke and the dot");
    return check.same_rows(g, expected_full_stop(), FULL_STOP_TOP, BASELINE_ROW,
                           "the dot of the exclamation mark is the full stop's dot, rows 19 to 22, columns 10 to 13");
}

// Ё has no row to spare above Е, so its dots take row 1 and the top bar moves down: rows 1 and 2
// of Е become rows 2 and 3, and row 3 of Е is dropped. From row 4 on the two letters are alike.
bool check_yo(const ArtGlyph& yo, const ArtGlyph& ie, Checker& check) {
    std::vector<Run> dots = runs_of(yo.ink, TOP_ROW);
    if (dots.size() != 2) {
        const std::string message = "row 1 holds the two dots of Ё, found " + std::to_string(dots.size());
        if (dots.size() > 2) return check.at_pixel(yo, TOP_ROW, dots[2].left, message);
        return check.at_row(yo, TOP_ROW, message);
    }
    for (const Run& dot : dots)
        if (dot.width() > 4)
            return check.at_pixel(yo, TOP_ROW, dot.left,
                                  "a dot of Ё is 1 to 4 pixels wide, this one " + std::to_string(dot.width()));
    // Rows 0 and 1 stay empty in this pattern and are not compared: row 0 is left to check_frame
    // and row 1 holds the dots.
    Grid lowered{};
    for (int row = 2; row <= 3; ++row) lowered[row] = ie.ink[row - 1];
    for (int row = 4; row < GLYPH_SIZE; ++row) lowered[row] = ie.ink[row];
    if (!check.same_rows(
            yo, lowered, 2, 3,
            "rows 2 and 3 of Ё are rows 1 and 2 of " + glyph_label(ie.code) + ", its top bar one row lower"))
        return false;
    return check.same_rows(yo, lowered, 4, BASELINE_ROW, "rows 4 to 22 of Ё are those of " + glyph_label(ie.code));
}

// Glyphs are checked in code order and the first fault ends the run, so a Latin twin has passed
// its own checks before a Cyrillic capital is compared with it. The general rules come first, then
// at most one rule for the particular glyph.
bool check_glyph(const ArtGlyph& g, const std::vector<ArtGlyph>& glyphs, Checker& check) {
    auto glyph_of = [&glyphs](int code) -> const ArtGlyph& { return glyphs[code - FIRST_CODE]; };

    if (!shows_ink(g.code)) {
        for (int row = 0; row < GLYPH_SIZE; ++row)
            for (int column = 0; column < GLYPH_SIZE; ++column)
                if (g.ink[row][column])
                    return check.at_pixel(g, row, column,
                                          "code " + hex2(g.code) + " shows nothing, so its glyph must be blank");
        return true;
    }
    if (!check_frame(g, check)) return false;

    if (is_digit_or_capital(g.code)) {
        // Asks for some ink on the first and the last row of the ink area, so that digits and
        // capitals share one height. Punctuation is exempt, and for Ё the dots count as reaching
        // row 1.
        for (int row : {TOP_ROW, BASELINE_ROW}) {
            if (runs_of(g.ink, row).empty())
                return check.at_row(
                    g, row,
                    row == TOP_ROW ? "digits and capitals reach up to row 1" : "digits and capitals stand on row 22");
        }
    }
    for (const LatinTwin& twin : LATIN_TWINS)
        if (twin.cyrillic == g.code)
            return check.same_rows(g, glyph_of(twin.latin).ink, 0, GLYPH_SIZE - 1,
                                   "must be the very same as " + glyph_label(twin.latin));

    switch (g.code) {
        case CODE_CYRILLIC_YO: return check_yo(g, glyph_of(CODE_CYRILLIC_IE), check);
        case CODE_FULL_STOP:
            return check.same_rows(
                g, expected_full_stop(), 0, GLYPH_SIZE - 1,
                "the full stop is a 4 x 4 dot with its corners cut, rows 19 to 22, columns 10 to 13");
        case CODE_COMMA:
            return check.same_rows(
                g, expected_comma(), 0, GLYPH_SIZE - 1,
                "the comma is the dot on rows 17 to 20, columns 10 to 13, with its tail down to row 22");
        case CODE_HYPHEN:
            return check.same_rows(g, expected_hyphen(), 0, GLYPH_SIZE - 1,
                                   "the hyphen is a bar on rows 11 and 12, columns 7 to 16");
        case CODE_EXCLAMATION_MARK: return check_exclamation_mark(g, check);
        default: return true;
    }
}

}  // namespace

std::string font_glyph_name(int code) {
    if (code < FIRST_CODE || code > LAST_CODE) return {};
    if (code == CODE_SPACE) return "space";
    if (!shows_ink(code)) return "blank";
    return utf8_of(character_of_code(static_cast<uint8_t>(code)));
}

// Nothing is checked here: the font must be a full table, the code within 30 to A0, the row and
// column within the glyph. The leftmost pixel is the highest bit: column 10 is in byte 1 of its
// row, shifted down by 7 - 2 = 5.
bool font_pixel(const std::vector<uint8_t>& font, int code, int row, int column) {
    const size_t at = static_cast<size_t>(code - FIRST_CODE) * GLYPH_BYTES + row * GLYPH_ROW_BYTES + column / 8;
    return (font[at] >> (7 - column % 8)) & 1;
}

Diagnostics compile_font(const std::string& text, const std::string& file_name, std::vector<uint8_t>& font,
                         FontRules rules) {
    font.clear();
    Checker check(file_name);
    std::vector<ArtGlyph> glyphs;
    const bool house = rules == FontRules::house;
    ArtKind kind = ArtKind::codes;
    if (!parse_art(text, check, house, glyphs, kind)) return check.found();
    if (kind != ArtKind::codes) {
        check.at_line(DiagnosticCode::font_not_a_table, glyphs.front().header_line,
                      "a font of characters (glyph U+XXXX); a glyph table needs one glyph for each code from "
                      "30 to A0 (glyph 30 ...)");
        return check.found();
    }
    if (house) {
        for (const ArtGlyph& g : glyphs)
            if (!check_glyph(g, glyphs, check)) return check.found();
    }

    font.assign(FONT_BYTES, 0);
    for (const ArtGlyph& g : glyphs) {
        uint8_t* entry = &font[static_cast<size_t>(g.code - FIRST_CODE) * GLYPH_BYTES];
        for (int row = 0; row < GLYPH_SIZE; ++row)
            for (int column = 0; column < GLYPH_SIZE; ++column)
                if (g.ink[row][column]) entry[row * GLYPH_ROW_BYTES + column / 8] |= 0x80 >> (column % 8);
    }
    return {};
}

namespace {

Glyph glyph_of_grid(const Grid& ink) {
    Glyph glyph{};
    for (int row = 0; row < GLYPH_SIZE; ++row)
        for (int column = 0; column < GLYPH_SIZE; ++column)
            if (ink[row][column]) set_glyph_pixel(glyph, row, column);
    return glyph;
}

}  // namespace

Diagnostics compile_font_art(const std::string& text, const std::string& file_name, GlyphSet& set, FontRules rules) {
    Checker check(file_name);
    std::vector<ArtGlyph> glyphs;
    ArtKind kind = ArtKind::codes;
    const bool house = rules == FontRules::house;
    if (!parse_art(text, check, house, glyphs, kind)) return check.found();
    if (kind == ArtKind::codes) {
        std::vector<uint8_t> table;
        if (Diagnostics problems = compile_font(text, file_name, table, rules); !problems.ok()) return problems;
        set = glyphs_of_table(table, file_name);
        set.table = std::move(table);
        return {};
    }
    GlyphSet drawn;
    drawn.name = file_name;
    for (const ArtGlyph& g : glyphs) {
        if (house) {
            if (!check_frame(g, check)) return check.found();
            if (std::all_of(g.ink.begin(), g.ink.end(), [](const auto& row) {
                    return std::none_of(row.begin(), row.end(), [](bool ink) { return ink; });
                })) {
                check.at_glyph(g, "a glyph of the house font has ink");
                return check.found();
            }
        }
        if (g.width != 0) drawn.widths[g.character] = static_cast<uint8_t>(g.width);
        if (g.character != U' ') drawn.glyphs[g.character] = glyph_of_grid(g.ink);
    }
    set = std::move(drawn);
    return {};
}

std::string character_art(const GlyphSet& set, const std::string& comment) {
    std::string art;
    for (const std::string& line : split_lines(comment)) art += "# " + line + "\n";
    const auto width_mark = [&set](char32_t c) {
        const auto found = set.widths.find(c);
        return found == set.widths.end() ? std::string() : "width " + std::to_string(found->second) + "\n";
    };
    if (set.widths.count(U' ') != 0) art += "\nglyph U+0020 space\n" + width_mark(U' ');
    for (const auto& [character, glyph] : set.glyphs) {
        art += "\n" + character_label(character) + "\n" + width_mark(character);
        for (int row = 0; row < GLYPH_SIZE; ++row) {
            for (int column = 0; column < GLYPH_SIZE; ++column) art += glyph_pixel(glyph, row, column) ? '#' : '.';
            art += '\n';
        }
    }
    return art;
}

}  // namespace brimshow
