#include "host/formats/outline_font.h"

#include <algorithm>
#include <memory>

#include "host/formats/freetype_face.h"
#include "host/formats/scroll_text.h"
#include "host/formats/text_lines.h"

namespace brimshow {

namespace {

// A pixel of margin on each side, so that two glyphs never touch on the band.
constexpr int MAX_INK_COLUMNS = GLYPH_WIDTH - 2;

int ceil_pixels(FT_Pos value_26_6) { return static_cast<int>((value_26_6 + 63) / 64); }

// Rows above and below the baseline that the font's ascent and descent take at
// `pixels` per em.
bool line_rows(FT_Face face, int pixels, int& above, int& below) {
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)) != 0) return false;
    above = ceil_pixels(face->size->metrics.ascender);
    below = ceil_pixels(-face->size->metrics.descender);
    return true;
}

// Renders `c` at `pixels` per em into `glyph`, its baseline below row `baseline`,
// centred; false when the ink is wider than MAX_INK_COLUMNS, with `width` the width.
bool render_glyph(FT_Face face, char32_t c, int pixels, int baseline, Glyph& glyph, int& width) {
    glyph = Glyph{};
    width = 0;
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)) != 0) return false;
    if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0) return false;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    width = static_cast<int>(bitmap.width);
    if (width > MAX_INK_COLUMNS) return false;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO) return false;
    const int top = baseline - face->glyph->bitmap_top;
    const int left = (GLYPH_WIDTH - width) / 2;
    for (int y = 0; y < static_cast<int>(bitmap.rows); ++y) {
        const int row = top + y;
        if (row < 0 || row >= GLYPH_ROWS) continue;  // beyond the font's own ascent or descent
        const unsigned char* line = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
        for (int x = 0; x < width; ++x)
            if (line[x / 8] & (0x80 >> (x % 8))) set_glyph_pixel(glyph, row, left + x);
    }
    return true;
}

Diagnostic size_note(const std::string& file_name, int pixels, int above, int below) {
    return Diagnostic{.code = DiagnosticCode::font_rendered,
                      .severity = Severity::note,
                      .file = file_name,
                      .words = "rendered at " + std::to_string(pixels) + " pixels per em, " + std::to_string(above) +
                               " rows above the baseline and " + std::to_string(below) + " below"};
}

}  // namespace

Diagnostics open_face(FT_Library library, const std::string& bytes, const std::string& file_name, Face& face,
                      LineFit& fit) {
    if (library == nullptr || FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                                                 static_cast<FT_Long>(bytes.size()), 0, &face.handle) != 0) {
        return Diagnostic{
            .code = DiagnosticCode::font_unreadable, .file = file_name, .words = "FreeType cannot read this font"};
    }
    if (!FT_IS_SCALABLE(face.handle) || face.handle->units_per_EM == 0 ||
        face.handle->ascender - face.handle->descender <= 0) {
        return Diagnostic{.code = DiagnosticCode::font_not_scalable,
                          .file = file_name,
                          .words = "not a font of outlines that can be scaled to 24 rows"};
    }
    // The size from the design metrics first, then down while hinting rounds the
    // ascent and descent past the 24 rows.
    int pixels = GLYPH_ROWS * face.handle->units_per_EM / (face.handle->ascender - face.handle->descender);
    for (pixels = std::max(pixels, 1); pixels > 1; --pixels) {
        if (line_rows(face.handle, pixels, fit.above, fit.below) && fit.above + fit.below <= GLYPH_ROWS) break;
    }
    fit.pixels = pixels;
    // The rows the line does not need are shared out above and below it.
    fit.baseline = (GLYPH_ROWS - fit.above - fit.below) / 2 + fit.above;
    FT_Set_Pixel_Sizes(face.handle, 0, static_cast<FT_UInt>(pixels));
    return {};
}

bool is_outline_font_file(const std::string& bytes) {
    const std::string_view start = std::string_view(bytes).substr(0, 4);
    // TrueType, OpenType, a collection of either, and the web's WOFF and WOFF2 wrappings
    // of them, which FreeType unpacks.
    return start == std::string_view("\0\1\0\0", 4) || start == "OTTO" || start == "true" || start == "ttcf" ||
           start == "wOFF" || start == "wOF2";
}

Diagnostics render_outline_font(const std::string& bytes, const std::string& file_name,
                                const std::u32string& characters, GlyphSet& font, std::vector<Diagnostic>& notes) {
    FreeTypeLibrary library;
    Face face;
    LineFit fit;
    if (Diagnostics problems = open_face(library.handle, bytes, file_name, face, fit); !problems.ok()) return problems;
    const int pixels = fit.pixels, baseline = fit.baseline;

    font = GlyphSet();
    font.name = file_name;
    font.complete = false;
    font.baseline = baseline;
    std::vector<std::string> smaller;
    for (char32_t c : characters) {
        if (c <= U' ' || FT_Get_Char_Index(face.handle, c) == 0) continue;
        Glyph glyph;
        int width = 0;
        int size = pixels;
        while (!render_glyph(face.handle, c, size, baseline, glyph, width)) {
            if (width <= MAX_INK_COLUMNS || size <= 1) break;
            size = std::min(size - 1, size * MAX_INK_COLUMNS / width);
        }
        if (width > MAX_INK_COLUMNS || !has_ink(glyph)) continue;
        if (size != pixels) smaller.push_back(utf8_of(c) + " at " + std::to_string(size));
        font.glyphs[c] = glyph;
    }
    if (font.glyphs.empty()) {
        return Diagnostic{.code = DiagnosticCode::font_lacks_text,
                          .file = file_name,
                          .words = "the font has none of the text's characters"};
    }
    Diagnostic note = size_note(file_name, pixels, fit.above, fit.below);
    if (!smaller.empty()) {
        note.words += "; too wide for the cell at that size, and drawn smaller:";
        for (const std::string& s : smaller) note.words += " " + s;
    }
    notes.push_back(std::move(note));
    return {};
}

