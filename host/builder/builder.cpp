#include "host/builder/builder.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core_image_layout.h"
#include "host/builder/pieces.h"
#include "host/common/com_file.h"
#include "host/common/layout.h"
#include "host/formats/pcx_encoder.h"
#include "host/formats/room_encoder.h"
#include "host/formats/text_lines.h"
#include "host/music/tune.h"
#include "show/contract.h"
#include "show_image_layout.h"

extern "C" {
extern const uint8_t show_image_bytes[];
extern const uint8_t show_image_end[];
extern const uint8_t core_image_bytes[];
extern const uint8_t core_image_end[];
}

namespace builder {

using brimshow::Diagnostic;
using brimshow::DiagnosticCode;
using brimshow::Diagnostics;

namespace {

constexpr uint8_t SHOW_JUMP = 0xEB;  // the image opens with a short jump over its header

// A segment offset equal to IMAGE_ORIGIN is byte 0 of the file. The subtraction is unsigned, so a
// smaller offset would wrap to a huge index.
size_t file_offset(uint32_t segment_offset) { return segment_offset - IMAGE_ORIGIN; }

// Stores the low byte first: 12345678h becomes 78h 56h 34h 12h. The four bytes must already exist
// in com, since nothing is grown or checked here.
void put_long(std::vector<uint8_t>& com, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) com[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t get_long(const std::vector<uint8_t>& com, size_t at) {
    uint32_t value = 0;
    // The cast comes before the shift so that a top byte of 80h or more does not run into the sign
    // bit of an int.
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(com[at + i]) << (8 * i);
    return value;
}

// The parts have no file of their own here: their problems are named by the part, in
// the words, and the caller may add the file they came from.
Diagnostic about(DiagnosticCode code, std::string words) { return {.code = code, .words = std::move(words)}; }

Diagnostics check_picture(const std::vector<uint8_t>& pcx, uint16_t band_row) {
    if (pcx.size() < PCX_HEADER_BYTES + 1 + PALETTE_BYTES) {
        return about(DiagnosticCode::pcx_too_short, "the picture has " + std::to_string(pcx.size()) +
                                                        " bytes, fewer than a PCX header, its marker and its palette");
    }
    std::vector<uint8_t> pixels;
    size_t end = 0;
    if (Diagnostics broken = brimshow::decode_pcx_stream(pcx, PCX_HEADER_BYTES, SCREEN_PIXELS, pixels, end);
        !broken.ok()) {
        broken.list.front().words = "the picture's pixel stream is broken: " + broken.list.front().words;
        return broken;
    }
    if (pixels.size() != SCREEN_PIXELS) {
        return about(DiagnosticCode::pcx_run_past_screen, "the picture's last run goes " +
                                                              std::to_string(pixels.size() - SCREEN_PIXELS) +
                                                              " pixels past the 307,200 of the screen");
    }
    if (end + 1 + PALETTE_BYTES != pcx.size() || pcx[end] != brimshow::PCX_PALETTE_MARKER) {
        Diagnostic problem =
            about(DiagnosticCode::pcx_trailer_wrong,
                  "the picture's stream must be followed by the marker 0Ch and the 768-byte palette, and nothing else");
        problem.offset = static_cast<int64_t>(end);
        return problem;
    }
    const uint32_t band = static_cast<uint32_t>(band_row) * SCREEN_WIDTH;
    for (uint32_t i = band; i < band + BAND_PIXELS; ++i) {
        if (pixels[i] != BACKGROUND_COLOUR) {
            return Diagnostic{.code = DiagnosticCode::band_not_colour_0,
                              .x = static_cast<int>(i % SCREEN_WIDTH),
                              .y = static_cast<int>(i / SCREEN_WIDTH),
                              .byte = pixels[i],
                              .words = "the picture's pixel (" + std::to_string(i % SCREEN_WIDTH) + ", " +
                                       std::to_string(i / SCREEN_WIDTH) + ") has colour " + std::to_string(pixels[i]) +
                                       ": rows " + std::to_string(band_row) + " to " +
                                       std::to_string(band_row + BAND_ROWS - 1) +
                                       " carry the scroll text and must be colour 0"};
        }
    }
    return {};
}

Diagnostics check_core_font(const std::vector<CoreGlyphBitmap>& glyphs) {
    if (glyphs.empty() || glyphs.size() > MAX_GLYPHS) {
        return about(DiagnosticCode::font_wrong_size, "the font has " + std::to_string(glyphs.size()) +
                                                          " glyphs; it must hold 1 to " + std::to_string(MAX_GLYPHS) +
                                                          ", for the codes from 30h on");
    }
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const CoreGlyphBitmap& g = glyphs[i];
        if (g.width == 0 || g.width > CORE_GLYPH_MAX_WIDTH ||
            g.rows.size() != GLYPH_ROWS * core_glyph_row_bytes(g.width)) {
            return about(DiagnosticCode::core_glyph_malformed,
                         "the glyph of code " + brimshow::hex2(static_cast<int>(FIRST_CODE + i)) + "h is " +
                             std::to_string(g.width) + " pixels wide in " + std::to_string(g.rows.size()) +
                             " bytes; a glyph is 1 to 48 pixels wide, 24 rows of whole bytes");
        }
    }
    return {};
}

// The core's font as the show carries it at segment offset `at`: the directory, then
// the bitmaps in code order.
std::vector<uint8_t> core_font_asset(const std::vector<CoreGlyphBitmap>& glyphs, uint32_t at) {
    std::vector<uint8_t> font;
    uint32_t bitmap = static_cast<uint32_t>(at + glyphs.size() * CORE_GLYPH_ENTRY_BYTES);
    for (const CoreGlyphBitmap& g : glyphs) {
        font.push_back(static_cast<uint8_t>(bitmap));
        font.push_back(static_cast<uint8_t>(bitmap >> 8));
        font.push_back(g.width);
        bitmap += static_cast<uint32_t>(g.rows.size());
    }
    for (const CoreGlyphBitmap& g : glyphs) font.insert(font.end(), g.rows.begin(), g.rows.end());
    return font;
}

// A core's text may hold text codes (show/contract.h), each with its arguments, before
// its "$".
Diagnostics check_text(const std::vector<uint8_t>& text, size_t glyphs, bool core) {
    if (text.empty() || text.back() != TEXT_END) {
        return about(DiagnosticCode::scroll_text_unterminated, "the scroll text must end with \"$\"");
    }
    if (text.size() == 1) return about(DiagnosticCode::no_text, "the scroll text is empty");
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (core && text[i] < FIRST_CODE && text[i] != TEXT_END && i + core_text_code_bytes(text[i]) < text.size()) {
            i += core_text_code_bytes(text[i]) - 1;
            continue;
        }
        if (text[i] < FIRST_CODE || text[i] >= FIRST_CODE + glyphs) {
            return Diagnostic{.code = DiagnosticCode::code_outside_font,
                              .offset = static_cast<int64_t>(i),
                              .byte = text[i],
                              .words = "byte " + std::to_string(i) + " of the scroll text is " +
                                       brimshow::hex2(text[i]) + "h, outside the codes 30h to " +
                                       brimshow::hex2(static_cast<int>(FIRST_CODE + glyphs - 1)) +
                                       "h that the font draws"};
        }
    }
    return {};
}

Diagnostics check_closing(const std::vector<uint8_t>& closing) {
    const auto dollar = std::find(closing.begin(), closing.end(), TEXT_END);
    if (dollar == closing.end() || dollar + 1 != closing.end()) {
        return about(DiagnosticCode::closing_text_unterminated, "the closing text must end with \"$\", its only \"$\"");
    }
    return {};
}

}  // namespace

