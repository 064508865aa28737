#include "host/formats/closing_screen.h"

#include <array>
#include <map>
#include <string_view>

#include "host/formats/code_page.h"
#include "host/formats/stand_ins.h"
#include "host/formats/text_lines.h"
#include "show/contract.h"

namespace brimshow {

namespace {

constexpr int BOX_ROWS = 7;
constexpr int BOX_WIDTH = 80;
// Exact lengths with the pieces filled in. Lines E and F have length 0, so the template must hold
// them as empty lines; leaving them out would make the line count wrong.
constexpr std::array<int, 8> BELOW_BOX_LENGTHS = {63, 63, 61, 59, 0, 0, 61, 28};  // lines A to H
constexpr int SCREEN_LINES = BOX_ROWS + static_cast<int>(BELOW_BOX_LENGTHS.size());

constexpr uint8_t SPACE = 0x20;
constexpr uint8_t DOS_STRING_END = TEXT_END;  // "$"
constexpr size_t SCREEN_COLUMNS = 80;
constexpr size_t SCREEN_ROWS = 25;

// A piece of ours, where it stands once filled in (the screen line counted from 0
// over the box rows and then lines A to H, and the column from 0) and how long it
// must be for the box and the lines to keep their layout.
struct PieceRule {
    // The name as written before "=" in the pieces file and between braces in the template.
    const char* key;
    // Counted in characters, not in UTF-8 bytes: a Cyrillic letter takes two bytes in the file but
    // counts as one here.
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

// The byte is what gets compared; the string serves only for error messages. The pointer is not
// owned, so what it points to must outlive the FrameChar.
struct FrameChar {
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

// A row without text has the span 1 to 0, which no column can lie in, so its whole inside is
// compared with the fill. In a row with text the span itself is left free: in row 5, for instance,
// columns 26 to 55 may hold any accepted character, but 1 to 25 and 56 to 78 must be spaces.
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
// The opening bracket takes columns 26 to 28 and the closing one 54 to 56, which leaves exactly 25
// columns for the maker's name and fills the row's text span of 26 to 56.
constexpr int TITLE_OPEN_COLUMN = 26;
constexpr int TITLE_CLOSE_COLUMN = 54;
constexpr std::string_view TITLE_OPEN = "-= ";
constexpr std::string_view TITLE_CLOSE = " =-";

// Names a line as the messages count it: 0 gives "box row 1", 6 gives "box row 7", 7 gives "line
// A" and 14 gives "line H".
std::string screen_line_name(int screen_line) {
    if (screen_line < BOX_ROWS) return "box row " + std::to_string(screen_line + 1);
    return std::string("line ") + static_cast<char>('A' + screen_line - BOX_ROWS);
}

// Returns null for a key that is not in the table. The match is exact, upper and lower case
// included.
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
// has to take exactly one column of the layout. `at` is the place the problem is
// told at, and `prefix` what its words begin with.
Diagnostics closing_byte(Cp866Converter& cp866, const Character& character, const Diagnostic& at,
                         const std::string& prefix, uint8_t& byte) {
    Diagnostic problem = at;
    problem.code_point = static_cast<int32_t>(character.code_point);
    if (is_control(character.code_point)) {
        problem.code = DiagnosticCode::control_character;
        problem.words = prefix + "control character " + describe(character) + "; every character must take one column";
        return problem;
    }
    if (!cp866.convert(character, byte)) {
        problem.code = DiagnosticCode::not_in_code_page_866;
        problem.words = prefix + "character " + describe(character) + " is not in code page 866";
        return problem;
    }
    if (byte == DOS_STRING_END) {
        problem.code = DiagnosticCode::dollar_in_text;
        problem.byte = byte;
        problem.words = prefix + "\"$\" would end the DOS string there; the text may hold no \"$\"";
        return problem;
    }
    return {};
}

// A problem at a line of `file`, and at a column when one is given.
Diagnostic at_line(DiagnosticCode code, const std::string& file, int line, std::string words, int column = 0) {
    return {.code = code, .file = file, .line = line, .column = column, .words = std::move(words)};
}

// A piece's value, converted once and copied into the template line later. The two vectors run in
// step: entry i of each is the same column.
struct Piece {
    int line_number = 0;
    std::vector<uint8_t> bytes;
    std::vector<std::string> shown;  // the characters as written, one a column
};

Diagnostics read_pieces(Cp866Converter& cp866, const std::string& text, const std::string& file,
                        std::map<std::string, Piece>& pieces) {
    const std::vector<std::string> lines = split_lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        const int line_number = static_cast<int>(i) + 1;
        const std::string line = trim(lines[i]);
        if (line.empty() || line[0] == '#') continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            return at_line(DiagnosticCode::piece_line_malformed, file, line_number, "expected \"key = value\"");
        }
        const std::string key = trim(line.substr(0, equals));
        std::string value = trim(line.substr(equals + 1));
        const PieceRule* rule = find_piece_rule(key);
        if (rule == nullptr) {
            return at_line(DiagnosticCode::unknown_piece, file, line_number,
                           "unknown piece \"" + printable(key) + "\" (known: " + known_piece_keys() + ")");
        }
        if (pieces.count(key) != 0) {
            return at_line(DiagnosticCode::piece_given_twice, file, line_number,
                           key + " is given twice, first on line " + std::to_string(pieces[key].line_number));
        }
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);