// The widest strip a show's text can be.
constexpr size_t MOST_STRIP_COLUMNS = MAX_SCROLL_CODES * CORE_GLYPH_MAX_WIDTH;

Diagnostics lay_out_outline_text(const std::string& bytes, const std::string& file_name, const std::u32string& shown,
                                 const FallbackGlyphs& fallback, const std::u32string& from_fallback, TextStrip& strip,
                                 std::vector<Diagnostic>& notes) {
    FreeTypeLibrary library;
    Face face;
    LineFit fit;
    if (Diagnostics problems = open_face(library.handle, bytes, file_name, face, fit); !problems.ok()) return problems;
    const int baseline = fit.baseline;
    FT_Face f = face.handle;
    // Ink left of the first pen position lands in a blank cell of its own before it.
    const int origin = CORE_GLYPH_MAX_WIDTH;
    strip = TextStrip();
    strip.cells.push_back(0);
    strip.characters = shown.size();
    std::vector<uint32_t>& columns = strip.columns;
    auto ink = [&columns](int x, int row) {
        if (x < 0 || row < 0 || row >= GLYPH_ROWS) return;
        if (static_cast<size_t>(x) >= columns.size()) columns.resize(x + 1, 0);
        columns[x] |= 1u << row;
    };
    FT_Pos pen = static_cast<FT_Pos>(origin) * 64;  // 26.6
    FT_Pos last_pen = pen;                          // where the glyph before stands
    FT_UInt previous = 0;
    for (char32_t c : shown) {
        // A glyph of another font stands on this font's baseline at its own advance,
        // kerned with nothing.
        if (from_fallback.find(c) != std::u32string::npos) {
            const FallbackGlyph& glyph = fallback.glyphs.at(c);
            const int cell = static_cast<int>((pen + 32) >> 6);
            if (static_cast<size_t>(cell) > strip.cells.back()) strip.cells.push_back(cell);
            const int top = fallback_top_row(glyph, baseline);
            for (size_t x = 0; x < glyph.columns.size(); ++x) {
                for (int y = 0; y < glyph.rows; ++y) {
                    if (glyph.columns[x] >> y & 1) ink(cell + glyph.left + static_cast<int>(x), top + y);
                }
            }
            pen += static_cast<FT_Pos>(glyph.advance) * 64;
            previous = 0;
            continue;
        }
        const FT_UInt index = FT_Get_Char_Index(f, c);
        if (previous != 0 && index != 0 && FT_HAS_KERNING(f)) {
            // A kerning pair takes a glyph back at most onto the one before it: a
            // font's table may hold any value, and the cells only go forward.
            FT_Vector kerning;
            if (FT_Get_Kerning(f, previous, index, FT_KERNING_DEFAULT, &kerning) == 0) {
                pen = std::max(pen + kerning.x, last_pen);
            }
        }
        // Advances and kerning that no font for reading has (a glyph thousands of
        // pixels wide) would lay out a strip larger than memory before any check of
        // the segment: past what a show can carry, we stop.
        if (pen >> 6 > static_cast<FT_Pos>(MOST_STRIP_COLUMNS)) {
            return Diagnostic{.code = DiagnosticCode::text_too_long,
                              .file = file_name,
                              .code_point = static_cast<int32_t>(c),
                              .words = "laid out in this font, the text reaches past " +
                                       std::to_string(MOST_STRIP_COLUMNS) + " pixels at " + utf8_of(c) +
                                       ", more than a show's text can be (" + std::to_string(MAX_SCROLL_CODES) +
                                       " glyphs of " + std::to_string(CORE_GLYPH_MAX_WIDTH) +
                                       " pixels at most); its advances or kerning are far wider than its letters"};
        }
        last_pen = pen;
        const int cell = static_cast<int>((pen + 32) >> 6);
        if (static_cast<size_t>(cell) > strip.cells.back()) strip.cells.push_back(cell);
        if (FT_Load_Glyph(f, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0) {
            return Diagnostic{.code = DiagnosticCode::font_unreadable,
                              .file = file_name,
                              .code_point = static_cast<int32_t>(c),
                              .words = "FreeType cannot render " + utf8_of(c)};
        }
        const FT_GlyphSlot slot = f->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
            const int left = cell + slot->bitmap_left, top = baseline - slot->bitmap_top;
            for (int y = 0; y < static_cast<int>(bitmap.rows); ++y) {
                const unsigned char* line = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
                for (int x = 0; x < static_cast<int>(bitmap.width); ++x) {
                    if (line[x / 8] & (0x80 >> (x % 8))) ink(left + x, top + y);
                }
            }
        }
        pen += slot->advance.x;
        previous = index;
    }
    const size_t end = static_cast<size_t>((pen + 32) >> 6);
    if (columns.size() < end) columns.resize(end, 0);
    Diagnostic note = size_note(file_name, fit.pixels, fit.above, fit.below);
    note.words += FT_HAS_KERNING(f) ? ", at its own widths with its kerning" : ", at its own widths";
    notes.push_back(std::move(note));
    return {};
}

}  // namespace brimshow