Diagnostics check_notice(const std::string& notice) {
    // The characters first: a line of letters of another script counts its bytes.
    for (size_t i = 0; i < notice.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(notice[i]);
        if (c < 0x20 || c > 0x7E) {
            return Diagnostic{.code = DiagnosticCode::notice_not_ascii,
                              .offset = static_cast<int64_t>(i),
                              .byte = c,
                              .words = "character " + std::to_string(i + 1) +
                                       " of the notice line is not printable ASCII (32 to 126)"};
        }
    }
    if (notice.size() > NOTICE_CHARACTERS) {
        return about(DiagnosticCode::notice_too_long,
                     "the notice line has " + std::to_string(notice.size()) + " characters; it holds 44 at most");
    }
    return {};
}

const char DEFAULT_NOTICE[] = "A show made with brimshow make";

size_t asset_room() { return brimshow::ASSET_ROOM; }

size_t core_asset_room() { return brimshow::CORE_ASSET_ROOM; }

size_t core_font_bytes(const std::vector<CoreGlyphBitmap>& glyphs) {
    size_t bytes = glyphs.size() * CORE_GLYPH_ENTRY_BYTES;
    for (const CoreGlyphBitmap& g : glyphs) bytes += g.rows.size();
    return bytes;
}

ShowLayout core_image_layout() {
    ShowLayout layout;
    layout.core = true;
    layout.image_bytes = CORE_IMAGE_BYTES;
    layout.code_bytes = CORE_CODE_BYTES;
    layout.data_bytes = CORE_DATA_BYTES;
    layout.bss_bytes = brimshow::CORE_BSS_BYTES;
    layout.com_bytes = CORE_IMAGE_BYTES;
    layout.headroom = brimshow::core_segment_headroom(layout.com_bytes);
    return layout;
}