        std::vector<Character> characters;
        if (Diagnostics problems = decode_line(value, file, line_number, characters); !problems.ok()) return problems;
        Piece piece;
        piece.line_number = line_number;
        for (const Character& character : characters) {
            uint8_t byte = 0;
            Diagnostics problems =
                closing_byte(cp866, character, at_line(DiagnosticCode{}, file, line_number, ""), key + ": ", byte);
            if (!problems.ok()) return problems;
            piece.bytes.push_back(byte);
            piece.shown.push_back(character.utf8);
        }
        if (static_cast<int>(piece.bytes.size()) != rule->length) {
            return at_line(DiagnosticCode::piece_wrong_length, file, line_number,
                           key + " is " + count_of_characters(piece.bytes.size()) + " long, it must be exactly " +
                               std::to_string(rule->length));
        }
        pieces.emplace(key, std::move(piece));
    }
    for (const PieceRule& rule : PIECE_RULES) {
        if (pieces.count(rule.key) == 0) {
            return Diagnostic{
                .code = DiagnosticCode::piece_missing,
                .file = file,
                .words = std::string("piece ") + rule.key + " is missing (" + count_of_characters(rule.length) + ")"};
        }
    }
    return {};
}

// One line of the screen with the pieces filled in.
struct ScreenLine {
    // Kept because comment lines make the template's line numbers differ from the screen's.
    int line_number = 0;  // in the template
    std::vector<uint8_t> bytes;
    std::vector<std::string> shown;
};

// Where a piece really landed, for comparison with its PieceRule. The column is that of the filled
// line, not of the template, where a placeholder is seldom as wide as its value.
struct PiecePlace {
    int screen_line = -1;
    int column = 0;
    int line_number = 0;
};

Diagnostics fill_line(Cp866Converter& cp866, const std::string& line, const std::string& file, int line_number,
                      int screen_line, const std::map<std::string, Piece>& pieces,
                      std::map<std::string, PiecePlace>& placed, ScreenLine& out) {
    std::vector<Character> characters;
    if (Diagnostics problems = decode_line(line, file, line_number, characters); !problems.ok()) return problems;
    out.line_number = line_number;
    for (size_t i = 0; i < characters.size(); ++i) {
        const Character& character = characters[i];
        if (character.code_point == '{') {
            std::string key;
            size_t close = i + 1;
            while (close < characters.size() && characters[close].code_point != '}') key += characters[close++].utf8;
            if (close == characters.size()) {
                return at_line(DiagnosticCode::brace_unclosed, file, line_number, "\"{\" without its \"}\"",
                               character.column);
            }
            const auto piece = pieces.find(key);
            if (piece == pieces.end()) {
                return at_line(DiagnosticCode::unknown_piece, file, line_number,
                               "unknown piece {" + printable(key) + "} (known: " + known_piece_keys() + ")",
                               character.column);
            }
            if (placed.count(key) != 0) {
                return at_line(DiagnosticCode::piece_given_twice, file, line_number,
                               "{" + key + "} stands twice, first on line " + std::to_string(placed[key].line_number),
                               character.column);
            }
            placed[key] = {screen_line, static_cast<int>(out.bytes.size()), line_number};
            out.bytes.insert(out.bytes.end(), piece->second.bytes.begin(), piece->second.bytes.end());
            out.shown.insert(out.shown.end(), piece->second.shown.begin(), piece->second.shown.end());
            i = close;
            continue;
        }
        uint8_t byte = 0;
        Diagnostics problems = closing_byte(
            cp866, character, at_line(DiagnosticCode{}, file, line_number, "", character.column), "", byte);
        if (!problems.ok()) return problems;
        out.bytes.push_back(byte);
        out.shown.push_back(character.utf8);
    }
    return {};
}

Diagnostics check_box_row(const ScreenLine& row, int index, const std::string& file) {
    const std::string name = screen_line_name(index);
    if (static_cast<int>(row.bytes.size()) != BOX_WIDTH) {
        return at_line(DiagnosticCode::screen_line_wrong_length, file, row.line_number,
                       name + " is " + count_of_characters(row.bytes.size()) +
                           " long with the pieces filled in, it must be exactly " + std::to_string(BOX_WIDTH));
    }
    const BoxRowRule& rule = BOX_RULES[index];
    Diagnostics problems;
    const auto expect = [&](int column, FrameChar wanted) {
        if (row.bytes[column] == wanted.byte) return true;
        Diagnostic problem = at_line(DiagnosticCode::frame_broken, file, row.line_number,
                                     name + ", column " + std::to_string(column) + " (from 0): expected '" +
                                         wanted.shown + "', found '" + row.shown[column] + "'");
        problem.x = column;
        problem.byte = row.bytes[column];
        problems = problem;
        return false;
    };
    if (!expect(0, rule.left) || !expect(BOX_WIDTH - 1, rule.right)) return problems;
    for (int column = 1; column < BOX_WIDTH - 1; ++column) {
        if (column >= rule.text_first && column <= rule.text_last) continue;
        if (!expect(column, rule.fill)) return problems;
    }
    const auto expect_text = [&](int first, std::string_view text) {
        for (size_t i = 0; i < text.size(); ++i) {
            const std::string shown(1, text[i]);
            if (!expect(first + static_cast<int>(i), {static_cast<uint8_t>(text[i]), shown.c_str()})) return false;
        }
        return true;
    };
    if (index == TITLE_ROW) {
        if (expect_text(TITLE_OPEN_COLUMN, TITLE_OPEN)) expect_text(TITLE_CLOSE_COLUMN, TITLE_CLOSE);
    }
    return problems;
}

}  // namespace

