#include "host/formats/fallback_font.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>

#include "host/formats/freetype_face.h"
#include "show/contract.h"

namespace brimshow {

namespace {

// A pixel of margin on each side, as a font given for the text has.
constexpr int MAX_INK_COLUMNS = GLYPH_WIDTH - 2;

// FreeType's monochrome rendering of `c` at `pixels` per em; false when it has none.
bool render(FT_Face face, char32_t c, int pixels, FallbackGlyph& glyph) {
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)) != 0) return false;
    if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0) return false;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    const long advance = (slot->advance.x + 32) >> 6;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO || slot->bitmap_left < -64 || slot->bitmap_left > 64 ||
        slot->bitmap_top < -64 || slot->bitmap_top > 64 || advance < 0 || advance > 255) {
        return false;
    }
    glyph.pixels = static_cast<uint8_t>(pixels);
    glyph.left = static_cast<int8_t>(slot->bitmap_left);
    glyph.top = static_cast<int8_t>(slot->bitmap_top);
    glyph.advance = static_cast<uint8_t>(advance);
    glyph.rows = static_cast<uint8_t>(std::min<unsigned>(bitmap.rows, 255));
    glyph.columns.assign(bitmap.width, 0);
    for (unsigned y = 0; y < bitmap.rows && y < 32; ++y) {
        const unsigned char* line = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
        for (unsigned x = 0; x < bitmap.width; ++x) {
            if (line[x / 8] & (0x80 >> (x % 8))) glyph.columns[x] |= 1u << y;
        }
    }
    // The ink alone: FreeType's bitmap may hold blank columns and rows at its edges,
    // which would put the ink off the middle of a cell.
    std::vector<uint32_t>& columns = glyph.columns;
    while (!columns.empty() && columns.back() == 0) columns.pop_back();
    const auto first = std::find_if(columns.begin(), columns.end(), [](uint32_t c) { return c != 0; });
    glyph.left = static_cast<int8_t>(glyph.left + (first - columns.begin()));
    columns.erase(columns.begin(), first);
    uint32_t rows = 0;
    for (uint32_t column : columns) rows |= column;
    int blank_above = 0;
    while (rows != 0 && !(rows >> blank_above & 1)) ++blank_above;
    for (uint32_t& column : columns) column >>= blank_above;
    rows >>= blank_above;
    glyph.top = static_cast<int8_t>(glyph.top - blank_above);
    glyph.rows = 0;
    while (glyph.rows < 32 && rows >> glyph.rows) ++glyph.rows;
    return true;
}

bool has_ink(const FallbackGlyph& glyph) {
    return std::any_of(glyph.columns.begin(), glyph.columns.end(), [](uint32_t column) { return column != 0; });
}

// Unicode's blocks of signs and emoji, first to last code point.
constexpr std::array<std::pair<char32_t, char32_t>, 29> CARRIED_BLOCKS = {{
    {0x0021, 0x007E},    // ASCII's signs, which a font may lack as well
    {0x00A0, 0x00BF},    // Latin-1's signs
    {0x00D7, 0x00D7},    // ×
    {0x00F7, 0x00F7},    // ÷
    {0x2000, 0x206F},    // General Punctuation
    {0x2070, 0x209F},    // Superscripts and Subscripts
    {0x20A0, 0x20CF},    // Currency Symbols
    {0x2100, 0x214F},    // Letterlike Symbols
    {0x2150, 0x218F},    // Number Forms
    {0x2190, 0x21FF},    // Arrows
    {0x2200, 0x22FF},    // Mathematical Operators
    {0x2300, 0x23FF},    // Miscellaneous Technical
    {0x2460, 0x24FF},    // Enclosed Alphanumerics
    {0x2500, 0x25FF},    // Box Drawing, Block Elements, Geometric Shapes
    {0x2600, 0x26FF},    // Miscellaneous Symbols
    {0x2700, 0x27BF},    // Dingbats
    {0x2934, 0x2935},    // the two arrows of Supplemental Arrows-B that are emoji
    {0x2B00, 0x2BFF},    // Miscellaneous Symbols and Arrows
    {0x3030, 0x3030},    // 〰, an emoji
    {0x303D, 0x303D},    // 〽, an emoji
    {0x3297, 0x3299},    // ㊗ ㊙, emoji
    {0x1F000, 0x1F0FF},  // Mahjong Tiles, Domino Tiles, Playing Cards
    {0x1F100, 0x1F1FF},  // Enclosed Alphanumeric Supplement, the regional indicators among them
    {0x1F200, 0x1F2FF},  // Enclosed Ideographic Supplement
    {0x1F300, 0x1F5FF},  // Miscellaneous Symbols and Pictographs
    {0x1F600, 0x1F64F},  // Emoticons
    {0x1F680, 0x1F6FF},  // Transport and Map Symbols
    {0x1F780, 0x1F7FF},  // Geometric Shapes Extended
    {0x1F900, 0x1F9FF},  // Supplemental Symbols and Pictographs
}};