// The layout of the image with no assets: the file is the image alone, and headroom is what the
// segment has left then. build_show starts from this and overwrites the totals.
ShowLayout image_layout() {
    ShowLayout layout;
    layout.image_bytes = SHOW_IMAGE_BYTES;
    layout.code_bytes = SHOW_CODE_BYTES;
    layout.data_bytes = SHOW_DATA_BYTES;
    layout.bss_bytes = brimshow::BSS_BYTES;
    layout.com_bytes = SHOW_IMAGE_BYTES;
    layout.headroom = brimshow::segment_headroom(layout.com_bytes);
    return layout;
}

bool is_offered_speed(int scroll_step) {
    return std::find(std::begin(OFFERED_SPEEDS), std::end(OFFERED_SPEEDS), scroll_step) != std::end(OFFERED_SPEEDS);
}

// Falls back to 1 when the file is too short to hold the setting or the byte there is not an
// offered speed.
int stored_speed(const std::vector<uint8_t>& com) {
    const size_t at = SPEED_SETTING_OFFSET - IMAGE_ORIGIN;
    return com.size() > at && is_offered_speed(com[at]) ? com[at] : 1;
}

// The first "-t" followed by an offered digit wins over the stored speed. In "-t5 -t3" the 5 is
// passed over and 3 is returned; "-t12" gives 1, since one digit is read. A "-t" at the very end
// counts as 0 and is skipped.
int speed_of_run(const std::vector<uint8_t>& com, const std::string& tail) {
    for (size_t at = tail.find("-t"); at != std::string::npos; at = tail.find("-t", at + 1)) {
        const int step = at + 2 < tail.size() ? tail[at + 2] - '0' : 0;
        if (is_offered_speed(step)) return step;
    }
    return stored_speed(com);
}

Diagnostics check_part(const ShowParts& parts, Part part) {
    const size_t glyphs = parts.core ? parts.core_parts.glyphs.size() : parts.font.size() / GLYPH_BYTES;
    switch (part) {
        case Part::font:
            if (parts.core) return check_core_font(parts.core_parts.glyphs);
            if (parts.font.size() % GLYPH_BYTES == 0 && glyphs != 0 && glyphs <= MAX_GLYPHS) return {};
            return about(DiagnosticCode::font_wrong_size,
                         "the font has " + std::to_string(parts.font.size()) + " bytes; it must hold 1 to " +
                             std::to_string(MAX_GLYPHS) + " glyphs of 72 bytes, for the codes from 30h on");
        case Part::picture: return check_picture(parts.picture, parts.core ? parts.core_parts.band_row : BAND_TOP_ROW);
        case Part::text: return check_text(parts.text, glyphs, parts.core);
        case Part::closing: return check_closing(parts.closing);
        case Part::notice: return check_notice(parts.notice);
        case Part::speed:
            if (is_offered_speed(parts.scroll_step)) return {};
            return about(
                DiagnosticCode::speed_not_offered,
                "the speed must be 1, 2, 3, 4, 6 or 8 pixels a frame, not " + std::to_string(parts.scroll_step));
    }
    return {};
}

