#include "host/formats/scroll_text.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>

#include "host/formats/code_page.h"
#include "host/formats/stand_ins.h"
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

// The character whose glyph shows `c`: itself, or its capital where the font has
// only that; 0 when the font has neither.
char32_t shown_as(const GlyphSet& font, char32_t c) {
    if (font.find(c) != nullptr) return c;
    const char32_t capital = capital_of(c);
    return capital != 0 && font.find(capital) != nullptr ? capital : 0;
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
    // Glyphs of other fonts, for what the font lacks; a table of codes keeps to itself.
    const GlyphSet* fallback = fixed ? nullptr : options.fallback;
    std::map<char32_t, StandIn> stand_ins, drawn;
    std::vector<char32_t> stand_in_order, drawn_order;
    struct Fold {
        Modifier modifier;
        char32_t first;  // the modifier as first met
        StandIn used{};
    };
    std::vector<Fold> folds;
    std::vector<uint8_t> codes;
    std::u32string shown;  // the character of each code
    std::vector<TextCode> text_codes;
    auto emit = [&](uint8_t code, char32_t c) {
        codes.push_back(code);
        shown.push_back(c);
    };
    size_t distinct = 0;  // characters besides the space, also those past the last code
    Diagnostic summary{.code = DiagnosticCode::characters_not_scrollable, .file = file_name};
    // Each character that cannot be scrolled is listed once, at its first place, with
    // how often it stands in the text: by the character, and whether it follows one it
    // would modify, the one thing about its place that changes the words.
    struct Repeated {
        size_t listed;  // its place in summary.listed; past its end when left out
        size_t count = 0;
    };
    std::map<std::pair<char32_t, bool>, Repeated> repeated;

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
        glyphs.push_back(font.find(c) != nullptr ? font.find(c) : fallback->find(c));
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
        bool after_character = false;  // a modifier here modifies the character before it
        Modifier previous_modifier = Modifier::none;
        for (size_t k = 0; k < characters.size(); ++k) {
            const Character& character = characters[k];
            const char32_t c = character.code_point;
            // A code, or "{{" for a brace of the text.
            if (c == U'{' && k + 1 < characters.size() && characters[k + 1].code_point == U'{') {
                ++k;
            } else if (c == U'{') {
                TextCode code;
                size_t end = 0;
                if (Diagnostics problems = read_text_code(characters, k, file_name, line_number, code, end);
                    !problems.ok()) {
                    return problems;
                }
                code.before = shown.size();
                text_codes.push_back(std::move(code));
                k = end - 1;
                continue;
            }
            const Modifier modifier = modifier_of(c);
            const Modifier before = std::exchange(previous_modifier, modifier);
            // The line and paragraph separators are line breaks too.
            if (c == U' ' || c == U'\t' || c == U'\u2028' || c == U'\u2029') {
                emit(BLANK, U' ');
                after_character = false;
                continue;
            }
            // A variation selector asks for a style (text or emoji) or a variant that a
            // glyph of one colour has either way, and a phone puts U+FE0F after ❤.
            if (modifier == Modifier::variation) continue;
            // A skin tone, a keycap or a flag's tags change what the character before
            // them shows, in colour: it is shown as itself.
            if (modifier != Modifier::none && after_character && !options.strict) {
                if (modifier != Modifier::tag || before != Modifier::tag) {
                    const auto found = std::find_if(folds.begin(), folds.end(),
                                                    [&](const Fold& fold) { return fold.modifier == modifier; });
                    Fold& fold = found != folds.end() ? *found : folds.emplace_back(Fold{modifier, c});
                    if (fold.used.count++ == 0)
                        fold.used.first_line = line_number, fold.used.first_column = character.column;
                }
                continue;
            }
            const bool modifies = modifier != Modifier::none && after_character;
            after_character = !is_invisible(c);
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
            // Last, a glyph of another font: the font's own look, and a stand-in in it,
            // come first.
            const Glyph* other = fallback != nullptr && !options.strict ? fallback->find(c) : nullptr;
            if (other != nullptr) {
                emit(code_for(c), c);
                StandIn& used = drawn[c];
                if (used.count++ == 0) {
                    used.first_line = line_number, used.first_column = character.column;
                    drawn_order.push_back(c);
                }
                continue;
            }
            Diagnostic problem{.code = DiagnosticCode::not_in_font,
                               .file = file_name,
                               .line = line_number,
                               .column = character.column,
                               .code_point = static_cast<int32_t>(c)};
            const std::u32string strict_stand_in = options.strict ? stand_in_of(c) : std::u32string();
            if (is_control(c)) {
                problem.code = DiagnosticCode::control_character;
                problem.words = "control character " + describe(character) + " cannot be scrolled";
            } else if (modifies) {
                problem.words = describe(character) +
                                " is not in the font (without --strict, it would be folded "
                                "into the character before it)";
            } else if (is_invisible(c)) {
                problem.words = describe(character) +
                                ", which shows nothing, is not in the font (without --strict, it would be left out)";
            } else if (!strict_stand_in.empty()) {
                problem.words = describe(character) + " is not in the font (without --strict, '" +
                                utf8_of(strict_stand_in) + "' would stand in)";
            } else if (options.strict && fallback != nullptr && fallback->find(c) != nullptr) {
                problem.words = describe(character) + " is not in the font (without --strict, " +
                                fallback->drawn_from.at(c) + " would draw it)";
            } else {
                problem.words = describe(character) + " is not in the font";
            }
            Repeated& again =
                repeated.try_emplace(std::pair(c, modifies), Repeated{summary.listed.size()}).first->second;
            if (again.count++ == 0) summary.list(std::move(problem));
        }
    }
    for (const auto& [character, again] : repeated) {
        if (again.count > 1 && again.listed < summary.listed.size()) {
            summary.listed[again.listed].words +=
                " (here and " + with_commas(again.count - 1) + (again.count == 2 ? " more time)" : " more times)");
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
        if (fallback != nullptr && !options.strict && !fallback->name.empty()) {
            repertoire.words +=
                "; emoji and signs it lacks come from " + fallback->name + ", letters and digits from the font alone";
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
        for (TextCode& code : text_codes) code.before += leading < SLOTS_PER_FRAME ? SLOTS_PER_FRAME - leading : 0;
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
    out.codes = std::move(text_codes);
    out.characters = distinct;
    out.from_fallback.assign(drawn_order.begin(), drawn_order.end());
    if (fixed) {
        out.font = font.table;
    } else {
        out.font.assign(glyphs.size() * GLYPH_BYTES, 0);
        for (size_t entry = 1; entry < glyphs.size(); ++entry) {
            std::copy(glyphs[entry]->begin(), glyphs[entry]->end(), out.font.begin() + entry * GLYPH_BYTES);
        }
    }
    // One note for each character shown otherwise than as itself, each kind of
    // modifier folded, each character drawn from another font: what and how often, and
    // where first. The place is in the words ("first at"), so the note leaves its file
    // out and no place is printed before them.
    const auto note_of = [&](DiagnosticCode code, char32_t c, const StandIn& used) {
        return Diagnostic{.code = code,
                          .severity = Severity::note,
                          .line = used.first_line,
                          .column = used.first_column,
                          .code_point = static_cast<int32_t>(c)};
    };
    const auto times = [](size_t count) { return count == 1 ? std::string("once") : std::to_string(count) + " times"; };
    const auto character_of = [](char32_t c) { return Character{.code_point = c, .utf8 = utf8_of(c)}; };
    for (char32_t c : stand_in_order) {
        const StandIn& used = stand_ins[c];
        const std::string first = place(file_name, used.first_line, used.first_column);
        Diagnostic note = note_of(DiagnosticCode::stand_in_used, c, used);
        if (used.replacement.empty()) {
            note.code = DiagnosticCode::invisible_left_out;
            // Between two emoji, a joiner asks for one glyph of the two (a family of
            // three people, a rainbow flag); without it they read one after another, as
            // every system that lacks the joined glyph shows them.
            const std::string joined = c == U'\u200D' ? ": what it joins is shown one after another" : "";
            note.words = describe(character_of(c)) + ", which shows nothing, is left out " + times(used.count) +
                         ", first at " + first + joined + " (--strict refuses it instead)";
        } else {
            note.words = describe(character_of(c)) + " is not in the font: '" + utf8_of(used.replacement) +
                         "' stands in for it " + times(used.count) + ", first at " + first +
                         " (--strict refuses it instead)";
        }
        out.notes.push_back(std::move(note));
    }
    for (const Fold& fold : folds) {
        const std::string first = place(file_name, fold.used.first_line, fold.used.first_column);
        Diagnostic note = note_of(DiagnosticCode::modifier_folded, fold.first, fold.used);
        switch (fold.modifier) {
            case Modifier::skin_tone:
                note.words = "a skin tone (U+1F3FB to U+1F3FF) is folded into the emoji before it " +
                             times(fold.used.count) + ", first at " + first +
                             ": the show draws in one colour (--strict refuses it instead)";
                break;
            case Modifier::keycap:
                note.words = "the keycap U+20E3 is folded into the character before it " + times(fold.used.count) +
                             ", first at " + first + ": 1\uFE0F\u20E3 scrolls as 1 (--strict refuses it instead)";
                break;
            default:
                note.words = "the tags (U+E0020 to U+E007F) that name a flag's region are folded into the flag " +
                             times(fold.used.count) + ", first at " + first +
                             ": it scrolls as the flag before them (--strict refuses them instead)";
                break;
        }
        out.notes.push_back(std::move(note));
    }
    for (char32_t c : drawn_order) {
        const StandIn& used = drawn[c];
        Diagnostic note = note_of(DiagnosticCode::drawn_from_fallback, c, used);
        note.words = describe(character_of(c)) + " is not in " + font.name + ": drawn from " +
                     fallback->drawn_from.at(c) + " " + times(used.count) + ", first at " +
                     place(file_name, used.first_line, used.first_column) + " (--strict refuses it instead)";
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