Diagnostics encode_closing_text(const std::string& template_utf8, const std::string& template_name,
                                const std::string& pieces_utf8, const std::string& pieces_name,
                                std::vector<uint8_t>& out) {
    Cp866Converter cp866;
    if (!cp866.ready()) return iconv_missing();
    std::map<std::string, Piece> pieces;
    if (Diagnostics problems = read_pieces(cp866, pieces_utf8, pieces_name, pieces); !problems.ok()) return problems;

    std::vector<ScreenLine> screen;
    std::map<std::string, PiecePlace> placed;
    const std::vector<std::string> lines = split_lines(template_utf8);
    for (size_t i = 0; i < lines.size(); ++i) {
        const int line_number = static_cast<int>(i) + 1;
        if (!lines[i].empty() && lines[i][0] == '#') continue;
        if (static_cast<int>(screen.size()) == SCREEN_LINES) {
            return at_line(DiagnosticCode::template_line_count, template_name, line_number,
                           "one line too many; the box has " + std::to_string(BOX_ROWS) + " rows and " +
                               std::to_string(BELOW_BOX_LENGTHS.size()) + " lines (A to H) follow it");
        }
        ScreenLine filled;
        Diagnostics problems = fill_line(cp866, lines[i], template_name, line_number, static_cast<int>(screen.size()),
                                         pieces, placed, filled);
        if (!problems.ok()) return problems;
        screen.push_back(std::move(filled));
    }
    if (static_cast<int>(screen.size()) != SCREEN_LINES) {
        return Diagnostic{.code = DiagnosticCode::template_line_count,
                          .file = template_name,
                          .words = std::to_string(screen.size()) + " lines besides comments, expected " +
                                   std::to_string(SCREEN_LINES) + ": the box's " + std::to_string(BOX_ROWS) +
                                   " rows and lines A to H"};
    }

    for (const PieceRule& rule : PIECE_RULES) {
        const std::string wanted = screen_line_name(rule.screen_line) + " from column " + std::to_string(rule.column);
        const auto found = placed.find(rule.key);
        if (found == placed.end()) {
            return Diagnostic{.code = DiagnosticCode::piece_missing,
                              .file = template_name,
                              .words = "{" + std::string(rule.key) + "} does not appear; it belongs in " + wanted +
                                       " (columns from 0)"};
        }
        const PiecePlace& at = found->second;
        if (at.screen_line != rule.screen_line || at.column != rule.column) {
            return at_line(DiagnosticCode::piece_misplaced, template_name, at.line_number,
                           "{" + std::string(rule.key) + "} lands in " + screen_line_name(at.screen_line) +
                               " from column " + std::to_string(at.column) + "; it belongs in " + wanted +
                               " (columns from 0)");
        }
    }

    for (int index = 0; index < BOX_ROWS; ++index) {
        if (Diagnostics problems = check_box_row(screen[index], index, template_name); !problems.ok()) return problems;
    }
    for (size_t i = 0; i < BELOW_BOX_LENGTHS.size(); ++i) {
        const ScreenLine& line = screen[BOX_ROWS + i];
        if (static_cast<int>(line.bytes.size()) != BELOW_BOX_LENGTHS[i]) {
            return at_line(
                DiagnosticCode::screen_line_wrong_length, template_name, line.line_number,
                screen_line_name(BOX_ROWS + static_cast<int>(i)) + " is " + count_of_characters(line.bytes.size()) +
                    " long with the pieces filled in, it must be exactly " + std::to_string(BELOW_BOX_LENGTHS[i]));
        }
    }

    // An empty first screen line, the box, an empty line and the lines below it.
    std::vector<std::vector<uint8_t>> lines_out = {{}};
    for (const ScreenLine& line : screen) {
        if (lines_out.size() == 1 + BOX_ROWS) lines_out.emplace_back();
        lines_out.push_back(line.bytes);
    }
    out = lay_out_screen(lines_out);
    return {};
}