Diagnostics build_show(const ShowParts& parts, std::vector<uint8_t>& com, ShowLayout& layout) {
    com.clear();
    layout = parts.core ? core_image_layout() : image_layout();
    CoreParts core = parts.core_parts;
    core.text_end = static_cast<uint16_t>(parts.text.empty() ? 0 : parts.text.size() - 1);
    if (parts.core) {
        if (core.band_row > LAST_BAND_ROW) {
            return about(DiagnosticCode::band_row_out_of_range, "the band's top row must be 0 to " +
                                                                    std::to_string(LAST_BAND_ROW) + ", not " +
                                                                    std::to_string(core.band_row));
        }
        const bool timed =
            core.fade_in_ticks != 0 || core.fade_out_ticks != 0 || core.cycle_ticks != 0 || core.text_codes;
        if ((core.pace != 0 || !core.tune.empty() || timed) != (core.clock_divisor != 0)) {
            return about(DiagnosticCode::pace_without_clock,
                         "a pace, a tune, a fade, a colour cycle and the text's codes need the clock's divisor, and "
                         "the clock one of them");
        }
        if (!core.tune.empty()) {
            // The player reads the tune as the reference player does, with the clock at its rate.
            brimshow::music::ReplayedTune replayed;
            if (Diagnostics problems = brimshow::music::replay_tune(core.tune, 1, replayed); !problems.ok()) {
                return problems;
            }
            if (replayed.divisor != core.clock_divisor) {
                return about(DiagnosticCode::pace_without_clock,
                             "the tune's divisor " + std::to_string(replayed.divisor) + " is not the clock's, " +
                                 std::to_string(core.clock_divisor));
            }
        }
    }
    for (Part part : {Part::font, Part::picture, Part::text, Part::closing, Part::notice, Part::speed}) {
        if (Diagnostics problems = check_part(parts, part); !problems.ok()) return problems;
    }
    layout.pieces_bytes = parts.core ? core_pieces_bytes(core) : 0;
    layout.tune_bytes = core.tune.size();
    layout.font_bytes = parts.core ? core_font_bytes(core.glyphs) : parts.font.size();
    layout.text_bytes = parts.text.size();
    layout.closing_bytes = parts.closing.size();
    layout.picture_bytes = parts.picture.size();
    const size_t assets = layout.font_bytes + layout.text_bytes + layout.closing_bytes + layout.picture_bytes;
    layout.com_bytes = layout.image_bytes + layout.pieces_bytes + assets;
    layout.headroom =
        parts.core ? brimshow::core_segment_headroom(layout.com_bytes) : brimshow::segment_headroom(layout.com_bytes);
    if (layout.headroom < 0) {
        const size_t room = parts.core ? core_asset_room() - layout.pieces_bytes : asset_room();
        return about(DiagnosticCode::segment_overflow,
                     "the show does not fit in its 64 KB segment: the assets need " + brimshow::with_commas(assets) +
                         " bytes (picture " + brimshow::with_commas(layout.picture_bytes) + ", font " +
                         brimshow::with_commas(layout.font_bytes) + ", scroll text " +
                         brimshow::with_commas(layout.text_bytes) + ", closing text " +
                         brimshow::with_commas(layout.closing_bytes) + ") and there is room for " +
                         brimshow::with_commas(room) + ", " + brimshow::with_commas(-layout.headroom) + " too many");
    }

    std::vector<uint8_t> out = parts.core ? std::vector<uint8_t>(core_image_bytes, core_image_end)
                                          : std::vector<uint8_t>(show_image_bytes, show_image_end);
    if (out.size() != layout.image_bytes || out[0] != SHOW_JUMP ||
        (parts.core && !std::equal(CORE_TAG, CORE_TAG + 4, out.begin() + file_offset(CORE_TABLE_OFFSET)))) {
        return about(DiagnosticCode::image_damaged, "the fixed image carried by this program is damaged");
    }
    // The notice line: CR LF, 44 characters padded with blanks, CR LF.
    const size_t notice = file_offset(NOTICE_OFFSET) + 2;
    std::fill(out.begin() + notice, out.begin() + notice + NOTICE_CHARACTERS, ' ');
    std::copy(parts.notice.begin(), parts.notice.end(), out.begin() + notice);
    // The speed setting: scroll_step, then frames_per_glyph.
    const size_t speed = file_offset(SPEED_SETTING_OFFSET);
    out[speed] = parts.scroll_step;
    out[speed + 1] = static_cast<uint8_t>(GLYPH_WIDTH / parts.scroll_step);
    out[speed + 2] = 0;
    if (parts.core) {
        auto put_word = [&out](uint16_t at, uint16_t value) {
            out[file_offset(at)] = static_cast<uint8_t>(value);
            out[file_offset(at) + 1] = static_cast<uint8_t>(value >> 8);
        };
        put_word(CORE_BAND_ROW_OFFSET, core.band_row);
        put_word(CORE_PACE_OFFSET, core.pace);
        if (Diagnostics problems = lay_down_pieces(out, core); !problems.ok()) return problems;
    }

    auto append = [&out](const std::vector<uint8_t>& part) {
        const uint32_t at = static_cast<uint32_t>(IMAGE_ORIGIN + out.size());
        out.insert(out.end(), part.begin(), part.end());
        return at;
    };
    const uint32_t font =
        parts.core ? append(core_font_asset(core.glyphs, IMAGE_ORIGIN + out.size())) : append(parts.font);
    const uint32_t text = append(parts.text);
    const uint32_t closing = append(parts.closing);
    const uint32_t picture = append(parts.picture);
    const uint32_t palette = static_cast<uint32_t>(picture + parts.picture.size() - PALETTE_BYTES);
    const size_t table = file_offset(ASSET_TABLE_OFFSET);
    put_long(out, table + 0, picture);
    put_long(out, table + 4, palette);
    put_long(out, table + 8, font);
    put_long(out, table + 12, text);
    put_long(out, table + 16, closing);
    if (out.size() != layout.com_bytes) {
        return about(DiagnosticCode::image_damaged, "the show was laid down in " + std::to_string(out.size()) +
                                                        " bytes, not the " + std::to_string(layout.com_bytes) +
                                                        " its layout says");
    }
    com = std::move(out);
    return {};
}

