#include "host/formats/code_page.h"

#include "host/formats/file_kinds.h"
#include "host/formats/stand_ins.h"
#include "host/formats/text_lines.h"

namespace brimshow {

// 7Fh (DEL) counts as a control too; U+00A0, the no-break space, is the first character above the
// C1 range that does not.
bool is_control(char32_t code_point) { return code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0); }

std::string describe(const Character& character) {
    const char32_t c = character.code_point;
    if (is_control(c)) return hex_code_point(c);
    // Quoted, a character that shows nothing would read as an empty quote: it is named.
    if (is_invisible(c) || c == U'\u2028' || c == U'\u2029') {
        const std::string name = invisible_name(c);
        return hex_code_point(c) + (name.empty() ? "" : " (" + name + ")");
    }
    // A mark alone is drawn on a dotted circle, as the code charts show it.
    const std::string shown = is_combining_mark(c) ? "\u25CC" + character.utf8 : character.utf8;
    return "'" + shown + "' (" + hex_code_point(c) + ")";
}

std::string count_of_characters(size_t count) {
    return std::to_string(count) + (count == 1 ? " character" : " characters");
}

std::string place(const std::string& file, int line) { return file + ":" + std::to_string(line); }

std::string place(const std::string& file, int line, int column) {
    return place(file, line) + ":" + std::to_string(column);
}

namespace {

// What a file that is not UTF-8 most likely is.
DiagnosticCode not_utf8_guess(std::string_view bytes) {
    const bool bom16 =
        bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
    if (bom16 || bytes.find('\0') != std::string_view::npos) return DiagnosticCode::not_utf8_looks_utf16;
    // Windows-1251 keeps the Cyrillic letters at C0h-FFh, so its words are runs of
    // such bytes; the accented letters of a Latin code page stand one by one among
    // plain ones.
    size_t high = 0, in_runs = 0;
    const auto letter = [&](size_t i) { return i < bytes.size() && static_cast<unsigned char>(bytes[i]) >= 0xC0; };
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) continue;
        ++high;
        in_runs += letter(i) && ((i > 0 && letter(i - 1)) || letter(i + 1));
    }
    if (high > 0 && in_runs * 10 >= high * 7) return DiagnosticCode::not_utf8_looks_windows_1251;
    return DiagnosticCode::not_utf8_looks_8_bit;
}

// The sentence that says so, and how to convert the file.
std::string not_utf8_hint(DiagnosticCode guess, const std::string& file_name) {
    const auto convert = [&](const char* encoding) {
        return std::string("convert it with: iconv -f ") + encoding + " -t UTF-8 " + file_name + " > NEW.txt";
    };
    switch (guess) {
        case DiagnosticCode::not_utf8_looks_utf16:
            return "the file looks like UTF-16, as some Windows editors save text; " + convert("UTF-16");
        case DiagnosticCode::not_utf8_looks_windows_1251:
            return "the file looks like Windows-1251, the Cyrillic code page of Windows; " + convert("WINDOWS-1251");
        default:
            return "the file is in an 8-bit code page (Windows-1252, KOI8-R or CP866, say); save it as UTF-8, or " +
                   convert("WINDOWS-1252");
    }
}

}  // namespace

Diagnostics decode_line(const std::string& line, const std::string& file, int line_number, std::vector<Character>& out,
                        std::string_view whole_file) {
    out.clear();
    size_t pos = 0;
    while (pos < line.size()) {
        Character character;
        character.column = static_cast<int>(out.size()) + 1;
        if (out.size() == MAX_LINE_CHARACTERS) {
            return Diagnostic{.code = DiagnosticCode::line_too_long,
                              .file = file,
                              .line = line_number,
                              .column = character.column,
                              .words = "the line is longer than " + std::to_string(MAX_LINE_CHARACTERS) +
                                       " characters, more than a show can hold"};
        }
        const size_t start = pos;
        if (!next_code_point(line, pos, character.code_point)) {
            const unsigned char byte = static_cast<unsigned char>(line[start]);
            Diagnostic problem{.code = DiagnosticCode::not_utf8,
                               .file = file,
                               .line = line_number,
                               .column = character.column,
                               .byte = byte,
                               .words = "invalid UTF-8 (byte 0x" + hex2(byte) + ")"};
            if (!whole_file.empty()) {
                // A file of a kind that is no text at all, given by mistake, is named as that.
                if (const std::string kind = file_kind_name(std::string(whole_file)); !kind.empty()) {
                    return Diagnostic{.code = DiagnosticCode::not_a_text,
                                      .file = file,
                                      .words = "the file is " + kind + ", not a text"};
                }
                problem.code = not_utf8_guess(whole_file);
                problem.words += "; " + not_utf8_hint(problem.code, file);
            }
            return problem;
        }
        character.utf8 = line.substr(start, pos - start);
        out.push_back(std::move(character));
    }
    return {};
}

Cp866Converter::Cp866Converter() : handle_(iconv_open("CP866", "UTF-8")) {}

Cp866Converter::~Cp866Converter() {
    if (ready()) iconv_close(handle_);
}

bool Cp866Converter::convert(const Character& character, uint8_t& byte) {
    char* in = const_cast<char*>(character.utf8.data());
    size_t in_left = character.utf8.size();
    char buffer[8];
    char* out = buffer;
    size_t out_left = sizeof buffer;
    if (iconv(handle_, &in, &in_left, &out, &out_left) != 0 || in_left != 0 || out - buffer != 1) {
        // Puts the descriptor back into its initial state, so that a refused character leaves
        // nothing behind for the next call.
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        return false;
    }
    byte = static_cast<uint8_t>(buffer[0]);
    return true;
}

Diagnostic iconv_missing() {
    return {.code = DiagnosticCode::no_iconv, .words = "iconv cannot convert from UTF-8 to CP866 on this system"};
}

}  // namespace brimshow
