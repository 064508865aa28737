#include "host/formats/scroll_text.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "host/formats/code_page.h"
#include "host/formats/text_lines.h"
#include "show/contract.h"

namespace brimshow {

namespace {

// ---------------------------------------------------------------------------
// Our own scroll text

constexpr uint8_t SCROLL_BLANK = CODE_SPACE;
constexpr uint8_t SCROLL_TEXT_END = TEXT_END;

// Our own font draws the digits, the Latin and Cyrillic capitals, Ё and the space and
// four signs that scroller code moves up from below 30h.
bool scroller_code(uint8_t cp866, uint8_t& code) {
    const bool drawn = (cp866 >= '0' && cp866 <= '9') || (cp866 >= 'A' && cp866 <= 'Z') ||
                       (cp866 >= 0x80 && cp866 <= 0x9F) || cp866 == 0xF0 || cp866 == ' ' || cp866 == '!' ||
                       cp866 == '.' || cp866 == ',' || cp866 == '-';
    code = scroller_code_of_cp866(cp866);
    return drawn && code != 0;
}

// Reads the count of "@blank N"; anything but one decimal count is refused.
bool parse_blank_directive(const std::string& line, size_t& count) {
    size_t pos = line.find_first_not_of(' ', 6);
    if (line.compare(0, 6, "@blank") != 0 || pos == 6 || pos == std::string::npos) return false;
    count = 0;
    size_t digits = 0;
    for (; pos < line.size() && line[pos] >= '0' && line[pos] <= '9'; ++pos, ++digits) {
        count = count * 10 + static_cast<size_t>(line[pos] - '0');
        if (count > MAX_SCROLL_CODES) return false;
    }
    if (line.find_first_not_of(' ', pos) != std::string::npos) return false;
    return digits > 0 && count > 0;
}

}  // namespace

Diagnostics encode_scroll_text(const std::string& utf8, const std::string& file_name, std::vector<uint8_t>& out) {
    Cp866Converter cp866;
    if (!cp866.ready()) return iconv_missing();
    std::vector<uint8_t> codes;
    const auto too_long = [&](int line, int column = 0) {
        return Diagnostic{.code = DiagnosticCode::text_too_long,
                          .file = file_name,
                          .line = line,
                          .column = column,
                          .words = "the text grows longer here than the " + std::to_string(MAX_SCROLL_CODES) +
                                   " codes a 16-bit text position can reach"};
    };
    bool joining = false;  // the last line read was text, so the next one is joined with a blank
    const std::vector<std::string> lines = split_lines(utf8);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const int line_number = static_cast<int>(i) + 1;
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '@') {
            size_t count = 0;
            if (!parse_blank_directive(line, count)) {
                return Diagnostic{.code = DiagnosticCode::blank_directive_malformed,
                                  .file = file_name,
                                  .line = line_number,
                                  .words = "expected \"@blank N\" with N a count of blanks from 1 to " +
                                           std::to_string(MAX_SCROLL_CODES)};
            }
            // Checked before the blanks go in, so that many large counts cost nothing.
            if (codes.size() + count > MAX_SCROLL_CODES) return too_long(line_number);
            codes.insert(codes.end(), count, SCROLL_BLANK);
            joining = false;
            continue;
        }
        std::vector<Character> characters;
        if (Diagnostics problems = decode_line(line, file_name, line_number, characters); !problems.ok()) {
            return problems;
        }
        if (joining && codes.size() == MAX_SCROLL_CODES) return too_long(line_number);
        if (joining) codes.push_back(SCROLL_BLANK);
        for (const Character& character : characters) {
            uint8_t byte = 0;
            uint8_t code = 0;
            if (!cp866.convert(character, byte) || !scroller_code(byte, code)) {
                return Diagnostic{.code = DiagnosticCode::not_in_scroller_code,
                                  .file = file_name,
                                  .line = line_number,
                                  .column = character.column,
                                  .code_point = static_cast<int32_t>(character.code_point),
                                  .words = "character " + describe(character) + " cannot be shown by the scroller"};
            }
            if (codes.size() == MAX_SCROLL_CODES) return too_long(line_number, character.column);
            codes.push_back(code);
        }
        if (line.back() == ' ') {
            size_t first_trailing = characters.size();
            while (first_trailing > 0 && characters[first_trailing - 1].code_point == ' ') --first_trailing;
            return Diagnostic{.code = DiagnosticCode::trailing_space,
                              .file = file_name,
                              .line = line_number,
                              .column = static_cast<int>(first_trailing) + 1,
                              .code_point = ' ',
                              .words = "space at the end of a line; write blanks inside a line or with \"@blank N\""};
        }
        joining = true;
    }
    if (codes.empty())
        return Diagnostic{.code = DiagnosticCode::no_text, .file = file_name, .words = "no text to scroll"};
    codes.push_back(SCROLL_TEXT_END);
    out = std::move(codes);
    return {};
}

