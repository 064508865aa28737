#include "host/formats/text_codes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brimshow {

namespace {

constexpr const char* CODES_WE_HAVE =
    "the codes are {pause SECONDS}, {pace N}, {colour #RRGGBB} (or a gradient #RRGGBB,#RRGGBB, or {colour} for the "
    "text's own) and {again}; \"{{\" writes a \"{\"";

// A decimal number as people write one: digits, a full stop and more digits; no sign,
// no exponent, at most six digits after the point.
bool parse_decimal(const std::string& text, double& value) {
    if (text.empty() || text.size() > 16) return false;
    double whole = 0, scale = 1;
    bool point = false, digits = false;
    int decimals = 0;
    for (char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digits = true;
            if (point) {
                if (++decimals > 6) return false;
                scale /= 10;
                whole += (c - '0') * scale;
            } else {
                whole = whole * 10 + (c - '0');
            }
        } else {
            return false;
        }
    }
    value = whole;
    return digits;
}

std::string number_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string hex_colour(Rgb c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", c.r, c.g, c.b);
    return text;
}

}  // namespace

bool parse_gradient(const std::string& text, std::vector<Rgb>& colours) {
    colours.clear();
    size_t from = 0;
    for (;;) {
        size_t comma = text.find(',', from);
        std::string one = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        while (!one.empty() && one.front() == ' ') one.erase(one.begin());
        while (!one.empty() && one.back() == ' ') one.pop_back();
        Rgb colour;
        if (!parse_colour(one, colour) || colours.size() == MOST_GRADIENT_COLOURS) return false;
        colours.push_back(colour);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return !colours.empty();
}

std::vector<Rgb> gradient_rows(const std::vector<Rgb>& colours) {
    std::vector<Rgb> rows(GLYPH_ROWS);
    for (int r = 0; r < GLYPH_ROWS; ++r) {
        if (colours.size() == 1) {
            rows[r] = colours[0];
            continue;
        }
        // Row r stands at r / 23 of the way from the first colour to the last.
        const double at = static_cast<double>(r) * (colours.size() - 1) / (GLYPH_ROWS - 1);
        const size_t i = std::min(static_cast<size_t>(at), colours.size() - 2);
        const double f = at - static_cast<double>(i);
        auto mix = [f](uint8_t a, uint8_t b) { return static_cast<uint8_t>(std::lround(a + (b - a) * f)); };
        rows[r] = {mix(colours[i].r, colours[i + 1].r), mix(colours[i].g, colours[i + 1].g),
                   mix(colours[i].b, colours[i + 1].b)};
    }
    return rows;
}

std::string code_text(const TextCode& code) {
    switch (code.kind) {
        case TextCode::Kind::pause: return "{pause " + number_text(code.seconds) + "}";
        case TextCode::Kind::pace: return code.pace == 0 ? "{pace}" : "{pace " + number_text(code.pace) + "}";
        case TextCode::Kind::again: return "{again}";
        case TextCode::Kind::colour: {
            std::string text = "{colour";
            for (size_t i = 0; i < code.colours.size(); ++i) text += (i == 0 ? " " : ",") + hex_colour(code.colours[i]);
            return text + "}";
        }
    }
    return "{}";
}

bool has_text_codes(const std::string& utf8) {
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '{') continue;
        if (i + 1 < utf8.size() && utf8[i + 1] == '{') {
            ++i;
            continue;
        }
        return true;
    }
    return false;
}

Diagnostics read_text_code(const std::vector<Character>& line, size_t at, const std::string& file, int line_number,
                           TextCode& code, size_t& end) {
    Diagnostic problem{.file = file, .line = line_number, .column = line[at].column, .code_point = '{'};
    size_t close = at + 1;
    while (close < line.size() && line[close].code_point != U'}') ++close;
    if (close == line.size()) {
        problem.code = DiagnosticCode::brace_unclosed;
        problem.words = "\"{\" opens a code, and no \"}\" closes it on this line; \"{{\" writes a \"{\"";
        return problem;
    }
    std::string inside;
    for (size_t i = at + 1; i < close; ++i) inside += line[i].utf8;
    // The name, then what follows it, blanks trimmed.
    size_t from = inside.find_first_not_of(' ');
    from = from == std::string::npos ? inside.size() : from;
    size_t name_end = inside.find(' ', from);
    name_end = name_end == std::string::npos ? inside.size() : name_end;
    const std::string name = inside.substr(from, name_end - from);
    std::string argument = inside.substr(name_end);
    while (!argument.empty() && argument.front() == ' ') argument.erase(argument.begin());
    while (!argument.empty() && argument.back() == ' ') argument.pop_back();
    const std::string written = "{" + inside + "}";

    code = TextCode();
    code.line = line_number;
    code.column = line[at].column;
    end = close + 1;
    auto malformed = [&](const std::string& words) {
        problem.code = DiagnosticCode::text_code_malformed;
        problem.words = written + ": " + words;
        return Diagnostics(problem);
    };
    if (name == "pause") {
        code.kind = TextCode::Kind::pause;
        if (!parse_decimal(argument, code.seconds) || code.seconds < SHORTEST_PAUSE || code.seconds > LONGEST_PAUSE) {
            return malformed("a pause takes its seconds, 0.1 to 600, as {pause 2.5}");
        }
    } else if (name == "pace") {
        code.kind = TextCode::Kind::pace;
        if (!argument.empty() && (!parse_decimal(argument, code.pace) || code.pace < 1 || code.pace > 30 ||
                                  code.pace != std::floor(code.pace))) {
            return malformed("a pace takes characters a second, 1 to 30, as {pace 12}, or nothing for the show's own");
        }
    } else if (name == "colour" || name == "color") {
        code.kind = TextCode::Kind::colour;
        if (!argument.empty() && !parse_gradient(argument, code.colours)) {
            return malformed(
                "a colour is #RRGGBB, as {colour #FF8000}; a gradient down the glyphs' rows 2 to 24 of "
                "them with commas, as {colour #FF0000,#FFFF00}; {colour} is the text's own again");
        }
    } else if (name == "again") {
        code.kind = TextCode::Kind::again;
        if (!argument.empty()) return malformed("{again} takes nothing");
    } else {
        problem.code = DiagnosticCode::text_code_unknown;
        problem.words = written + " is no code we know: " + CODES_WE_HAVE;
        return problem;
    }
    return {};
}

}  // namespace brimshow