Diagnostics read_asset_offsets(const std::vector<uint8_t>& com, AssetOffsets& offsets) {
    const size_t table = file_offset(ASSET_TABLE_OFFSET);
    if (!com.empty() && com[0] != SHOW_JUMP) {
        char words[96];
        std::snprintf(words, sizeof words,
                      "not a show: a show opens with a jump over its header (byte %02Xh), and this program with %02Xh",
                      SHOW_JUMP, com[0]);
        Diagnostic problem = about(DiagnosticCode::not_a_show, words);
        problem.offset = 0;
        problem.byte = com[0];
        return problem;
    }
    if (com.size() < table + 4 * ASSET_TABLE_ENTRIES) {
        return about(DiagnosticCode::not_a_show, "not a show: " + std::to_string(com.size()) +
                                                     " bytes, too few for a show's header and its table of assets");
    }
    offsets = {get_long(com, table), get_long(com, table + 4), get_long(com, table + 8), get_long(com, table + 12),
               get_long(com, table + 16)};
    const uint32_t end = static_cast<uint32_t>(IMAGE_ORIGIN + com.size());
    for (uint32_t at : {offsets.picture, offsets.palette, offsets.font, offsets.text, offsets.closing}) {
        if (at < IMAGE_ORIGIN || at >= end) {
            return about(DiagnosticCode::not_a_show,
                         "not a show made by this builder: its asset table points outside the file");
        }
    }
    return {};
}