constexpr char TABLE_MAGIC[4] = {'B', 'F', 'G', '1'};

Diagnostic table_damaged(size_t at) {
    return {.code = DiagnosticCode::image_damaged,
            .offset = static_cast<int64_t>(at),
            .words = "the carried table of emoji and signs is damaged"};
}

}  // namespace

bool is_fallback_character(char32_t c) {
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
        case UTF8PROC_CATEGORY_NL:
        case UTF8PROC_CATEGORY_NO:
        case UTF8PROC_CATEGORY_PC:
        case UTF8PROC_CATEGORY_PD:
        case UTF8PROC_CATEGORY_PS:
        case UTF8PROC_CATEGORY_PE:
        case UTF8PROC_CATEGORY_PI:
        case UTF8PROC_CATEGORY_PF:
        case UTF8PROC_CATEGORY_PO:
        case UTF8PROC_CATEGORY_SM:
        case UTF8PROC_CATEGORY_SC:
        case UTF8PROC_CATEGORY_SK:
        case UTF8PROC_CATEGORY_SO: return true;
        default: return false;
    }
}

Diagnostics render_fallback_font(const std::string& bytes, const std::string& file_name,
                                 const std::u32string& characters, FallbackGlyphs& into) {
    FreeTypeLibrary library;
    Face face;
    LineFit fit;
    if (Diagnostics problems = open_face(library.handle, bytes, file_name, face, fit); !problems.ok()) return problems;
    const uint8_t font = static_cast<uint8_t>(into.fonts.size());
    into.fonts.push_back(face.handle->family_name != nullptr ? face.handle->family_name : file_name);
    for (char32_t c : characters) {
        if (!is_fallback_character(c) || into.glyphs.count(c) != 0 || FT_Get_Char_Index(face.handle, c) == 0) continue;
        FallbackGlyph glyph;
        int size = fit.pixels;
        bool rendered = render(face.handle, c, size, glyph);
        // Too wide or too tall: again at the largest size at which it fits.
        while (rendered && size > 1 && (glyph.columns.size() > MAX_INK_COLUMNS || glyph.rows > GLYPH_ROWS)) {
            const int by_width = size * MAX_INK_COLUMNS / std::max<int>(1, static_cast<int>(glyph.columns.size()));
            const int by_height = size * GLYPH_ROWS / std::max<int>(1, glyph.rows);
            size = std::min({size - 1, by_width, by_height});
            rendered = size >= 1 && render(face.handle, c, size, glyph);
        }
        if (!rendered || glyph.columns.size() > MAX_INK_COLUMNS || glyph.rows > GLYPH_ROWS || !has_ink(glyph)) continue;
        glyph.font = font;
        into.glyphs.emplace(c, std::move(glyph));
    }
    return {};
}

int fallback_top_row(const FallbackGlyph& glyph, int baseline) {
    return std::clamp(baseline - glyph.top, 0, std::max(0, GLYPH_ROWS - glyph.rows));
}

int cell_baseline(const GlyphSet& font) {
    std::array<int, GLYPH_ROWS + 1> votes{};
    for (char32_t c :
         std::u32string(U"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZАБВГЕЖЗИЙКЛМНОПРСТУФХЧШЫЬЭЮЯacemnorsuvwxz")) {
        const Glyph* glyph = font.find(c);
        if (glyph == nullptr) continue;
        int last = -1;
        for (int row = 0; row < GLYPH_ROWS; ++row) {
            for (int column = 0; column < GLYPH_WIDTH; ++column) {
                if (glyph_pixel(*glyph, row, column)) last = row;
            }
        }
        if (last >= 0) ++votes[last + 1];
    }
    const auto most = std::max_element(votes.begin(), votes.end());
    return *most == 0 ? GLYPH_ROWS - 1 : static_cast<int>(most - votes.begin());
}

GlyphSet fallback_cells(const FallbackGlyphs& fallback, int baseline, bool widths) {
    GlyphSet set;
    for (size_t i = 0; i < fallback.fonts.size(); ++i) {
        set.name += (i == 0 ? "" : i + 1 == fallback.fonts.size() ? " and " : ", ") + fallback.fonts[i];
    }
    set.complete = false;
    set.baseline = baseline;
    for (const auto& [c, glyph] : fallback.glyphs) {
        const int width = static_cast<int>(glyph.columns.size());
        const int top = fallback_top_row(glyph, baseline);
        const int first = widths ? std::clamp<int>(glyph.left, 0, GLYPH_WIDTH - width) : (GLYPH_WIDTH - width) / 2;
        Glyph cell{};
        for (int x = 0; x < width; ++x) {
            for (int y = 0; y < glyph.rows; ++y) {
                if (glyph.columns[x] >> y & 1) set_glyph_pixel(cell, top + y, first + x);
            }
        }
        set.glyphs[c] = cell;
        set.drawn_from[c] = fallback.fonts[glyph.font];
        if (widths) set.widths[c] = static_cast<uint8_t>(std::clamp<int>(glyph.advance, first + width, GLYPH_WIDTH));
    }
    return set;
}

