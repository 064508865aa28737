#include "host/formats/font_compiler.h"

#include "host/formats/text_lines.h"

#include <array>
#include <cctype>
#include <cstdlib>

namespace brimshow {

namespace {

constexpr int HYPHEN = 0x3D;
constexpr int EXCLAMATION_MARK = 0x5B;
constexpr int FULL_STOP = 0x5C;
constexpr int COMMA = 0x5D;
constexpr int SPACE = 0x5F;
constexpr int CYRILLIC_A = 0x80;  // А; the 32 capitals follow in alphabet order
constexpr int CYRILLIC_IE = 0x85;  // Е
constexpr int CYRILLIC_SHCHA = 0x99;  // Щ, the one glyph whose tail reaches column 21
constexpr int CYRILLIC_YO = 0xA0;  // Ё
constexpr char32_t UNICODE_CYRILLIC_A = 0x0410;
constexpr char32_t UNICODE_CYRILLIC_YO = 0x0401;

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
constexpr int FULL_STOP_TOP = 19;
constexpr int COMMA_TOP = 17;
constexpr int SPINDLE_BOTTOM = 16;

// Each Cyrillic capital of Latin form and its Latin twin.
struct LatinTwin {
    int cyrillic;
    int latin;
};
constexpr LatinTwin LATIN_TWINS[] = {
    {0x80, 'A'}, {0x82, 'B'}, {0x91, 'C'}, {0x85, 'E'}, {0x8D, 'H'}, {0x8A, 'K'},
    {0x8C, 'M'}, {0x8E, 'O'}, {0x90, 'P'}, {0x92, 'T'}, {0x95, 'X'},
};

using Grid = std::array<std::array<bool, GLYPH_SIZE>, GLYPH_SIZE>;  // [row][column]

struct ArtGlyph {
    int code = 0;
    int header_line = 0;  // the grid's row r is on line header_line + 1 + r
    Grid ink{};
};

bool is_digit_or_capital(int code) {
    return (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') ||
           (code >= CYRILLIC_A && code <= CYRILLIC_YO);
}

bool shows_ink(int code) {
    return is_digit_or_capital(code) || code == HYPHEN || code == EXCLAMATION_MARK || code == FULL_STOP ||
           code == COMMA;
}

// "glyph 99 Щ": how messages name a glyph.
std::string glyph_label(int code) { return "glyph " + hex2(code) + " " + font_glyph_name(code); }

// The code point of a string that holds exactly one UTF-8 character, or 0.
char32_t single_code_point(const std::string& s) {
    size_t pos = 0;
    char32_t c = 0;
    return !s.empty() && next_code_point(s, pos, c) && pos == s.size() ? c : 0;
}

std::string code_point_label(char32_t c) { return hex_code_point(c); }

std::string trim_right(const std::string& s) {
    size_t end = s.size();
    while (end > 0 && (s[end - 1] == ' ' || s[end - 1] == '\t' || s[end - 1] == '\r')) --end;
    return s.substr(0, end);
}

std::string trim(const std::string& s) {
    std::string right = trim_right(s);
    size_t begin = 0;
    while (begin < right.size() && (right[begin] == ' ' || right[begin] == '\t')) ++begin;
    return right.substr(begin);
}

bool is_grid_row(const std::string& line) {
    if (line.size() < 2) return false;
    for (char c : line)
        if (c != '.' && c != '#') return false;
    return true;
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The full stop's dot with its top on `top`.
Grid dot_at(int top) {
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
    g[20][13] = true;
    g[21][12] = g[21][13] = true;
    g[22][11] = g[22][12] = true;
    return g;
}

Grid expected_hyphen() {
    Grid g{};
    for (int column = 7; column <= 16; ++column) g[11][column] = g[12][column] = true;
    return g;
}

struct Run {
    int left;
    int right;
    int width() const { return right - left + 1; }
};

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

// Builds the messages: every one names the file and line, and where it can the glyph,
// row and column.
class Checker {
public:
    Checker(const std::string& file_name, std::string& error) : file_name_(file_name), error_(error) {}

    bool at_file(const std::string& text) {
        error_ = file_name_ + ": " + text;
        return false;
    }
    bool at_line(int line, const std::string& text) {
        error_ = file_name_ + ":" + std::to_string(line) + ": " + text;
        return false;
    }
    bool at_glyph(const ArtGlyph& g, const std::string& text) {
        return at_line(g.header_line, glyph_label(g.code) + ": " + text);
    }
    bool at_row(const ArtGlyph& g, int row, const std::string& text) {
        return at_line(g.header_line + 1 + row, glyph_label(g.code) + ", row " + std::to_string(row) + ": " + text);
    }
    bool at_pixel(const ArtGlyph& g, int row, int column, const std::string& text) {
        return at_line(g.header_line + 1 + row, glyph_label(g.code) + ", row " + std::to_string(row) + ", column " +
                                                    std::to_string(column) + ": " + text);
    }

    // Reports the first pixel, in reading order, at which `g` differs from `expected`
    // within rows first_row to last_row; `what` says what the glyph should be.
    bool same_rows(const ArtGlyph& g, const Grid& expected, int first_row, int last_row, const std::string& what) {
        for (int row = first_row; row <= last_row; ++row)
            for (int column = 0; column < GLYPH_SIZE; ++column)
                if (g.ink[row][column] != expected[row][column])
                    return at_pixel(g, row, column,
                                    what + (expected[row][column] ? ": ink is missing here" : ": no ink belongs here"));
        return true;
    }

private:
    const std::string& file_name_;
    std::string& error_;
};

bool parse_art(const std::string& text, Checker& check, bool house_names, std::vector<ArtGlyph>& glyphs) {
    const std::vector<std::string> lines = split_lines(text);
    if (lines.empty()) return check.at_file("the file is empty; the font needs one glyph for each code from 30 to A0");
    int expected = FONT_FIRST_CODE;
    size_t i = 0;
    while (i < lines.size()) {
        const int number = static_cast<int>(i) + 1;
        const std::string line = trim_right(lines[i]);
        if (trim(line).empty()) {
            ++i;
            continue;
        }
        if (is_grid_row(line)) {
            if (glyphs.empty()) return check.at_line(number, "a grid row before the first glyph header");
            return check.at_line(number, glyph_label(glyphs.back().code) + ": more than " +
                                             std::to_string(GLYPH_SIZE) + " rows in its grid");
        }
        if (line[0] == '#') {
            ++i;
            continue;
        }
        if (!starts_with(line, "glyph ") && !starts_with(line, "glyph\t"))
            return check.at_line(number, "expected a glyph header \"glyph CODE NAME\", a comment or a blank line");

        // The header: "glyph", the code in two hex digits, the name.
        std::string rest = trim(line.substr(5));
        size_t code_end = rest.find_first_of(" \t");
        std::string code_text = rest.substr(0, code_end);
        std::string name = code_end == std::string::npos ? std::string() : trim(rest.substr(code_end));
        char* parse_end = nullptr;
        long code = std::strtol(code_text.c_str(), &parse_end, 16);
        if (code_text.size() != 2 || *parse_end != '\0' || !std::isxdigit(static_cast<unsigned char>(code_text[0])) ||
            !std::isxdigit(static_cast<unsigned char>(code_text[1])))
            return check.at_line(number, "the glyph code \"" + printable(code_text) + "\" is not two hex digits");
        if (expected > FONT_LAST_CODE)
            return check.at_line(number, "glyph " + code_text + " comes after " + glyph_label(FONT_LAST_CODE) +
                                             ", the last glyph of the font");
        if (code != expected)
            return check.at_line(number, "expected " + glyph_label(expected) + " here, found glyph " + code_text +
                                             " (one glyph for each code from 30 to A0, in code order)");
        const std::string wanted = font_glyph_name(expected);
        if (house_names && name != wanted) {
            std::string message =
                "glyph " + hex2(expected) + " is named \"" + printable(name) + "\", expected \"" + wanted + "\"";
            char32_t found_point = single_code_point(name), wanted_point = single_code_point(wanted);
            if (found_point != 0 && wanted_point != 0)
                message += " (" + code_point_label(found_point) + " where " + code_point_label(wanted_point) +
                           " belongs)";
            return check.at_line(number, message);
        }

        ArtGlyph glyph;
        glyph.code = expected;
        glyph.header_line = number;
        for (int row = 0; row < GLYPH_SIZE; ++row) {
            const size_t index = i + 1 + row;
            if (index >= lines.size())
                return check.at_line(static_cast<int>(lines.size()),
                                     glyph_label(expected) + ": the file ends after " + std::to_string(row) +
                                         " rows of its grid, expected " + std::to_string(GLYPH_SIZE));
            const std::string cells = trim_right(lines[index]);
            if (cells.empty() || starts_with(cells, "glyph"))
                return check.at_row(glyph, row, "the grid ends after " + std::to_string(row) + " rows, expected " +
                                                    std::to_string(GLYPH_SIZE));
            for (size_t column = 0; column < cells.size(); ++column) {
                const char c = cells[column];
                if (c == '.' || c == '#') {
                    if (column < GLYPH_SIZE) glyph.ink[row][column] = c == '#';
                    continue;
                }
                const unsigned char byte = static_cast<unsigned char>(c);
                const std::string shown = byte >= 0x80                 ? std::string("a non-ASCII character")
                                          : byte < 0x20 || byte == 0x7F ? "the control character " + hex2(byte) + "h"
                                                                        : "'" + std::string(1, c) + "'";
                return check.at_pixel(glyph, row, static_cast<int>(column), shown + " is neither '.' nor '#'");
            }
            if (cells.size() != GLYPH_SIZE)
                return check.at_row(glyph, row, "the row has " + std::to_string(cells.size()) + " pixels, expected " +
                                                    std::to_string(GLYPH_SIZE));
        }
        glyphs.push_back(glyph);
        ++expected;
        i += 1 + GLYPH_SIZE;
    }
    if (expected <= FONT_LAST_CODE)
        return check.at_line(static_cast<int>(lines.size()),
                             "the file ends before " + glyph_label(expected) +
                                 "; the font needs one glyph for each code from 30 to A0");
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
            if (column == TAIL_COLUMN && g.code != CYRILLIC_SHCHA)
                return check.at_pixel(g, row, column, "column 21 must be empty: only the tail of Щ reaches it");
            if (column < left) left = column, left_row = row;
            if (column > right) right = column, right_row = row;
        }
    }
    if (right < 0) return true;
    const int left_margin = left, right_margin = GLYPH_SIZE - 1 - right;
    if (std::abs(left_margin - right_margin) > 1) {
        const std::string message = "the ink spans columns " + std::to_string(left) + " to " + std::to_string(right) +
                                    ", margins of " + std::to_string(left_margin) + " and " +
                                    std::to_string(right_margin) +
                                    " pixels: a glyph stands centred, its margins differing by one pixel at most";
        if (left_margin < right_margin) return check.at_pixel(g, left_row, left, message);
        return check.at_pixel(g, right_row, right, message);
    }
    return true;
}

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
        if (run.left + run.right != DOT_LEFT + DOT_RIGHT)
            return check.at_pixel(g, row, run.left, spindle + " is centred on columns 11 and 12");
        if (row > TOP_ROW && run.width() < previous) narrowing = true;
        if (narrowing && run.width() > previous)
            return check.at_row(g, row, spindle + " widens again below a narrower row: a spindle widens, then narrows");
        previous = run.width();
        if (run.width() > widest) widest = run.width();
    }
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
    Grid lowered{};
    for (int row = 2; row <= 3; ++row) lowered[row] = ie.ink[row - 1];
    for (int row = 4; row < GLYPH_SIZE; ++row) lowered[row] = ie.ink[row];
    if (!check.same_rows(yo, lowered, 2, 3, "rows 2 and 3 of Ё are rows 1 and 2 of " + glyph_label(ie.code) +
                                                ", its top bar one row lower"))
        return false;
    return check.same_rows(yo, lowered, 4, BASELINE_ROW, "rows 4 to 22 of Ё are those of " + glyph_label(ie.code));
}