// Joins the lines as DOS will print them, with no break after the last. The lines should hold at
// most 80 characters, as both callers make sure; a longer one would get no break and run on into
// the next. For the fixed layout that gives 560 box bytes, 335 below the box, nine breaks of two
// bytes and the "$": 914 in all.
std::vector<uint8_t> lay_out_screen(const std::vector<std::vector<uint8_t>>& lines) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < lines.size(); ++i) {
        // A line of 80 characters has already moved the cursor to the next line.
        if (i > 0 && lines[i - 1].size() < SCREEN_COLUMNS) bytes.insert(bytes.end(), {'\r', '\n'});
        bytes.insert(bytes.end(), lines[i].begin(), lines[i].end());
    }
    bytes.push_back(DOS_STRING_END);
    return bytes;
}

namespace {

// A character that code page 866 lacks shown as its stand-in, for the one note per
// character: what stood in, how often, where first.
struct ScreenStandIn {
    std::u32string replacement;  // empty: left out, since it shows nothing
    size_t count = 0;
    int first_line = 0;
    int first_column = 0;
};

// The code-page-866 bytes of a stand-in, when it has one that code page 866 has whole.
bool stand_in_bytes(Cp866Converter& cp866, char32_t c, std::u32string& replacement, std::vector<uint8_t>& bytes) {
    replacement = stand_in_of(c);
    bytes.clear();
    for (char32_t s : replacement) {
        uint8_t byte = 0;
        if (is_control(s) || !cp866.convert({.code_point = s, .utf8 = utf8_of(s)}, byte) || byte == DOS_STRING_END)
            return false;
        bytes.push_back(byte);
    }
    return !bytes.empty();
}

}  // namespace

