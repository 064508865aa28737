#include "host/capture/text_png.h"

#include <algorithm>
#include <vector>

#include "host/common/files.h"
#include "host/formats/console_font.h"
#include "host/formats/text_lines.h"

namespace brimshow {

namespace {

// The 16 colours of text mode.
const uint8_t TEXT_PALETTE[16][3] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                                     {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                                     {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                                     {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};

}  // namespace

bool render_text_screen(const pc::Machine& machine, const std::string& font_path, IndexedImage& image,
                        std::string& error) {
    ConsoleFont font;
    std::string bytes;
    if (!read_file(font_path, bytes, error, 1u << 20, "a console font")) return false;
    if (const Diagnostics problems = read_console_font(bytes, font_path, font); !problems.ok()) {
        error = diagnostics_text(problems);
        return false;
    }
    image.width = pc::TEXT_COLUMNS * 8;
    image.height = pc::TEXT_ROWS * 16;
    image.pixels.assign(static_cast<size_t>(image.width) * image.height, 0);
    image.palette.assign(&TEXT_PALETTE[0][0], &TEXT_PALETTE[0][0] + 48);
    const std::vector<uint8_t>* fallback = font.find(U'?');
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
                const std::string utf8 = pc::cp866_to_utf8(cell.character);
                char32_t cp = U' ';
                size_t at = 0;
                if (!utf8.empty() && !next_code_point(utf8, at, cp)) cp = U'?';
                const std::vector<uint8_t>* found = font.find(cp);
                glyph = found != nullptr ? *found : fallback != nullptr ? *fallback : font.glyphs[0];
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