bool check_glyph(const ArtGlyph& g, const std::vector<ArtGlyph>& glyphs, Checker& check) {
    auto glyph_of = [&glyphs](int code) -> const ArtGlyph& { return glyphs[code - FONT_FIRST_CODE]; };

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
        for (int row : {TOP_ROW, BASELINE_ROW}) {
            if (runs_of(g.ink, row).empty())
                return check.at_row(g, row, row == TOP_ROW ? "digits and capitals reach up to row 1"
                                                           : "digits and capitals stand on row 22");
        }
    }
    for (const LatinTwin& twin : LATIN_TWINS)
        if (twin.cyrillic == g.code)
            return check.same_rows(g, glyph_of(twin.latin).ink, 0, GLYPH_SIZE - 1,
                                   "must be the very same as " + glyph_label(twin.latin));

    switch (g.code) {
    case CYRILLIC_YO:
        return check_yo(g, glyph_of(CYRILLIC_IE), check);
    case FULL_STOP:
        return check.same_rows(g, expected_full_stop(), 0, GLYPH_SIZE - 1,
                               "the full stop is a 4 x 4 dot with its corners cut, rows 19 to 22, columns 10 to 13");
    case COMMA:
        return check.same_rows(g, expected_comma(), 0, GLYPH_SIZE - 1,
                               "the comma is the dot on rows 17 to 20, columns 10 to 13, with its tail down to row 22");
    case HYPHEN:
        return check.same_rows(g, expected_hyphen(), 0, GLYPH_SIZE - 1,
                               "the hyphen is a bar on rows 11 and 12, columns 7 to 16");
    case EXCLAMATION_MARK:
        return check_exclamation_mark(g, check);
    default:
        return true;
    }
}

}  // namespace

