#include "host/builder/make.h"

#include <algorithm>
#include <cstdio>

#include "host/common/dos_names.h"
#include "host/formats/closing_screen.h"
#include "host/formats/console_font.h"
#include "host/formats/font_compiler.h"
#include "host/formats/font_files.h"
#include "host/formats/outline_font.h"
#include "host/formats/pcx_encoder.h"
#include "host/formats/room_encoder.h"
#include "host/formats/scroll_text.h"
#include "host/formats/text_lines.h"
#include "show/contract.h"

extern "C" {
extern const char house_font_art[];
extern const char house_font_art_end[];
extern const char house_signs_art[];
extern const char house_signs_art_end[];
extern const char console_font_bytes[];
extern const char console_font_end[];
}

namespace builder {

using brimshow::Diagnostic;
using brimshow::DiagnosticCode;
using brimshow::Diagnostics;
using brimshow::Severity;

namespace {

Diagnostic note(DiagnosticCode code, std::string words, Severity severity = Severity::note) {
    return {.code = code, .severity = severity, .words = std::move(words)};
}

// A 640 x 480 indexed PNG that keeps every rule goes in as `brimshow picture --encode`
// makes it.
bool take_as_is(const InputFile& file, int band_row, brimshow::IndexedImage& image, std::vector<uint8_t>& pcx) {
    if (!brimshow::is_png(file.bytes)) return false;
    return brimshow::read_indexed_png_bytes(file.bytes, file.name, image).ok() && image.width == SCREEN_WIDTH &&
           image.height == SCREEN_HEIGHT && brimshow::encode_pcx(image, file.name, pcx, band_row).ok();
}

// "rows 280 to 303"
std::string band_rows(int band_row) {
    return "rows " + std::to_string(band_row) + " to " + std::to_string(band_row + BAND_ROWS - 1);
}

// A problem of the picture's own that names no file yet names the picture's.
Diagnostics of_picture(Diagnostics problems, const std::string& name) {
    for (Diagnostic& problem : problems.list) {
        if (problem.file.empty()) problem.file = name;
    }
    return problems;
}

Diagnostics fit_picture(const MakeRequest& request, size_t room, MakeResult& result, std::vector<uint8_t>& pcx) {
    brimshow::IndexedImage image;
    const int band_row = request.band_row;
    const bool as_is = take_as_is(request.picture, band_row, image, pcx);
    const int used = as_is ? brimshow::colours_used(image) : 0;
    if (as_is && request.colours != 0 && used > request.colours) {
        result.notes.push_back(note(DiagnosticCode::picture_encoded_again,
                                    "the picture as it is has " + std::to_string(used) + " colours, more than the " +
                                        std::to_string(request.colours) + " asked for: it is encoded again"));
    } else if (as_is) {
        // A palette of fewer than 251 entries has no colour for the text, which would be
        // drawn in black: it gets the text colour, given or not.
        const size_t entries = image.palette.size() / 3;
        const bool text_entry_missing = entries <= TEXT_COLOUR;
        image.palette.resize(PALETTE_BYTES, 0);
        if (text_entry_missing && !request.text_colour_given) {
            const brimshow::Rgb c = request.text_colour;
            image.palette[TEXT_COLOUR * 3u] = c.r, image.palette[TEXT_COLOUR * 3u + 1] = c.g;
            image.palette[TEXT_COLOUR * 3u + 2] = c.b;
            std::copy(image.palette.begin(), image.palette.end(), pcx.end() - PALETTE_BYTES);
            result.notes.push_back(note(DiagnosticCode::palette_entry_set,
                                        "the picture's palette has " + std::to_string(entries) +
                                            " entries, none for the text: entry 250 set to the text colour"));
        }
        if (request.band_colour_given || request.text_colour_given) {
            auto set = [&](uint8_t index, brimshow::Rgb c) {
                image.palette[index * 3u] = c.r, image.palette[index * 3u + 1] = c.g,
                                      image.palette[index * 3u + 2] = c.b;
            };
            if (request.band_colour_given) set(BACKGROUND_COLOUR, request.band_colour);
            if (request.text_colour_given) set(TEXT_COLOUR, request.text_colour);
            std::copy(image.palette.begin(), image.palette.end(), pcx.end() - PALETTE_BYTES);
            result.notes.push_back(note(DiagnosticCode::palette_entry_set,
                                        "palette entries 0 and 250 set to the band and text colours given"));
        }
        if (std::equal(image.palette.begin(), image.palette.begin() + 3, image.palette.begin() + TEXT_COLOUR * 3)) {
            result.notes.push_back(note(DiagnosticCode::text_colour_is_band_colour,
                                        "palette entry 250, the text's colour, is entry 0's, the band's: the text "
                                        "will not be seen (--text-colour or --band-colour sets one of them)",
                                        Severity::warning));
        }
        if (pcx.size() <= room) {
            result.picture_taken_as_is = true;
            result.picture = image;
            result.colours = used;
            result.notes.insert(result.notes.begin(),
                                note(DiagnosticCode::picture_taken_as_is,
                                     "the picture is a 640 x 480 indexed picture that keeps the show's rules: taken "
                                     "as it is"));
            return {};
        }
        result.notes.push_back(note(DiagnosticCode::picture_encoded_again,
                                    "the picture as it is takes " + brimshow::with_commas(pcx.size()) +
                                        " bytes, more than the " + brimshow::with_commas(room) +
                                        " there is room for: it is encoded again for the room"));
    }
    brimshow::RgbaImage source;
    if (Diagnostics problems = brimshow::decode_picture_file(request.picture.bytes, request.picture.name, source);
        !problems.ok()) {
        return problems;
    }
    if (source.frames > 1) {
        result.notes.push_back(
            note(DiagnosticCode::picture_animated, "the picture is an animation of " + std::to_string(source.frames) +
                                                       " frames: the show holds its first frame alone"));
    }
    if (request.focus.given && request.fit != brimshow::Fit::cover) {
        result.notes.push_back(note(DiagnosticCode::focus_ignored,
                                    "--focus moves a picture fitted with --fit cover; this one is shown whole",
                                    Severity::warning));
    }
    const brimshow::RgbaImage screen =
        brimshow::fit_to_screen(source, request.fit, request.band_colour, request.focus, band_row);
    const double sx = static_cast<double>(SCREEN_WIDTH) / source.width,
                 sy = static_cast<double>(SCREEN_HEIGHT) / source.height;
    const double scale = request.fit == brimshow::Fit::contain ? std::min(sx, sy) : std::max(sx, sy);
    if (scale > 2) {
        char times[32];
        std::snprintf(times, sizeof times, "%.1f", scale);
        result.notes.push_back(note(DiagnosticCode::picture_scaled_up,
                                    "the picture is " + std::to_string(source.width) + " x " +
                                        std::to_string(source.height) + " pixels, scaled up " + times +
                                        " times to fill the screen: it will look blocky",
                                    Severity::warning));
    }
    const size_t covered = brimshow::band_cover(screen, request.band_colour, band_row);
    if (covered != 0) {
        result.notes.push_back(
            note(DiagnosticCode::band_hides_picture,
                 covered == BAND_PIXELS
                     ? "the band (" + band_rows(band_row) + ") hides that strip of the picture, all " +
                           brimshow::with_commas(covered) + " pixels of it"
                     : "the band (" + band_rows(band_row) + ") hides the picture in " + brimshow::with_commas(covered) +
                           " of its " + brimshow::with_commas(BAND_PIXELS) +
                           " pixels (the rest are the band's colour already)"));
    }
    const int colours = request.colours != 0 ? request.colours : 256;
    // At full quality first, dithered unless asked not to and then without dithering:
    // a logo or a drawing usually fits so, and goes in with nothing given up. A quick
    // draft tells when a photo is far from fitting, and saves the careful try.
    brimshow::Quantiser quantiser(screen, request.band_colour, request.text_colour, band_row);
    bool last_draft = false;
    auto encode = [&](bool dither, bool draft, std::vector<uint8_t>& file) {
        last_draft = draft;
        Diagnostics problems = quantiser.quantise(colours, dither, image, draft);
        if (problems.ok()) problems = brimshow::encode_pcx(image, request.picture.name, file, band_row);
        return of_picture(std::move(problems), request.picture.name);
    };
    auto taken = [&](bool dithered) {
        result.picture = image;
        result.colours = brimshow::colours_used(image);
        // Called dithered only where the pattern changed a pixel: a flat picture, or one
        // of as few colours as the palette has, is mapped alike either way.
        if (dithered) {
            brimshow::IndexedImage plain;
            Diagnostics problems = quantiser.quantise(colours, false, plain, last_draft);
            if (!problems.ok()) return of_picture(std::move(problems), request.picture.name);
            dithered = plain.pixels != image.pixels;
        }
        result.dithered = dithered;
        result.psnr = brimshow::shown_psnr(screen, image, band_row);
        return Diagnostics();
    };
    bool careful = false, dithered_careful = false;
    size_t dithered_bytes = 0;
    for (const bool dither : {true, false}) {
        if (dither && !request.dither) continue;
        // Once tried with care, the palette is kept and only the pixels mapped again.
        if (!careful) {
            if (Diagnostics problems = encode(dither, true, pcx); !problems.ok()) return problems;
            careful = pcx.size() <= room * 2;
        }
        if (careful) {
            if (Diagnostics problems = encode(dither, false, pcx); !problems.ok()) return problems;
        }
        if (pcx.size() <= room) {
            if (!dither && request.dither) {
                result.notes.push_back(
                    note(DiagnosticCode::dithering_turned_off,
                         "with " + std::to_string(colours) + " colours and dithering the picture takes " +
                             std::string(dithered_careful ? "" : "about ") + brimshow::with_commas(dithered_bytes) +
                             " bytes, more than the " + brimshow::with_commas(room) +
                             " there is room for: dithering turned off"));
            }
            return taken(dither);
        }
        if (dither) dithered_bytes = pcx.size(), dithered_careful = careful;
    }
    const size_t full_quality = pcx.size();
    // Too rich for the room: the runs are chosen for it, with the palette.
    brimshow::RoomEncoding fitted;
    Diagnostics problems =
        brimshow::encode_for_room(screen, room, request.band_colour, request.text_colour, colours, fitted, band_row);
    if (problems.ok()) problems = brimshow::encode_pcx(fitted.image, request.picture.name, pcx, band_row);
    if (!problems.ok()) return of_picture(std::move(problems), request.picture.name);
    result.notes.push_back(note(DiagnosticCode::picture_fitted_to_room,
                                std::string("at full quality the picture takes ") + (careful ? "" : "about ") +
                                    brimshow::with_commas(full_quality) + " bytes, against the " +
                                    brimshow::with_commas(room) +
                                    " there is room for: its runs and colours were chosen to fill the room"));
    result.picture = fitted.image;
    result.colours = fitted.colours;
    result.psnr = brimshow::shown_psnr(screen, fitted.image, band_row);
    return {};
}

}  // namespace

std::string neutral_closing(const MakeRequest& request) {
    std::string screen = "\n";
    if (!request.notice.empty()) screen += " " + request.notice + "\n";
    if (request.pace > 0) {
        // The pace is kept on every machine: -tX only makes the text faster.
        screen += "\n For text X times as fast, try \"" + request.program_name + " -tX\",\n";
        screen += " where X = 2, 3, 4, 6 or 8.";
    } else {
        screen += "\n If the text crawls, try \"" + request.program_name + " -tX\",\n";
        screen += " where X = 1, 2, 3, 4, 6 or 8.";
    }
    return screen;
}

const std::vector<uint8_t>& house_font() {
    static const std::vector<uint8_t> font = [] {
        // Our own art, checked when it is built into this program: it compiles.
        std::vector<uint8_t> bytes;
        (void)brimshow::compile_font(std::string(house_font_art, house_font_art_end), "font.txt", bytes,
                                     brimshow::FontRules::house);
        return bytes;
    }();
    return font;
}

const brimshow::ConsoleFont& carried_console_font() {
    static const brimshow::ConsoleFont font = [] {
        // Debian's own file, checked when it is built into this program: it reads.
        brimshow::ConsoleFont read;
        (void)brimshow::read_console_font(std::string(console_font_bytes, console_font_end), "the carried console font",
                                          read);
        return read;
    }();
    return font;
}

const brimshow::GlyphSet& house_characters() {
    static const brimshow::GlyphSet font = [] {
        brimshow::GlyphSet set = brimshow::glyphs_of_table(house_font(), "the house font");
        brimshow::GlyphSet signs;
        (void)brimshow::compile_font_art(std::string(house_signs_art, house_signs_art_end), "signs.txt", signs,
                                         brimshow::FontRules::house);
        set.glyphs.merge(signs.glyphs);
        return set;
    }();
    return font;
}

Diagnostics check_request_notice(const MakeRequest& request) {
    // The notice is named by the option that gives it, as a file is by its name.
    const std::string name = "--notice \"" + brimshow::printable(request.notice) + "\"";
    if (Diagnostics problems = check_notice(request.notice); !problems.ok()) {
        problems.list.front().file = name;
        return problems;
    }
    // DOS ends the closing screen at its first "$", so a notice with one cannot go in.
    const size_t dollar = request.notice.find('$');
    if (request.closing.name.empty() && dollar != std::string::npos) {
        return Diagnostic{.code = DiagnosticCode::notice_has_dollar,
                          .file = name,
                          .offset = static_cast<int64_t>(dollar),
                          .code_point = '$',
                          .byte = '$',
                          .words =
                              "the neutral closing screen shows the notice, and DOS ends that text at its first "
                              "\"$\"; leave the \"$\" out, or give a closing screen of your own with --closing"};
    }
    return {};
}

namespace {

// The core's parts of a show, from the text as encode_plain_scroll_text resolved it:
// laid out at the font's own widths where it has them, in its cells otherwise, cut into
// glyphs, and the pace as a step a tick.
Diagnostics make_core_text(const MakeRequest& request, const brimshow::GlyphSet& font, const ResolvedText& text,
                           ShowParts& parts, MakeResult& result) {
    const brimshow::ShowText& shown = text.shown;
    brimshow::TextStrip strip;
    const bool outline = !request.font.name.empty() && brimshow::is_outline_font_file(request.font.bytes);
    if (outline) {
        if (Diagnostics problems =
                brimshow::lay_out_outline_text(request.font.bytes, request.font.name, shown.shown, text.fallback,
                                               shown.from_fallback, strip, result.notes);
            !problems.ok()) {
            return problems;
        }
    } else if (shown.from_fallback.empty()) {
        strip = brimshow::strip_of_cells(shown.shown, font);
    } else {
        // The font with the glyphs drawn from others among its cells.
        brimshow::GlyphSet with_others = font;
        for (char32_t c : shown.from_fallback) {
            with_others.glyphs[c] = text.cells.glyphs.at(c);
            if (text.cells.widths.count(c) != 0) with_others.widths[c] = text.cells.widths.at(c);
        }
        strip = brimshow::strip_of_cells(shown.shown, with_others);
    }
    result.character_pixels = strip.characters == 0 ? 0 : static_cast<double>(strip.columns.size()) / strip.characters;
    if (request.padding) brimshow::pad_strip(strip);
    if (Diagnostics problems = brimshow::cut_strip(strip, request.text.name, parts.core_parts.glyphs, parts.text);
        !problems.ok()) {
        return problems;
    }
    result.text_pixels = strip.columns.size();
    result.core_glyphs = parts.core_parts.glyphs.size();
    if (request.pace > 0) {
        const double step = request.pace * result.character_pixels * 256 / CLOCK_HZ;
        if (step * GLYPH_WIDTH > 0xFFFF) {
            return Diagnostic{.code = DiagnosticCode::pace_too_fast,
                              .file = "--pace " + std::to_string(static_cast<int>(request.pace)),
                              .words = std::to_string(static_cast<int>(result.character_pixels + 0.5)) +
                                       " pixels a character make that too fast for -tH, 24 times the pace; at most " +
                                       std::to_string(static_cast<int>(0xFFFF / (GLYPH_WIDTH * 256 / CLOCK_HZ) /
                                                                       result.character_pixels)) +
                                       " characters a second"};
        }
        parts.core_parts.pace = static_cast<uint16_t>(std::max(1.0, step + 0.5));
        parts.core_parts.clock_divisor = CLOCK_DIVISOR;
        result.pace_step = parts.core_parts.pace;
        result.tick_rate = CLOCK_HZ;
        result.scroll_ticks = core_show_ticks(static_cast<uint32_t>(result.text_pixels), result.pace_step);
    }
    return {};
}

}  // namespace

Diagnostics resolve_text(const MakeRequest& request, const brimshow::GlyphSet& font, bool core, ResolvedText& out) {
    out = ResolvedText();
    brimshow::PlainTextOptions options;
    options.padding = request.padding && !core;
    options.strict = request.strict;
    std::vector<std::string> missing;
    // A font of characters takes glyphs of others for the signs it lacks; a table of
    // codes keeps to its own.
    if (font.table.empty()) {
        std::u32string lacking;
        for (char32_t c : brimshow::characters_wanted(request.text.bytes)) {
            if (brimshow::is_fallback_character(c) && font.find(c) == nullptr) lacking.push_back(c);
        }
        if (!lacking.empty()) find_fallback_glyphs(request.fallback_fonts, lacking, out.fallback, missing);
        // On the text's baseline: an outline font's own, or where a font of cells has
        // its capitals' feet; in its cells, centred, or at their widths.
        const bool outline = !request.font.name.empty() && brimshow::is_outline_font_file(request.font.bytes);
        const int baseline = font.baseline != 0 ? font.baseline : brimshow::cell_baseline(font);
        out.cells = brimshow::fallback_cells(out.fallback, baseline, outline || !font.widths.empty());
        options.fallback = &out.cells;
    }
    Diagnostics problems =
        brimshow::encode_plain_scroll_text(request.text.bytes, request.text.name, font, options, out.shown);
    for (Diagnostic& note : problems.list) {
        if (note.code != DiagnosticCode::font_repertoire || request.strict) continue;
        for (const std::string& words : missing) note.words += "; " + words;
    }
    return problems;
}

Diagnostics make_show(const MakeRequest& request, MakeResult& result) {
    result = MakeResult();
    // The notice first, since the neutral closing screen shows it too.
    if (Diagnostics problems = check_request_notice(request); !problems.ok()) return problems;
    ShowParts parts;
    parts.notice = request.notice;
    parts.scroll_step = request.scroll_step;
    const bool outline = !request.font.name.empty() && brimshow::is_outline_font_file(request.font.bytes);
    // The closing screen before the text, since its glyphs decide the image too; its
    // problems are told after the text's, as a person reads the files.
    const std::string closing_name = request.closing.name.empty() ? "the neutral closing screen" : request.closing.name;
    const std::string closing = request.closing.name.empty() ? neutral_closing(request) : request.closing.bytes;
    std::vector<Diagnostic> closing_notes;
    const Diagnostics closing_problems =
        brimshow::encode_screen_text(closing, closing_name, parts.closing, {.strict = request.strict}, &closing_notes);
    if (closing_problems.ok() && request.closing_font) {
        if (Diagnostics problems =
                brimshow::vga_glyph_runs(parts.closing, carried_console_font(), parts.core_parts.closing_glyphs);
            !problems.ok()) {
            return problems;
        }
    }
    brimshow::GlyphSet loaded;
    if (!request.font.name.empty()) {
        Diagnostics problems =
            brimshow::load_font_file(request.font.bytes, request.font.name,
                                     brimshow::characters_wanted(request.text.bytes), loaded, result.notes);
        if (!problems.ok()) return problems;
    }
    // What the plain image cannot do takes the core: a pace, type at its own widths, a
    // band elsewhere, the closing screen's own glyphs.
    parts.core = request.pace > 0 || outline || !loaded.widths.empty() || request.band_row != BAND_TOP_ROW ||
                 !parts.core_parts.closing_glyphs.empty();
    parts.core_parts.band_row = request.band_row;
    result.core = parts.core;
    result.closing_glyphs = !parts.core_parts.closing_glyphs.empty();
    // The core pads in pixels, as wide as its band.
    ResolvedText text;
    const brimshow::GlyphSet& font = request.font.name.empty() ? house_characters() : loaded;
    if (Diagnostics problems = resolve_text(request, font, parts.core, text); !problems.ok()) return problems;
    brimshow::ShowText& shown = text.shown;
    if (parts.core) {
        if (Diagnostics problems = make_core_text(request, font, text, parts, result); !problems.ok()) return problems;
    } else {
        parts.font = std::move(shown.font);
        parts.text = std::move(shown.text);
    }
    result.notes.insert(result.notes.end(), shown.notes.begin(), shown.notes.end());
    result.text_codes = parts.text.size() - 1;
    result.text_characters = shown.characters;
    // The neutral closing screen tells to type the program's name: one DOS would not
    // start, or cannot print, is refused by name rather than by a line of the screen.
    if (request.closing.name.empty()) {
        const std::string problem = brimshow::dos_printed_name_problem(request.program_name);
        if (!problem.empty()) {
            return Diagnostic{.code = DiagnosticCode::show_name_unusable,
                              .words = "the show's name " + brimshow::printable(request.program_name) + ": " + problem};
        }
    }
    if (!closing_problems.ok()) return closing_problems;
    result.notes.insert(result.notes.end(), closing_notes.begin(), closing_notes.end());

    // What the picture may take: the room for assets less everything else.
    const size_t font_bytes = parts.core ? core_font_bytes(parts.core_parts.glyphs) : parts.font.size();
    const size_t room = parts.core ? core_asset_room() - core_pieces_bytes(parts.core_parts) : asset_room();
    const size_t others = font_bytes + parts.text.size() + parts.closing.size();
    // Any picture fits once its runs are long enough, down to this.
    const size_t smallest_picture = brimshow::smallest_pcx_bytes();
    if (others + smallest_picture > room) {
        const size_t over = others + smallest_picture - room;
        return Diagnostic{
            .code = DiagnosticCode::text_leaves_no_room,
            .file = request.text.name,
            .words = "the text does not fit: the scroll text takes " + brimshow::with_commas(parts.text.size()) +
                     " bytes, the font " + brimshow::with_commas(font_bytes) + " and the closing screen " +
                     brimshow::with_commas(parts.closing.size()) + ", which leaves " +
                     (others >= room ? std::string("nothing") : brimshow::with_commas(room - others) + " bytes") +
                     " of the " + brimshow::with_commas(room) + " there are for a picture; the least picture takes " +
                     brimshow::with_commas(smallest_picture) + ": the text must give up " +
                     brimshow::with_commas(over) + (over == 1 ? " byte" : " bytes") + ", one a character"};
    }
    if (Diagnostics problems = fit_picture(request, room - others, result, parts.picture); !problems.ok()) {
        return problems;
    }
    return build_show(parts, result.com, result.layout);
}

}  // namespace builder