std::u32string carried_fallback_characters() {
    std::u32string characters;
    for (const auto& [first, last] : CARRIED_BLOCKS) {
        for (char32_t c = first; c <= last; ++c) {
            if (is_fallback_character(c)) characters.push_back(c);
        }
    }
    return characters;
}

std::vector<uint8_t> fallback_table(const FallbackGlyphs& fallback) {
    std::vector<uint8_t> table(std::begin(TABLE_MAGIC), std::end(TABLE_MAGIC));
    table.push_back(static_cast<uint8_t>(fallback.fonts.size()));
    for (const std::string& name : fallback.fonts) {
        table.push_back(static_cast<uint8_t>(std::min<size_t>(name.size(), 255)));
        table.insert(table.end(), name.begin(), name.begin() + std::min<size_t>(name.size(), 255));
    }
    const uint32_t count = static_cast<uint32_t>(fallback.glyphs.size());
    for (int shift = 0; shift < 32; shift += 8) table.push_back(static_cast<uint8_t>(count >> shift));
    for (const auto& [c, glyph] : fallback.glyphs) {
        for (int shift = 0; shift < 24; shift += 8) table.push_back(static_cast<uint8_t>(c >> shift));
        table.insert(table.end(),
                     {glyph.font, glyph.pixels, static_cast<uint8_t>(glyph.left), static_cast<uint8_t>(glyph.top),
                      glyph.advance, static_cast<uint8_t>(glyph.columns.size()), glyph.rows});
        for (uint32_t column : glyph.columns) {
            for (int row = 0; row < glyph.rows; row += 8) table.push_back(static_cast<uint8_t>(column >> row));
        }
    }
    return table;
}

Diagnostics read_fallback_table(const uint8_t* bytes, size_t size, FallbackGlyphs& fallback) {
    fallback = FallbackGlyphs();
    size_t at = 0;
    // The next `n` bytes, or none when the table ends before them.
    const auto take = [&](size_t n) -> const uint8_t* {
        if (size - at < n) return nullptr;
        at += n;
        return bytes + at - n;
    };
    const uint8_t* magic = take(sizeof TABLE_MAGIC);
    const uint8_t* fonts = take(1);
    if (magic == nullptr || !std::equal(magic, magic + sizeof TABLE_MAGIC, TABLE_MAGIC) || fonts == nullptr)
        return table_damaged(0);
    for (int i = 0; i < *fonts; ++i) {
        const uint8_t* length = take(1);
        const uint8_t* name = length == nullptr ? nullptr : take(*length);
        if (name == nullptr) return table_damaged(at);
        fallback.fonts.emplace_back(reinterpret_cast<const char*>(name), *length);
    }
    const uint8_t* count = take(4);
    if (count == nullptr) return table_damaged(at);
    const uint32_t glyphs = count[0] | count[1] << 8 | count[2] << 16 | static_cast<uint32_t>(count[3]) << 24;
    for (uint32_t i = 0; i < glyphs; ++i) {
        const size_t start = at;
        const uint8_t* head = take(10);
        if (head == nullptr) return table_damaged(start);
        const char32_t c = head[0] | head[1] << 8 | head[2] << 16;
        FallbackGlyph glyph{.font = head[3],
                            .pixels = head[4],
                            .left = static_cast<int8_t>(head[5]),
                            .top = static_cast<int8_t>(head[6]),
                            .advance = head[7],
                            .rows = head[9],
                            .columns = {}};
        const size_t row_bytes = (glyph.rows + 7u) / 8;
        if (glyph.font >= fallback.fonts.size() || glyph.rows > GLYPH_ROWS || head[8] > MAX_INK_COLUMNS)
            return table_damaged(start);
        for (int x = 0; x < head[8]; ++x) {
            const uint8_t* column = take(row_bytes);
            if (column == nullptr) return table_damaged(start);
            uint32_t bits = 0;
            for (size_t b = 0; b < row_bytes; ++b) bits |= static_cast<uint32_t>(column[b]) << (8 * b);
            glyph.columns.push_back(bits);
        }
        fallback.glyphs.emplace(c, std::move(glyph));
    }
    if (at != size) return table_damaged(at);
    return {};
}

}  // namespace brimshow