std::string font_glyph_name(int code) {
    if (code < FONT_FIRST_CODE || code > FONT_LAST_CODE) return {};
    if (code == SPACE) return "space";
    if (!shows_ink(code)) return "blank";
    if (code == CYRILLIC_YO) return utf8_of(UNICODE_CYRILLIC_YO);
    if (code >= CYRILLIC_A) return utf8_of(UNICODE_CYRILLIC_A + (code - CYRILLIC_A));
    switch (code) {
    case HYPHEN: return "-";
    case EXCLAMATION_MARK: return "!";
    case FULL_STOP: return ".";
    case COMMA: return ",";
    default: return std::string(1, static_cast<char>(code));
    }
}

bool font_pixel(const std::vector<uint8_t>& font, int code, int row, int column) {
    const size_t at = static_cast<size_t>(code - FONT_FIRST_CODE) * GLYPH_BYTES + row * GLYPH_ROW_BYTES + column / 8;
    return (font[at] >> (7 - column % 8)) & 1;
}

bool compile_font(const std::string& text, const std::string& file_name, std::vector<uint8_t>& font,
                  std::string& error, FontRules rules) {
    font.clear();
    Checker check(file_name, error);
    std::vector<ArtGlyph> glyphs;
    const bool house = rules == FontRules::house;
    if (!parse_art(text, check, house, glyphs)) return false;
    if (house) {
        for (const ArtGlyph& g : glyphs)
            if (!check_glyph(g, glyphs, check)) return false;
    }

    font.assign(FONT_BYTES, 0);
    for (const ArtGlyph& g : glyphs) {
        uint8_t* entry = &font[static_cast<size_t>(g.code - FONT_FIRST_CODE) * GLYPH_BYTES];
        for (int row = 0; row < GLYPH_SIZE; ++row)
            for (int column = 0; column < GLYPH_SIZE; ++column)
                if (g.ink[row][column]) entry[row * GLYPH_ROW_BYTES + column / 8] |= 0x80 >> (column % 8);
    }
    return true;
}

}  // namespace brimshow