Diagnostics encode_screen_text(const std::string& text, const std::string& file_name, std::vector<uint8_t>& out,
                               const ScreenTextOptions& options, std::vector<Diagnostic>* notes) {
    Cp866Converter cp866;
    if (!cp866.ready()) return iconv_missing();
    // A letter saved as its base and an accent takes one column, as the composed
    // letter of code page 866 that the reader sees.
    const std::string utf8 = composed(text);
    const std::vector<std::string> lines = split_lines(utf8);
    if (lines.empty()) {
        return Diagnostic{
            .code = DiagnosticCode::screen_empty, .file = file_name, .words = "the closing screen is empty"};
    }
    Diagnostic summary{.code = DiagnosticCode::closing_screen_problems, .file = file_name};
    if (lines.size() > SCREEN_ROWS) {
        summary.list(at_line(DiagnosticCode::screen_too_many_lines, file_name, SCREEN_ROWS + 1,
                             "the closing screen has " + std::to_string(lines.size()) + " lines; the text screen has " +
                                 std::to_string(SCREEN_ROWS)));
    }
    std::map<char32_t, ScreenStandIn> stand_ins;
    std::vector<char32_t> stand_in_order;
    std::vector<std::vector<uint8_t>> screen;
    for (size_t i = 0; i < lines.size(); ++i) {
        const int line_number = static_cast<int>(i) + 1;
        std::vector<Character> characters;
        if (Diagnostics problems = decode_line(lines[i], file_name, line_number, characters, utf8); !problems.ok()) {
            return problems;
        }
        std::vector<uint8_t> bytes;
        std::vector<int> columns;  // the column of the character each byte shows
        bool lengthened = false;   // by a stand-in of more than one character
        for (const Character& character : characters) {
            const char32_t c = character.code_point;
            uint8_t byte = 0;
            Diagnostics problems = closing_byte(
                cp866, character, at_line(DiagnosticCode{}, file_name, line_number, "", character.column), "", byte);
            std::u32string replacement;
            std::vector<uint8_t> stand_in;
            const bool lacking = !problems.ok() && problems.list.front().code == DiagnosticCode::not_in_code_page_866;
            // A variation selector asks for a style that text mode has no choice of.
            if (lacking && modifier_of(c) == Modifier::variation) continue;
            if (lacking && !options.strict && (is_invisible(c) || stand_in_bytes(cp866, c, replacement, stand_in))) {
                ScreenStandIn& used = stand_ins[c];
                if (used.count++ == 0) {
                    used.replacement = replacement;
                    used.first_line = line_number, used.first_column = character.column;
                    stand_in_order.push_back(c);
                }
                lengthened |= stand_in.size() > 1;
                bytes.insert(bytes.end(), stand_in.begin(), stand_in.end());
                columns.insert(columns.end(), stand_in.size(), character.column);
                continue;
            }
            if (!problems.ok()) {
                Diagnostic problem = std::move(problems.list.front());
                if (lacking && options.strict && stand_in_bytes(cp866, c, replacement, stand_in)) {
                    problem.words += " (without --strict, '" + utf8_of(replacement) + "' would stand in)";
                }
                summary.list(std::move(problem));
                byte = ' ';  // keeps the columns of the rest of the line
            }
            bytes.push_back(byte);
            columns.push_back(character.column);
        }
        if (bytes.size() > SCREEN_COLUMNS) {
            // Told at the character that goes past the last column.
            summary.list(at_line(DiagnosticCode::screen_line_too_long, file_name, line_number,
                                 "the line is " + count_of_characters(bytes.size()) + " long" +
                                     (lengthened ? " with its stand-ins" : "") + "; the text screen has " +
                                     std::to_string(SCREEN_COLUMNS) + " columns",
                                 columns[SCREEN_COLUMNS]));
        }
        // The cursor would wrap past the last line, and the screen would scroll its
        // first line away.
        if (line_number == SCREEN_ROWS && bytes.size() == SCREEN_COLUMNS) {
            summary.list(at_line(DiagnosticCode::screen_would_scroll, file_name, line_number,
                                 "the last of 25 lines may have 79 characters at most, or the screen scrolls up by one",
                                 columns[SCREEN_COLUMNS - 1]));
        }
        screen.push_back(std::move(bytes));
    }
    if (summary.problems() != 0) {
        summary.words = summary.problems() == 1
                            ? "1 problem in the closing screen"
                            : std::to_string(summary.problems()) + " problems in the closing screen";
        return summary;
    }
    out = lay_out_screen(screen);
    for (char32_t c : stand_in_order) {
        if (notes == nullptr) break;
        const ScreenStandIn& used = stand_ins[c];
        const Character character{.code_point = c, .utf8 = utf8_of(c)};
        const std::string times = used.count == 1 ? "once" : std::to_string(used.count) + " times";
        const std::string first = place(file_name, used.first_line, used.first_column);
        Diagnostic note{.code = DiagnosticCode::code_page_stand_in,
                        .severity = Severity::note,
                        .line = used.first_line,
                        .column = used.first_column,
                        .code_point = static_cast<int32_t>(c)};
        if (used.replacement.empty()) {
            note.code = DiagnosticCode::invisible_left_out;
            note.words = describe(character) + ", which shows nothing, is left out of the closing screen " + times +
                         ", first at " + first + " (--strict refuses it instead)";
        } else {
            const size_t more = used.replacement.size() - 1;
            note.words =
                describe(character) + " is not in code page 866: '" + utf8_of(used.replacement) +
                "' stands in for it " + times + ", first at " + first +
                (more == 0 ? ""
                           : ", " + std::to_string(more) + (more == 1 ? " column" : " columns") + " more each time") +
                " (--strict refuses it instead)";
        }
        notes->push_back(std::move(note));
    }
    return {};
}

}  // namespace brimshow