// ---------------------------------------------------------------------------
// Anyone's text, in a show's own numbering

namespace {

// The capital of a small letter, or 0 when it has none.
char32_t capital_of(char32_t c) {
    const utf8proc_int32_t upper = utf8proc_toupper(static_cast<utf8proc_int32_t>(c));
    return upper != static_cast<utf8proc_int32_t>(c) ? static_cast<char32_t>(upper) : 0;
}

// A character that shows nothing (a zero-width space or joiner, a direction mark, a
// soft hyphen, a byte order mark inside the text): text copied from a web page or a
// word processor carries them unseen.
bool is_invisible(char32_t c) {
    return c != 0 && !is_control(c) && utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_CF;
}

// What stands in for a character that a font lacks: signs that have a plain form, a
// letter with a diacritic its base letter (by Unicode decomposition), a wide or
// ligature form its plain letters (by compatibility decomposition), any space a
// space. Empty when there is none; an invisible character is left out, and has none.
std::u32string stand_in_of(char32_t c) {
    switch (c) {
        case U'‘':
        case U'’':
        case U'‚':
        case U'‛':
        case U'′':
        case U'ʼ': return U"'";
        case U'“':
        case U'”':
        case U'„':
        case U'‟':
        case U'«':
        case U'»':
        case U'″': return U"\"";
        case U'‐':
        case U'‑':
        case U'‒':
        case U'–':
        case U'—':
        case U'―':
        case U'−': return U"-";
        case U'…': return U"...";
        case U'ß': return U"ss";
        default: break;
    }
    if (utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_ZS) return U" ";
    for (const int rule : {int{UTF8PROC_DECOMPOSE}, UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT}) {
        utf8proc_int32_t decomposed[8];
        int last_boundclass = 0;
        const utf8proc_ssize_t length =
            utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), decomposed, 8,
                                    static_cast<utf8proc_option_t>(rule | UTF8PROC_STRIPMARK), &last_boundclass);
        if (length >= 1 && length <= 4 && !(length == 1 && static_cast<char32_t>(decomposed[0]) == c)) {
            std::u32string plain(decomposed, decomposed + length);
            // A compatibility form only where it gives printable characters of its own.
            if (std::none_of(plain.begin(), plain.end(), [](char32_t p) { return is_control(p) || is_invisible(p); }))
                return plain;
        }
    }
    return {};
}

// The character whose glyph shows `c`: itself, or its capital where the font has
// only that; 0 when the font has neither.
char32_t shown_as(const GlyphSet& font, char32_t c) {
    if (font.find(c) != nullptr) return c;
    const char32_t capital = capital_of(c);
    return capital != 0 && font.find(capital) != nullptr ? capital : 0;
}

std::string utf8_of(const std::u32string& text) {
    std::string bytes;
    for (char32_t c : text) bytes += brimshow::utf8_of(c);
    return bytes;
}

// A stand-in as used, for the one note per character: what stood in, how often, and
// where first.
struct StandIn {
    std::u32string replacement;
    size_t count = 0;
    int first_line = 0;
    int first_column = 0;
};

}  // namespace

std::u32string characters_wanted(const std::string& text) {
    const std::string utf8 = composed(text);
    std::set<char32_t> wanted;
    auto add = [&wanted](char32_t c) { wanted.insert(c); };
    size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t c = 0;
        if (!next_code_point(utf8, pos, c)) {
            ++pos;
            continue;
        }
        if (c == U'\n' || c == U'\r' || c == U'\t' || c == U' ' || is_invisible(c) || wanted.count(c) != 0) continue;
        add(c);
        if (const char32_t capital = capital_of(c)) add(capital);
        for (char32_t s : stand_in_of(c)) {
            add(s);
            if (const char32_t capital = capital_of(s)) add(capital);
        }
    }
    return std::u32string(wanted.begin(), wanted.end());
}