uint32_t busiest_position(const std::vector<uint8_t>& com) {
    AssetOffsets at;
    if (!read_asset_offsets(com, at).ok() || at.text < at.font) return 0;
    const uint8_t* font = com.data() + (at.font - IMAGE_ORIGIN);
    const size_t glyphs = at.font_bytes() / GLYPH_BYTES;
    std::vector<bool> ink;
    for (size_t i = at.text - IMAGE_ORIGIN; i < com.size() && com[i] >= FIRST_CODE && com[i] < FIRST_CODE + glyphs;
         ++i) {
        const uint8_t* glyph = font + (com[i] - FIRST_CODE) * GLYPH_BYTES;
        ink.push_back(std::any_of(glyph, glyph + GLYPH_BYTES, [](uint8_t b) { return b != 0; }));
    }
    const uint32_t visible = SCREEN_WIDTH / GLYPH_WIDTH + 1;  // 27 cells at offset 0
    uint32_t best = 0, best_count = 0;
    for (uint32_t p = 0; p + SLOTS_PER_FRAME <= ink.size(); ++p) {
        const uint32_t count = static_cast<uint32_t>(std::count(ink.begin() + p, ink.begin() + p + visible, true));
        if (count > best_count) best = p, best_count = count;
    }
    return best;
}

std::vector<uint32_t> core_text_columns(const std::vector<uint8_t>& com) {
    AssetOffsets at;
    std::vector<uint32_t> columns;
    if (!brimshow::is_core_show(com) || !read_asset_offsets(com, at).ok()) return columns;
    auto byte = [&](size_t segment_offset) -> int {
        return segment_offset >= IMAGE_ORIGIN && segment_offset - IMAGE_ORIGIN < com.size()
                   ? com[segment_offset - IMAGE_ORIGIN]
                   : -1;
    };
    for (uint32_t t = at.text; byte(t) >= 0 && byte(t) != TEXT_END;) {
        const uint8_t code = static_cast<uint8_t>(byte(t));
        if (code < FIRST_CODE) {
            t += core_text_code_bytes(code);
            continue;
        }
        const uint32_t entry = at.font + (code - FIRST_CODE) * CORE_GLYPH_ENTRY_BYTES;
        if (byte(entry) < 0 || byte(entry + 2) < 0) return {};
        const uint32_t bitmap = static_cast<uint32_t>(byte(entry) | byte(entry + 1) << 8);
        const uint8_t width = static_cast<uint8_t>(byte(entry + 2)), row_bytes = core_glyph_row_bytes(width);
        for (int x = 0; x < width; ++x) {
            uint32_t column = 0;
            for (int row = 0; row < GLYPH_ROWS; ++row) {
                const int b = byte(bitmap + row * row_bytes + x / 8);
                if (b < 0) return {};
                if (b & (0x80 >> (x % 8))) column |= 1u << row;
            }
            columns.push_back(column);
        }
        ++t;
    }
    return columns;
}

bool core_screen(const std::vector<uint8_t>& com, size_t position, brimshow::IndexedImage& screen) {
    AssetOffsets at;
    if (!brimshow::is_core_show(com) || !read_asset_offsets(com, at).ok()) return false;
    const std::vector<uint8_t> pcx(com.begin() + (at.picture - IMAGE_ORIGIN), com.end());
    size_t end = 0;
    screen = brimshow::IndexedImage();
    if (pcx.size() < PCX_HEADER_BYTES + PALETTE_BYTES ||
        !brimshow::decode_pcx_stream(pcx, PCX_HEADER_BYTES, SCREEN_PIXELS, screen.pixels, end).ok()) {
        return false;
    }
    screen.width = SCREEN_WIDTH;
    screen.height = SCREEN_HEIGHT;
    screen.pixels.resize(SCREEN_PIXELS);
    screen.palette.assign(pcx.end() - PALETTE_BYTES, pcx.end());
    for (uint8_t& c : screen.palette) c = brimshow::shown_component(c);
    const std::vector<uint32_t> columns = core_text_columns(com);
    const size_t band = static_cast<size_t>(brimshow::band_row_of(com)) * SCREEN_WIDTH;
    for (size_t x = 0; x < SCREEN_WIDTH && position + x < columns.size(); ++x) {
        for (int row = 0; row < GLYPH_ROWS; ++row) {
            screen.pixels[band + row * SCREEN_WIDTH + x] =
                (columns[position + x] >> row & 1) ? TEXT_COLOUR : BACKGROUND_COLOUR;
        }
    }
    return true;
}

