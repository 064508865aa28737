#include "host/formats/ansi_art.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "host/formats/text_lines.h"

namespace brimshow {

namespace {

constexpr uint8_t ESC = 0x1B, SUB = 0x1A, CR = 0x0D, LF = 0x0A, TAB = 0x09;
constexpr size_t SAUCE_BYTES = 128, COMMENT_LINE_BYTES = 64;
constexpr size_t SAUCE_DATA_TYPE = 94, SAUCE_WIDTH = 96, SAUCE_COMMENTS = 104, SAUCE_FLAGS = 105;
constexpr uint8_t SAUCE_CHARACTER = 1, SAUCE_ICE_COLOURS = 0x01;
// Far enough below the screen to tell the art's height in a message.
constexpr int MOST_ROWS_READ = 1000;

// ANSI's colour numbers 0-7 (black, red, green, yellow, blue, magenta, cyan, white) as
// the VGA's attribute bits (blue 1, green 2, red 4).
constexpr uint8_t VGA_OF_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool has_sauce(const std::string& bytes) {
    return bytes.size() >= SAUCE_BYTES && bytes.compare(bytes.size() - SAUCE_BYTES, 5, "SAUCE") == 0;
}

struct Pen {
    uint8_t foreground = 7, background = 0;
    bool bold = false, blink = false, reverse = false;
    uint8_t attribute() const {
        const uint8_t fg = reverse ? background : foreground, bg = reverse ? foreground : background;
        return static_cast<uint8_t>(fg | (bold ? 0x08 : 0) | bg << 4 | (blink ? 0x80 : 0));
    }
};

// "ESC[?7h"
std::string sequence_text(const std::string& bytes, size_t from, size_t to) {
    std::string text = "ESC";
    for (size_t i = from + 1; i <= to && i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        text += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : "?";
    }
    return text;
}

}  // namespace

bool is_ansi_art(const std::string& name, const std::string& bytes) {
    std::string ending = name.size() >= 4 ? name.substr(name.size() - 4) : "";
    for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ending == ".ans" || bytes.find(static_cast<char>(ESC)) != std::string::npos || has_sauce(bytes);
}

Diagnostics read_ansi_art(const std::string& bytes, const std::string& name, AnsiArt& art) {
    art = AnsiArt();
    size_t end = bytes.size();
    int width = TEXT_SCREEN_COLUMNS;
    if (has_sauce(bytes)) {
        art.sauce = true;
        const size_t at = bytes.size() - SAUCE_BYTES;
        const uint8_t comments = static_cast<uint8_t>(bytes[at + SAUCE_COMMENTS]);
        end = at;
        const size_t comment_block = 5 + comments * COMMENT_LINE_BYTES;
        if (comments != 0 && end >= comment_block && bytes.compare(end - comment_block, 5, "COMNT") == 0) {
            end -= comment_block;
        }
        const int sauce_width =
            static_cast<uint8_t>(bytes[at + SAUCE_WIDTH]) | static_cast<uint8_t>(bytes[at + SAUCE_WIDTH + 1]) << 8;
        if (static_cast<uint8_t>(bytes[at + SAUCE_DATA_TYPE]) == SAUCE_CHARACTER && sauce_width != 0) {
            if (sauce_width > TEXT_SCREEN_COLUMNS) {
                return Diagnostic{.code = DiagnosticCode::ansi_art_too_large,
                                  .file = name,
                                  .words = "its SAUCE record says the art is " + std::to_string(sauce_width) +
                                           " columns wide; a closing screen has 80"};
            }
            width = sauce_width;
        }
        art.ice_colours = (static_cast<uint8_t>(bytes[at + SAUCE_FLAGS]) & SAUCE_ICE_COLOURS) != 0;
    }
    const size_t sub = bytes.find(static_cast<char>(SUB));
    if (sub != std::string::npos && sub < end) end = sub;

    std::vector<ScreenCell> canvas(static_cast<size_t>(TEXT_SCREEN_COLUMNS) * MOST_ROWS_READ);
    int row = 0, column = 0, saved_row = 0, saved_column = 0, rows = 0;
    Pen pen;
    size_t left_out = 0;
    std::string first_left_out;
    size_t first_left_out_at = 0;
    auto put = [&](uint8_t c) {
        // A character far below the screen makes the art too tall, even unread.
        if (row >= MOST_ROWS_READ) {
            rows = MOST_ROWS_READ;
            return;
        }
        canvas[static_cast<size_t>(row) * TEXT_SCREEN_COLUMNS + column] = {c, pen.attribute()};
        rows = std::max(rows, row + 1);
        if (++column >= width) column = 0, ++row;
    };
    for (size_t i = 0; i < end; ++i) {
        const uint8_t c = static_cast<uint8_t>(bytes[i]);
        if (c == CR) {
            column = 0;
        } else if (c == LF) {
            column = 0;
            ++row;
        } else if (c == TAB) {
            column = std::min(width - 1, (column / 8 + 1) * 8);
        } else if (c == ESC) {
            if (i + 1 >= end || bytes[i + 1] != '[') continue;
            // ESC [, parameters and intermediates, then the final byte.
            size_t j = i + 2;
            while (j < end && (static_cast<uint8_t>(bytes[j]) < 0x40 || static_cast<uint8_t>(bytes[j]) > 0x7E)) ++j;
            if (j >= end) break;
            const std::string parameters = bytes.substr(i + 2, j - i - 2);
            const char final = bytes[j];
            std::vector<int> n;
            bool plain = parameters.find_first_not_of("0123456789;") == std::string::npos;
            for (size_t from = 0; plain && from <= parameters.size();) {
                size_t semicolon = parameters.find(';', from);
                if (semicolon == std::string::npos) semicolon = parameters.size();
                const std::string one = parameters.substr(from, semicolon - from);
                n.push_back(
                    one.empty() ? -1 : static_cast<int>(std::min<long>(std::strtol(one.c_str(), nullptr, 10), 9999)));
                from = semicolon + 1;
            }
            auto count = [&](size_t k) { return k < n.size() && n[k] > 0 ? n[k] : 1; };
            bool taken = plain;
            if (plain) {
                switch (final) {
                    case 'm':
                        for (int p : n) {
                            if (p <= 0) {
                                pen = Pen();
                            } else if (p == 1) {
                                pen.bold = true;
                            } else if (p == 5) {
                                pen.blink = true;
                            } else if (p == 7) {
                                pen.reverse = true;
                            } else if (p >= 30 && p <= 37) {
                                pen.foreground = VGA_OF_ANSI[p - 30];
                            } else if (p >= 40 && p <= 47) {
                                pen.background = VGA_OF_ANSI[p - 40];
                            } else {
                                taken = false;
                            }
                        }
                        break;
                    case 'A': row = std::max(0, row - count(0)); break;
                    case 'B': row = std::min(MOST_ROWS_READ, row + count(0)); break;
                    case 'C': column = std::min(width - 1, column + count(0)); break;
                    case 'D': column = std::max(0, column - count(0)); break;
                    case 'H':
                    case 'f':
                        row = std::min(MOST_ROWS_READ, count(0) - 1);
                        column = std::min(width - 1, count(1) - 1);
                        break;
                    case 's': saved_row = row, saved_column = column; break;
                    case 'u': row = saved_row, column = saved_column; break;
                    case 'J':
                        if (!n.empty() && n[0] == 2) {
                            std::fill(canvas.begin(), canvas.end(), ScreenCell{});
                            row = column = 0;
                            rows = 0;
                        } else {
                            taken = false;
                        }
                        break;
                    case 'K':
                        if (row < MOST_ROWS_READ) {
                            const auto line = canvas.begin() + static_cast<long>(row) * TEXT_SCREEN_COLUMNS;
                            std::fill(line + column, line + TEXT_SCREEN_COLUMNS, ScreenCell{});
                        }
                        break;
                    default: taken = false; break;
                }
            }
            if (!taken) {
                if (left_out++ == 0) first_left_out = sequence_text(bytes, i, j), first_left_out_at = i;
            }
            i = j;
        } else {
            put(c);
        }
    }
    if (rows == 0) {
        return Diagnostic{.code = DiagnosticCode::screen_empty, .file = name, .words = "the art draws nothing"};
    }
    if (rows > TEXT_SCREEN_ROWS) {
        return Diagnostic{.code = DiagnosticCode::ansi_art_too_large,
                          .file = name,
                          .words = "the art is " + std::string(rows >= MOST_ROWS_READ ? "more than " : "") +
                                   std::to_string(std::min(rows, MOST_ROWS_READ)) +
                                   " rows tall; a closing screen has 25 at most"};
    }
    art.rows = rows;
    art.cells.assign(canvas.begin(), canvas.begin() + static_cast<long>(rows) * TEXT_SCREEN_COLUMNS);
    if (left_out != 0) {
        art.notes.push_back({.code = DiagnosticCode::ansi_sequences_left_out,
                             .severity = Severity::note,
                             .file = name,
                             .offset = static_cast<int64_t>(first_left_out_at),
                             .words = with_commas(left_out) + " escape " +
                                      (left_out == 1 ? "sequence that sets" : "sequences that set") +
                                      " nothing a text screen shows " + (left_out == 1 ? "was" : "were") +
                                      " left out, the first " + first_left_out});
    }
    if (rows == TEXT_SCREEN_ROWS) {
        art.notes.push_back({.code = DiagnosticCode::ansi_art_fills_screen,
                             .severity = Severity::note,
                             .file = name,
                             .words = "the art fills all 25 rows: DOS's prompt comes on its last row after the show"});
    }
    return {};
}

std::vector<uint8_t> colour_screen_bytes(const AnsiArt& art) {
    constexpr size_t MOST_A_RUN = 127, SHORTEST_RUN = 3;
    std::vector<uint8_t> out = {static_cast<uint8_t>(art.ice_colours ? 1 : 0),
                                static_cast<uint8_t>(std::min(art.rows, TEXT_SCREEN_ROWS - 1)), 0};
    const std::vector<ScreenCell>& cells = art.cells;
    auto run_at = [&](size_t i) {
        size_t n = 1;
        while (i + n < cells.size() && n < MOST_A_RUN && cells[i + n] == cells[i]) ++n;
        return n;
    };
    for (size_t i = 0; i < cells.size();) {
        const size_t run = run_at(i);
        if (run >= SHORTEST_RUN) {
            out.insert(out.end(), {static_cast<uint8_t>(0x80 | run), cells[i].attribute, cells[i].character});
            i += run;
            continue;
        }
        // Characters of one attribute, up to the next run worth its own.
        size_t n = 0;
        while (i + n < cells.size() && n < MOST_A_RUN && cells[i + n].attribute == cells[i].attribute &&
               run_at(i + n) < SHORTEST_RUN) {
            ++n;
        }
        out.push_back(static_cast<uint8_t>(n));
        out.push_back(cells[i].attribute);
        for (size_t k = 0; k < n; ++k) out.push_back(cells[i + k].character);
        i += n;
    }
    out.push_back(0);
    return out;
}

std::string write_ansi_art(const std::vector<ScreenCell>& cells, int rows, bool ice_colours) {
    constexpr uint8_t ANSI_OF_VGA[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    std::string out = "\x1b[0m";
    uint8_t attribute = PLAIN_ATTRIBUTE;
    for (int r = 0; r < rows; ++r) {
        const ScreenCell* line = &cells[static_cast<size_t>(r) * TEXT_SCREEN_COLUMNS];
        // A blank whose background is black shows nothing: the line ends before them.
        int used = TEXT_SCREEN_COLUMNS;
        while (used > 0 && line[used - 1].character == ' ' && (line[used - 1].attribute & 0xF0) == 0) --used;
        for (int c = 0; c < used; ++c) {
            if (line[c].attribute != attribute) {
                attribute = line[c].attribute;
                out += "\x1b[0";
                if (attribute & 0x08) out += ";1";
                if (attribute & 0x80) out += ";5";
                out += ";3" + std::to_string(ANSI_OF_VGA[attribute & 7]) + ";4" +
                       std::to_string(ANSI_OF_VGA[attribute >> 4 & 7]) + "m";
            }
            const uint8_t ch = line[c].character;
            const bool control = ch == LF || ch == CR || ch == TAB || ch == SUB || ch == ESC;
            out += static_cast<char>(control ? ' ' : ch);
        }
        // A full line has moved the cursor on already.
        if (used < TEXT_SCREEN_COLUMNS && r + 1 < rows) out += "\r\n";
    }
    out += "\x1b[0m";
    out += static_cast<char>(SUB);
    std::string sauce(SAUCE_BYTES, '\0');
    std::memcpy(&sauce[0], "SAUCE00", 7);
    std::fill(sauce.begin() + 7, sauce.begin() + 90, ' ');  // title, author, group, date
    const uint32_t size = static_cast<uint32_t>(out.size() - 1);
    for (int k = 0; k < 4; ++k) sauce[90 + k] = static_cast<char>(size >> (8 * k));
    sauce[SAUCE_DATA_TYPE] = static_cast<char>(SAUCE_CHARACTER);
    sauce[95] = 1;  // ANSi
    sauce[SAUCE_WIDTH] = TEXT_SCREEN_COLUMNS;
    sauce[98] = static_cast<char>(rows);
    sauce[SAUCE_FLAGS] = static_cast<char>(ice_colours ? SAUCE_ICE_COLOURS : 0);
    std::memcpy(&sauce[106], "IBM VGA", 7);
    return out + sauce;
}

}  // namespace brimshow
