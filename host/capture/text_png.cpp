#include "host/capture/text_png.h"

#include <zlib.h>

#include <algorithm>
#include <map>
#include <vector>

namespace brimshow {

namespace {

// A PSF font: version 1 (magic 36h 04h) or 2 (72h B5h 4Ah 86h), with its Unicode table.
struct ConsoleFont {
    int width = 8, height = 16, bytes_per_row = 1;
    std::vector<std::vector<uint8_t>> glyphs;
    std::map<uint32_t, int> by_codepoint;
};

bool read_gzip(const std::string& path, std::vector<uint8_t>& bytes) {
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file) return false;
    uint8_t buffer[65536];
    int n;
    while ((n = gzread(file, buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    gzclose(file);
    return n == 0;
}

uint32_t word32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// One UTF-8 sequence at `at`, or U+FFFD.
uint32_t decode_utf8(const std::vector<uint8_t>& b, size_t& at) {
    uint8_t c = b[at++];
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    uint32_t cp = more == 3 ? c & 7 : more == 2 ? c & 15 : more == 1 ? c & 31 : c;
    for (int i = 0; i < more && at < b.size(); ++i) cp = cp << 6 | (b[at++] & 0x3F);
    return cp;
}

bool load_font(const std::string& path, ConsoleFont& font, std::string& error) {
    std::vector<uint8_t> b;
    if (!read_gzip(path, b) || b.size() < 4) {
        error = path + ": cannot read the console font (Debian's console-setup-linux provides it)";
        return false;
    }
    size_t count = 0, table = 0, glyph_bytes = 0, start = 0;
    bool has_table = false, version2 = false;
    if (b[0] == 0x36 && b[1] == 0x04) {
        count = (b[2] & 1) ? 512 : 256;
        has_table = (b[2] & 6) != 0;
        font.height = b[3];
        glyph_bytes = font.height;
        start = 4;
    } else if (b.size() >= 32 && word32(b, 0) == 0x864AB572u) {
        version2 = true;
        start = word32(b, 8);
        has_table = word32(b, 12) & 1;
        count = word32(b, 16);
        glyph_bytes = word32(b, 20);
        font.height = static_cast<int>(word32(b, 24));
        font.width = static_cast<int>(word32(b, 28));
    } else {
        error = path + ": not a PSF console font";
        return false;
    }
    font.bytes_per_row = (font.width + 7) / 8;
    table = start + count * glyph_bytes;
    if (font.width != 8 || font.height != 16 || table > b.size()) {
        error = path + ": an 8 x 16 console font is needed";
        return false;
    }
    for (size_t g = 0; g < count; ++g) {
        font.glyphs.emplace_back(b.begin() + start + g * glyph_bytes, b.begin() + start + (g + 1) * glyph_bytes);
    }
    if (!has_table) {
        error = path + ": the console font has no Unicode table";
        return false;
    }
    size_t at = table;
    for (size_t g = 0; g < count && at < b.size(); ++g) {
        // Version 1: 16-bit code points up to FFFFh; FFFEh starts sequences. Version 2:
        // UTF-8, FEh starts sequences, FFh ends the glyph's list.
        bool in_sequence = false;
        while (at < b.size()) {
            if (!version2) {
                if (at + 1 >= b.size()) break;
                uint32_t cp = b[at] | b[at + 1] << 8;
                at += 2;
                if (cp == 0xFFFF) break;
                if (cp == 0xFFFE) in_sequence = true;
                if (!in_sequence) font.by_codepoint.emplace(cp, static_cast<int>(g));
            } else {
                if (b[at] == 0xFF) {
                    ++at;
                    break;
                }
                if (b[at] == 0xFE) {
                    ++at;
                    in_sequence = true;
                    continue;
                }
                uint32_t cp = decode_utf8(b, at);
                if (!in_sequence) font.by_codepoint.emplace(cp, static_cast<int>(g));
            }
        }
    }
    return true;
}

// The 16 colours of text mode.
const uint8_t TEXT_PALETTE[16][3] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                                     {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                                     {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                                     {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};

}  // namespace

bool render_text_screen(const pc::Machine& machine, const std::string& font_path, IndexedImage& image,
                        std::string& error) {
    ConsoleFont font;
    if (!load_font(font_path, font, error)) return false;
    image.width = pc::TEXT_COLUMNS * 8;
    image.height = pc::TEXT_ROWS * 16;
    image.pixels.assign(static_cast<size_t>(image.width) * image.height, 0);
    image.palette.assign(&TEXT_PALETTE[0][0], &TEXT_PALETTE[0][0] + 48);
    const int fallback = font.by_codepoint.count('?') ? font.by_codepoint['?'] : 0;
    for (int r = 0; r < pc::TEXT_ROWS; ++r) {
        for (int c = 0; c < pc::TEXT_COLUMNS; ++c) {
            const pc::TextCell& cell = machine.text_screen()[r * pc::TEXT_COLUMNS + c];
            // A glyph the program loaded into the VGA's font, or else the character in
            // code page 866 from the console font.
            int loaded_rows = 0;
            const uint8_t* loaded = machine.text_font().glyph(cell.character, loaded_rows);
            std::vector<uint8_t> glyph(16, 0);
            if (loaded != nullptr) {
                std::copy(loaded, loaded + std::min(loaded_rows, 16), glyph.begin());
            } else {
                std::string utf8 = pc::cp866_to_utf8(cell.character);
                std::vector<uint8_t> bytes(utf8.begin(), utf8.end());
                size_t at = 0;
                uint32_t cp = bytes.empty() ? ' ' : decode_utf8(bytes, at);
                auto found = font.by_codepoint.find(cp);
                glyph = font.glyphs[found == font.by_codepoint.end() ? fallback : found->second];
            }
            // Bit 7 blinks the character (drawn as it stands while shown), or with blink
            // switched off brightens the background.
            const uint8_t fg = cell.attribute & 15;
            const uint8_t bg = machine.console().blink() ? (cell.attribute >> 4) & 7 : cell.attribute >> 4;
            const bool cursor =
                machine.console().cursor_visible() && r == machine.cursor_row() && c == machine.cursor_column();
            for (int y = 0; y < 16; ++y) {
                uint8_t bits = glyph[y];
                if (cursor && y >= 14) bits = 0xFF;
                for (int x = 0; x < 8; ++x) {
                    image.pixels[static_cast<size_t>(r * 16 + y) * image.width + c * 8 + x] =
                        (bits & (0x80 >> x)) ? fg : bg;
                }
            }
        }
    }
    return true;
}

}  // namespace brimshow