size_t busiest_core_position(const std::vector<uint8_t>& com) {
    const std::vector<uint32_t> columns = core_text_columns(com);
    if (columns.size() <= SCREEN_WIDTH) return 0;
    size_t inked = 0, best = 0, best_inked = 0;
    for (size_t x = 0; x < SCREEN_WIDTH; ++x) inked += columns[x] != 0;
    best_inked = inked;
    for (size_t p = 1; p + SCREEN_WIDTH <= columns.size(); ++p) {
        inked += (columns[p + SCREEN_WIDTH - 1] != 0) - (columns[p - 1] != 0);
        if (inked > best_inked) best = p, best_inked = inked;
    }
    return best;
}

CoreScrollRun run_core_scroll(const std::vector<uint8_t>& text, const std::vector<uint8_t>& widths, uint32_t step,
                              bool clock, uint8_t multiple, bool each_frame) {
    CoreScrollRun run;
    // The glyphs' left ends and the codes' columns, in the text's order.
    struct Item {
        size_t at;
        uint32_t column;
    };
    std::vector<uint32_t> glyph_ends;
    std::vector<Item> codes;
    for (size_t at = 0; at < text.size() && text[at] != TEXT_END;) {
        const uint8_t code = text[at];
        if (code < FIRST_CODE) {
            codes.push_back({at, run.text_pixels});
            at += core_text_code_bytes(code);
            continue;
        }
        const size_t entry = code - FIRST_CODE;
        run.text_pixels += entry < widths.size() ? widths[entry] : 0;
        glyph_ends.push_back(run.text_pixels);
        ++at;
    }
    auto word_at = [&](size_t at) {
        return at + 2 < text.size() ? static_cast<uint32_t>(text[at + 1] | text[at + 2] << 8) : 0u;
    };
    uint64_t position = 0;  // in 256ths of a pixel with a clock, pixels without
    uint64_t tick = 0;
    size_t handed = 0;      // the first code not yet handed over
    size_t left_glyph = 0;  // the glyph at the band's left edge
    run.polls = 1;
    if (step == 0) return run;  // a text that never moves: no show of ours
    for (;;) {
        const uint32_t p = static_cast<uint32_t>(clock ? position >> 8 : position);
        ++run.frames;
        run.ticks = static_cast<uint32_t>(tick);
        if (each_frame) run.each.push_back({static_cast<uint32_t>(tick), p, SIZE_MAX});
        if (run.text_pixels - std::min(p, run.text_pixels) < SCREEN_WIDTH) break;  // the frame meets the "$"
        // The first code not handed over that the band reaches; one the left edge has
        // passed (the scroller's left edge stands on a glyph, past the codes before
        // it, once the text has moved) is never handed over.
        while (handed < codes.size() && (codes[handed].column < p || (p > 0 && codes[handed].column == p))) ++handed;
        if (handed < codes.size() && codes[handed].column < p + SCREEN_WIDTH) {
            const size_t at = codes[handed++].at;
            if (each_frame) run.each.back().code = at;
            switch (text[at]) {
                case TEXT_CODE_PAUSE:
                    run.pause_ticks += word_at(at);
                    run.polls += word_at(at);
                    tick += word_at(at);
                    break;
                case TEXT_CODE_PACE: step = word_at(at) * multiple; break;
                case TEXT_CODE_AGAIN:
                    // The round ends: the text starts again at its first glyph, with its
                    // first step and the part of a pixel it had.
                    run.again = true;
                    return run;
                default: break;
            }
        }
        if (step == 0) break;  // a pace of none
        if (clock) {
            const uint64_t fraction = position & 0xFF;
            const uint64_t wait = (256 - fraction + step - 1) / step;
            tick += wait;
            position += wait * step;
        } else {
            position += step;
        }
        const uint32_t moved_to = static_cast<uint32_t>(clock ? position >> 8 : position);
        bool moved = false;
        while (left_glyph + 1 < glyph_ends.size() && moved_to >= glyph_ends[left_glyph]) ++left_glyph, moved = true;
        run.polls += moved;
    }
    return run;
}

}  // namespace builder