Diagnostics encode_plain_scroll_text(const std::string& text, const std::string& file_name, const GlyphSet& font,
                                     const PlainTextOptions& options, ShowText& out) {
    const std::string utf8 = composed(text);
    // A glyph table of codes keeps its own numbering; any other font is numbered here.
    const bool fixed = !font.table.empty();
    const uint8_t BLANK = fixed ? CODE_SPACE : FIRST_CODE;  // the space and the padding
    std::vector<const Glyph*> glyphs = {nullptr};           // by code - 30h; the blank first
    std::map<char32_t, uint8_t> codes_of;
    std::map<char32_t, uint8_t> table_codes;
    if (fixed) {
        for (int code = FIRST_CODE; code <= LAST_CODE; ++code) {
            const char32_t c = character_of_code(static_cast<uint8_t>(code));
            if (c != 0 && font.find(c) != nullptr) table_codes[c] = static_cast<uint8_t>(code);
        }
    }
    std::map<char32_t, StandIn> stand_ins;
    std::vector<char32_t> stand_in_order;
    std::vector<uint8_t> codes;
    std::u32string shown;  // the character of each code
    auto emit = [&](uint8_t code, char32_t c) {
        codes.push_back(code);
        shown.push_back(c);
    };
    size_t distinct = 0;  // characters besides the space, also those past the last code
    Diagnostic summary{.code = DiagnosticCode::characters_not_scrollable, .file = file_name};

    // The code of a character the font shows, numbered on first use; the blank once the
    // numbering has run out, the character counted all the same so that the message
    // gives the count.
    auto code_for = [&](char32_t c) {
        const auto found = codes_of.find(c);
        if (found != codes_of.end()) return found->second;
        ++distinct;
        if (fixed) {
            codes_of.emplace(c, table_codes.at(c));
            return table_codes.at(c);
        }
        if (glyphs.size() > MAX_SHOW_CHARACTERS) return BLANK;
        const uint8_t code = static_cast<uint8_t>(FIRST_CODE + glyphs.size());
        glyphs.push_back(font.find(c));
        codes_of.emplace(c, code);
        return code;
    };

    const std::vector<std::string> lines = split_lines(utf8);
    for (size_t i = 0; i < lines.size(); ++i) {
        const int line_number = static_cast<int>(i) + 1;
        std::vector<Character> characters;
        if (Diagnostics problems = decode_line(lines[i], file_name, line_number, characters, utf8); !problems.ok()) {
            return problems;
        }
        if (i > 0) emit(BLANK, U' ');  // a line break reads as a space
        for (const Character& character : characters) {
            const char32_t c = character.code_point;
            // The line and paragraph separators are line breaks too.
            if (c == U' ' || c == U'\t' || c == U'\u2028' || c == U'\u2029') {
                emit(BLANK, U' ');
                continue;
            }
            if (const char32_t glyph = is_control(c) ? 0 : shown_as(font, c)) {
                emit(code_for(glyph), glyph);
                continue;
            }
            if (is_invisible(c) && !options.strict) {
                StandIn& used = stand_ins[c];
                if (used.count++ == 0) {
                    used.first_line = line_number, used.first_column = character.column;
                    stand_in_order.push_back(c);
                }
                continue;
            }
            const std::u32string stand_in = is_control(c) || options.strict ? std::u32string() : stand_in_of(c);
            const bool shown = !stand_in.empty() && std::all_of(stand_in.begin(), stand_in.end(), [&](char32_t s) {
                return s == U' ' || shown_as(font, s) != 0;
            });
            if (shown) {
                for (char32_t s : stand_in) {
                    if (s == U' ') {
                        emit(BLANK, U' ');
                    } else {
                        emit(code_for(shown_as(font, s)), shown_as(font, s));
                    }
                }
                StandIn& used = stand_ins[c];
                if (used.count++ == 0) {
                    used.replacement = stand_in;
                    used.first_line = line_number, used.first_column = character.column;
                    stand_in_order.push_back(c);
                }
                continue;
            }
            Diagnostic problem{.code = DiagnosticCode::not_in_font,
                               .file = file_name,
                               .line = line_number,
                               .column = character.column,
                               .code_point = static_cast<int32_t>(c)};
            if (is_control(c)) {
                problem.code = DiagnosticCode::control_character;
                problem.words = "control character " + describe(character) + " cannot be scrolled";
            } else if (is_invisible(c)) {
                problem.words = describe(character) +
                                ", which shows nothing, is not in the font (without --strict, it would be left out)";
            } else if (!options.strict || stand_in_of(c).empty()) {
                problem.words = describe(character) + " is not in the font";
            } else {
                problem.words = describe(character) + " is not in the font (without --strict, '" +
                                utf8_of(stand_in_of(c)) + "' would stand in)";
            }
            summary.list(std::move(problem));
        }
    }
    if (summary.problems() != 0) {
        summary.words = summary.problems() == 1 ? "1 character cannot be scrolled"
                                                : std::to_string(summary.problems()) + " characters cannot be scrolled";
        Diagnostic repertoire{.code = DiagnosticCode::font_repertoire, .severity = Severity::note};
        if (font.complete) {
            repertoire.words = font.name + " has " + characters_of(font) + " and the space";
            if (font.glyphs.size() > 0) repertoire.words += " (brimshow font --sheet FILE.png draws them)";
        } else {
            repertoire.words = font.name + " has no glyph for them";
        }
        repertoire.words += "; --font FILE.ttf, .otf, .txt or .png brings a font with more";
        Diagnostics problems = std::move(summary);
        problems.list.push_back(std::move(repertoire));
        return problems;
    }
    if (distinct > MAX_SHOW_CHARACTERS) {
        return Diagnostic{.code = DiagnosticCode::too_many_characters,
                          .file = file_name,
                          .words = "the text uses " + std::to_string(distinct) +
                                   " different characters besides the space; a show holds " +
                                   std::to_string(MAX_SHOW_CHARACTERS) + " at most, codes 31h to FFh"};
    }
    if (std::all_of(codes.begin(), codes.end(), [BLANK](uint8_t code) { return code == BLANK; })) {
        return Diagnostic{.code = DiagnosticCode::no_text, .file = file_name, .words = "no text to scroll"};
    }
    if (options.padding) {
        // Blanks enough that the first frame and the last show an empty band.
        const auto not_blank = [BLANK](uint8_t c) { return c != BLANK; };
        const size_t leading = std::find_if(codes.begin(), codes.end(), not_blank) - codes.begin();
        const size_t trailing = std::find_if(codes.rbegin(), codes.rend(), not_blank) - codes.rbegin();
        if (leading < SLOTS_PER_FRAME) codes.insert(codes.begin(), SLOTS_PER_FRAME - leading, BLANK);
        if (trailing < SLOTS_PER_FRAME) codes.insert(codes.end(), SLOTS_PER_FRAME - trailing, BLANK);
        if (leading < SLOTS_PER_FRAME) shown.insert(shown.begin(), SLOTS_PER_FRAME - leading, U' ');
        if (trailing < SLOTS_PER_FRAME) shown.insert(shown.end(), SLOTS_PER_FRAME - trailing, U' ');
    }
    if (codes.size() > MAX_SCROLL_CODES) {
        return Diagnostic{.code = DiagnosticCode::text_too_long,
                          .file = file_name,
                          .words = "the text has " + std::to_string(codes.size()) + " codes, more than the " +
                                   std::to_string(MAX_SCROLL_CODES) + " a 16-bit text position can reach"};
    }
    codes.push_back(TEXT_END);

    out = ShowText();
    out.text = std::move(codes);
    out.shown = std::move(shown);
    out.characters = distinct;
    if (fixed) {
        out.font = font.table;
    } else {
        out.font.assign(glyphs.size() * GLYPH_BYTES, 0);
        for (size_t entry = 1; entry < glyphs.size(); ++entry) {
            std::copy(glyphs[entry]->begin(), glyphs[entry]->end(), out.font.begin() + entry * GLYPH_BYTES);
        }
    }
    for (char32_t c : stand_in_order) {
        const StandIn& used = stand_ins[c];
        Character shown;
        shown.code_point = c;
        shown.utf8 = brimshow::utf8_of(c);
        const std::string times = used.count == 1 ? "once" : std::to_string(used.count) + " times";
        const std::string first = place(file_name, used.first_line, used.first_column);
        // The place is in the words ("first at"), so the note leaves its file out and
        // no place is printed before them.
        Diagnostic note{.code = DiagnosticCode::stand_in_used,
                        .severity = Severity::note,
                        .line = used.first_line,
                        .column = used.first_column,
                        .code_point = static_cast<int32_t>(c)};
        if (used.replacement.empty()) {
            note.code = DiagnosticCode::invisible_left_out;
            note.words = describe(shown) + ", which shows nothing, is left out " + times + ", first at " + first +
                         " (--strict refuses it instead)";
        } else {
            note.words = describe(shown) + " is not in the font: '" + utf8_of(used.replacement) +
                         "' stands in for it " + times + ", first at " + first + " (--strict refuses it instead)";
        }
        out.notes.push_back(std::move(note));
    }
    if (!fixed && distinct > CHARACTERS_UP_TO_LAST_CODE) {
        out.notes.push_back({.code = DiagnosticCode::codes_above_a0,
                             .severity = Severity::note,
                             .words = "the text uses " + std::to_string(distinct) +
                                      " different characters besides the space: those past the " +
                                      std::to_string(CHARACTERS_UP_TO_LAST_CODE) + "th take codes above A0h"});
    }
    return {};
}

}  // namespace brimshow
