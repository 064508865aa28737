#include "host/formats/text_strip.h"

#include <algorithm>
#include <map>

namespace brimshow {

namespace {

CoreGlyphBitmap glyph_of_columns(const std::vector<uint32_t>& columns, size_t from, size_t width) {
    CoreGlyphBitmap glyph;
    glyph.width = static_cast<uint8_t>(width);
    const uint8_t row_bytes = core_glyph_row_bytes(glyph.width);
    glyph.rows.assign(GLYPH_ROWS * row_bytes, 0);
    for (size_t x = 0; x < width; ++x) {
        for (int row = 0; row < GLYPH_ROWS; ++row) {
            if (columns[from + x] >> row & 1)
                glyph.rows[row * row_bytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    }
    return glyph;
}

}  // namespace

TextStrip strip_of_cells(const std::u32string& shown, const GlyphSet& font, size_t space_width) {
    TextStrip strip;
    for (char32_t c : shown) {
        strip.cells.push_back(strip.columns.size());
        const Glyph* glyph = c == U' ' ? nullptr : font.find(c);
        const size_t width = font.widths.count(c) != 0 ? font.width(c) : glyph == nullptr ? space_width : GLYPH_WIDTH;
        for (size_t x = 0; x < width; ++x) {
            uint32_t column = 0;
            for (int row = 0; glyph != nullptr && row < GLYPH_ROWS; ++row) {
                if (glyph_pixel(*glyph, row, static_cast<int>(x))) column |= 1u << row;
            }
            strip.columns.push_back(column);
        }
    }
    strip.characters = shown.size();
    return strip;
}

void pad_strip(TextStrip& strip, size_t leading, size_t trailing) {
    size_t first = 0, last = strip.columns.size();
    while (first < strip.columns.size() && strip.columns[first] == 0) ++first;
    while (last > first && strip.columns[last - 1] == 0) --last;
    const size_t before = first < leading ? leading - first : 0;
    const size_t after = strip.columns.size() - last < trailing ? trailing - (strip.columns.size() - last) : 0;
    // Blank cells of the widest glyph, the last of each run narrower.
    std::vector<size_t> cells;
    for (size_t x = 0; x < before; x += CORE_GLYPH_MAX_WIDTH) cells.push_back(x);
    for (size_t cell : strip.cells) cells.push_back(cell + before);
    const size_t end = strip.columns.size() + before;
    for (size_t x = 0; x < after; x += CORE_GLYPH_MAX_WIDTH) cells.push_back(end + x);
    strip.columns.insert(strip.columns.begin(), before, 0);
    strip.columns.insert(strip.columns.end(), after, 0);
    strip.cells = std::move(cells);
    for (StripCode& code : strip.codes) code.column += before;
}

Diagnostics cut_strip(const TextStrip& strip, const std::string& file_name, std::vector<CoreGlyphBitmap>& glyphs,
                      std::vector<uint8_t>& text) {
    glyphs.clear();
    text.clear();
    std::map<std::vector<uint32_t>, uint8_t> codes;
    size_t needed = 0;
    // The cells' bounds and the codes' columns: a glyph never reaches across a code.
    std::vector<size_t> bounds = strip.cells;
    for (const StripCode& code : strip.codes) {
        if (code.column < strip.columns.size()) bounds.push_back(code.column);
    }
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    size_t next_code = 0;
    for (size_t i = 0; i < bounds.size(); ++i) {
        while (next_code < strip.codes.size() && strip.codes[next_code].column <= bounds[i]) {
            const std::vector<uint8_t>& bytes = strip.codes[next_code++].bytes;
            text.insert(text.end(), bytes.begin(), bytes.end());
        }
        const size_t end = i + 1 < bounds.size() ? bounds[i + 1] : strip.columns.size();
        for (size_t from = bounds[i]; from < end; from += CORE_GLYPH_MAX_WIDTH) {
            const size_t width = std::min<size_t>(CORE_GLYPH_MAX_WIDTH, end - from);
            std::vector<uint32_t> key(strip.columns.begin() + from, strip.columns.begin() + from + width);
            const auto found = codes.find(key);
            if (found != codes.end()) {
                text.push_back(found->second);
                continue;
            }
            ++needed;
            const uint8_t code = static_cast<uint8_t>(FIRST_CODE + glyphs.size());
            if (glyphs.size() < MAX_CORE_GLYPHS) {
                glyphs.push_back(glyph_of_columns(strip.columns, from, width));
                codes.emplace(std::move(key), code);
            }
            text.push_back(code);
        }
    }
    for (; next_code < strip.codes.size(); ++next_code) {
        text.insert(text.end(), strip.codes[next_code].bytes.begin(), strip.codes[next_code].bytes.end());
    }
    if (needed > MAX_CORE_GLYPHS) {
        glyphs.clear();
        text.clear();
        return Diagnostic{.code = DiagnosticCode::too_many_glyphs,
                          .file = file_name,
                          .words = "laid out, the text needs " + std::to_string(needed) +
                                   " different glyphs (a letter whose neighbour's ink reaches into it is one of its "
                                   "own); a show holds " +
                                   std::to_string(MAX_CORE_GLYPHS) + ", codes 30h to FFh"};
    }
    text.push_back(TEXT_END);
    return {};
}

std::vector<uint32_t> columns_of_text(const std::vector<CoreGlyphBitmap>& glyphs, const std::vector<uint8_t>& text) {
    std::vector<uint32_t> columns;
    for (uint8_t code : text) {
        if (code < FIRST_CODE || static_cast<size_t>(code - FIRST_CODE) >= glyphs.size()) continue;
        const CoreGlyphBitmap& glyph = glyphs[code - FIRST_CODE];
        const uint8_t row_bytes = core_glyph_row_bytes(glyph.width);
        for (int x = 0; x < glyph.width; ++x) {
            uint32_t column = 0;
            for (int row = 0; row < GLYPH_ROWS; ++row) {
                if (glyph.rows[row * row_bytes + x / 8] & (0x80 >> (x % 8))) column |= 1u << row;
            }
            columns.push_back(column);
        }
    }
    return columns;
}

}  // namespace brimshow
