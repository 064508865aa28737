#include "host/formats/console_font.h"

#include <iconv.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <set>

#include "host/formats/text_lines.h"

namespace brimshow {

namespace {

uint32_t word32(const std::string& b, size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 | static_cast<uint8_t>(b[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// The file as it is, or inflated when it is gzipped; a font of a few hundred glyphs
// is some kilobytes, so anything past a megabyte is no console font.
bool unpacked(const std::string& bytes, std::string& out) {
    if (bytes.size() < 2 || static_cast<uint8_t>(bytes[0]) != 0x1F || static_cast<uint8_t>(bytes[1]) != 0x8B) {
        out = bytes;
        return true;
    }
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    out.clear();
    int result = Z_OK;
    char buffer[16384];
    while (result == Z_OK && out.size() < (1u << 20)) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        result = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    inflateEnd(&z);
    return result == Z_STREAM_END;
}

// One UTF-8 sequence of a PSF 2 Unicode table at `at`.
char32_t utf8_at(const std::string& b, size_t& at) {
    const uint8_t c = static_cast<uint8_t>(b[at++]);
    const int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    char32_t cp = more == 3 ? c & 7 : more == 2 ? c & 15 : more == 1 ? c & 31 : c;
    for (int i = 0; i < more && at < b.size(); ++i) cp = cp << 6 | (static_cast<uint8_t>(b[at++]) & 0x3F);
    return cp;
}

}  // namespace

const std::vector<uint8_t>* ConsoleFont::find(char32_t c) const {
    const auto found = by_character.find(c);
    return found == by_character.end() ? nullptr : &glyphs[found->second];
}

Diagnostics read_console_font(const std::string& bytes, const std::string& name, ConsoleFont& font) {
    auto unreadable = [&name](std::string words) {
        return Diagnostic{.code = DiagnosticCode::console_font_unreadable, .file = name, .words = std::move(words)};
    };
    font = ConsoleFont();
    std::string b;
    if (!unpacked(bytes, b) || b.size() < 4) {
        return unreadable("cannot read the console font (Debian's console-setup-linux provides it)");
    }
    size_t count = 0, glyph_bytes = 0, start = 0;
    uint32_t width = 8, height = 16;
    bool has_table = false, version2 = false;
    if (static_cast<uint8_t>(b[0]) == 0x36 && static_cast<uint8_t>(b[1]) == 0x04) {
        count = (b[2] & 1) ? 512 : 256;
        has_table = (b[2] & 6) != 0;
        height = static_cast<uint8_t>(b[3]);
        glyph_bytes = height;
        start = 4;
    } else if (b.size() >= 32 && word32(b, 0) == 0x864AB572u) {
        version2 = true;
        start = word32(b, 8);
        has_table = word32(b, 12) & 1;
        count = word32(b, 16);
        glyph_bytes = word32(b, 20);
        height = word32(b, 24);
        width = word32(b, 28);
    } else {
        return unreadable("not a PSF console font");
    }
    const size_t table = start + count * glyph_bytes;
    if (width != 8 || height != CONSOLE_GLYPH_ROWS || glyph_bytes != CONSOLE_GLYPH_ROWS || count > 4096 ||
        table > b.size()) {
        return unreadable("an 8 x 16 console font is needed");
    }
    if (!has_table) {
        return unreadable("the console font has no Unicode table");
    }
    for (size_t g = 0; g < count; ++g) {
        font.glyphs.emplace_back(b.begin() + static_cast<ptrdiff_t>(start + g * glyph_bytes),
                                 b.begin() + static_cast<ptrdiff_t>(start + (g + 1) * glyph_bytes));
    }
    size_t at = table;
    for (size_t g = 0; g < count && at < b.size(); ++g) {
        // Version 1: 16-bit code points, FFFEh starts a sequence, FFFFh ends the
        // glyph's list. Version 2: UTF-8, FEh starts a sequence, FFh ends the list.
        bool in_sequence = false;
        while (at < b.size()) {
            if (!version2) {
                if (at + 1 >= b.size()) break;
                const char32_t cp = static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8;
                at += 2;
                if (cp == 0xFFFF) break;
                if (cp == 0xFFFE) in_sequence = true;
                if (!in_sequence) font.by_character.emplace(cp, g);
            } else {
                const uint8_t c = static_cast<uint8_t>(b[at]);
                if (c == 0xFF) {
                    ++at;
                    break;
                }
                if (c == 0xFE) {
                    ++at;
                    in_sequence = true;
                    continue;
                }
                const char32_t cp = utf8_at(b, at);
                if (!in_sequence) font.by_character.emplace(cp, g);
            }
        }
    }
    return {};
}

char32_t cp866_character(uint8_t byte) {
    static const std::array<char32_t, 256> table = [] {
        std::array<char32_t, 256> t{};
        iconv_t cd = iconv_open("UTF-32LE", "CP866");
        if (cd == reinterpret_cast<iconv_t>(-1)) return t;
        for (int i = 0x20; i < 0x100; ++i) {
            if (i == 0x7F) continue;
            char in = static_cast<char>(i), out[4] = {};
            char *from = &in, *to = out;
            size_t left = 1, room = sizeof out;
            if (iconv(cd, &from, &left, &to, &room) != static_cast<size_t>(-1) && room == 0) {
                t[i] = static_cast<char32_t>(static_cast<uint8_t>(out[0]) | static_cast<uint8_t>(out[1]) << 8 |
                                             static_cast<uint8_t>(out[2]) << 16);
            }
        }
        iconv_close(cd);
        return t;
    }();
    return table[byte];
}

Diagnostics vga_glyph_runs(const std::vector<uint8_t>& cp866, const ConsoleFont& font, std::vector<uint8_t>& runs) {
    runs.clear();
    std::set<uint8_t> used;
    for (uint8_t byte : cp866) {
        if (byte >= 0x80) used.insert(byte);
    }
    if (used.empty()) return {};
    for (auto it = used.begin(); it != used.end();) {
        const uint8_t first = *it;
        std::vector<uint8_t> glyphs;
        int count = 0;
        for (int code = first; it != used.end() && *it == code && count < 255; ++it, ++code, ++count) {
            const std::vector<uint8_t>* glyph = font.find(cp866_character(static_cast<uint8_t>(code)));
            if (glyph == nullptr) {
                const char32_t c = cp866_character(static_cast<uint8_t>(code));
                return Diagnostic{.code = DiagnosticCode::closing_glyph_missing,
                                  .code_point = static_cast<int32_t>(c),
                                  .byte = code,
                                  .words = "the console font has no glyph for " + utf8_of(c) + ", code " + hex2(code) +
                                           "h of code page 866"};
            }
            glyphs.insert(glyphs.end(), glyph->begin(), glyph->end());
        }
        runs.push_back(static_cast<uint8_t>(count));
        runs.push_back(first);
        runs.insert(runs.end(), glyphs.begin(), glyphs.end());
    }
    runs.push_back(0);
    return {};
}

}  // namespace brimshow
