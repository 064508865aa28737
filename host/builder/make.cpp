#include "host/builder/make.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "host/common/dos_names.h"
#include "host/formats/ansi_art.h"
#include "host/formats/closing_screen.h"
#include "host/formats/console_font.h"
#include "host/formats/font_compiler.h"
#include "host/formats/font_files.h"
#include "host/formats/outline_font.h"
#include "host/formats/pcx_encoder.h"
#include "host/formats/room_encoder.h"
#include "host/formats/scroll_text.h"
#include "host/formats/text_lines.h"
#include "host/music/fit.h"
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

// Whether an indexed picture leaves the entries set aside for the text's inks alone.
bool leaves_entries(const brimshow::IndexedImage& image, const std::vector<uint8_t>& entries) {
    std::array<bool, 256> used{};
    for (uint8_t index : image.pixels) used[index] = true;
    return std::none_of(entries.begin(), entries.end(), [&](uint8_t e) { return used[e]; });
}

// Fits the picture to `room`; `aside`: palette entries that the text's inks take, which
// the picture must leave alone (the highest but 250, so that the picture's own come
// first from 1 up); with `tune_bytes`, the room a tune takes from it, also says what
// that costs the picture (result.tune_cost_db): nothing where the picture fits as it
// is or at full quality, else the dB it would have with that much more room.
Diagnostics fit_picture(const MakeRequest& request, size_t room, const std::vector<uint8_t>& aside, size_t tune_bytes,
                        MakeResult& result, std::vector<uint8_t>& pcx) {
    brimshow::IndexedImage image;
    const int band_row = request.band_row;
    const bool as_is = take_as_is(request.picture, band_row, image, pcx);
    const int used = as_is ? brimshow::colours_used(image) : 0;
    if (as_is && request.colours != 0 && used > request.colours) {
        result.notes.push_back(note(DiagnosticCode::picture_encoded_again,
                                    "the picture as it is has " + std::to_string(used) + " colours, more than the " +
                                        std::to_string(request.colours) + " asked for: it is encoded again"));
    } else if (as_is && !leaves_entries(image, aside)) {
        result.notes.push_back(note(DiagnosticCode::picture_encoded_again,
                                    "the picture as it is uses palette entries that the text's colours take: it is "
                                    "encoded again"));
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
    // The entries the text's inks take come off the picture's: the text's own entry 250
    // is then apart too.
    const int asked = request.colours != 0 ? request.colours : 256;
    const int colours = aside.empty() ? asked : std::min(asked, 255 - static_cast<int>(aside.size()));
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
    // What the picture would be without the tune: at full quality where that fits the
    // room the tune leaves it, else fitted to that room.
    double without_tune_db = 0;
    if (tune_bytes > 0 && careful && full_quality <= room + tune_bytes) {
        without_tune_db = brimshow::shown_psnr(screen, image, band_row);
    } else if (tune_bytes > 0) {
        brimshow::RoomEncoding larger;
        if (Diagnostics problems = brimshow::encode_for_room(screen, room + tune_bytes, request.band_colour,
                                                             request.text_colour, colours, larger, band_row);
            !problems.ok()) {
            return of_picture(std::move(problems), request.picture.name);
        }
        without_tune_db = brimshow::shown_psnr(screen, larger.image, band_row);
    }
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
    if (tune_bytes > 0) result.tune_cost_db = std::max(0.0, without_tune_db - result.psnr);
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

// The palette entries that the text's inks take beside 250, in the order they are
// given: from the top down, so that the picture's own stay below them.
uint8_t aside_entry(size_t n) {
    const size_t e = 255 - n;
    return static_cast<uint8_t>(e <= TEXT_COLOUR ? e - 1 : e);
}

// The text's inks: ink 0 its own colour, or gradient, and one for each other colour or
// gradient its codes name; each row's palette entry, 250 the first, the others set
// aside. Inks share the entries of equal colours, but for a cycle's, which turn.
struct InkPlan {
    std::vector<Ink> inks;
    std::vector<std::vector<brimshow::Rgb>> given;
    std::vector<std::pair<uint8_t, brimshow::Rgb>> entries;  // 250 first
    std::vector<uint8_t> ink_of_code;                        // for each text code; colour codes alone matter
};

Diagnostics plan_inks(const MakeRequest& request, const std::vector<brimshow::TextCode>& codes, InkPlan& plan) {
    using brimshow::Rgb;
    using brimshow::TextCode;
    plan = InkPlan();
    const bool coloured =
        std::any_of(codes.begin(), codes.end(), [](const TextCode& c) { return c.kind == TextCode::Kind::colour; });
    plan.ink_of_code.assign(codes.size(), 0);
    if (request.text_gradient.empty() && !coloured) return {};
    // Entries by colour: those that every ink may share, and those of the ink being
    // added, which a cycle turns and no other may take.
    std::vector<std::pair<Rgb, uint8_t>> shared, own_entries;
    auto entry_for = [&](Rgb colour, std::vector<std::pair<Rgb, uint8_t>>& pool, bool reuse) -> int {
        for (const auto& [c, e] : pool) {
            if (reuse && c == colour) return e;
        }
        const uint8_t e = plan.entries.empty() ? TEXT_COLOUR : aside_entry(plan.entries.size() - 1);
        if (plan.entries.size() > MOST_INK_ENTRIES) return -1;
        plan.entries.emplace_back(e, colour);
        pool.emplace_back(colour, e);
        return e;
    };
    // `own`: the ink's entries are its own (a cycle turns them), a gradient's one a row
    // so that its colours can roll down the rows.
    auto add_ink = [&](const std::vector<Rgb>& colours, bool own) -> bool {
        const std::vector<Rgb> rows = brimshow::gradient_rows(colours);
        Ink ink{};
        for (int r = 0; r < GLYPH_ROWS; ++r) {
            const int e = own ? entry_for(rows[r], own_entries, colours.size() == 1) : entry_for(rows[r], shared, true);
            if (e < 0) return false;
            ink[r] = static_cast<uint8_t>(e);
        }
        plan.inks.push_back(ink);
        plan.given.push_back(colours);
        return true;
    };
    const std::vector<Rgb> own =
        request.text_gradient.empty() ? std::vector<Rgb>{request.text_colour} : request.text_gradient;
    bool fits = add_ink(own, request.text_cycle_seconds > 0);
    for (size_t i = 0; fits && i < codes.size(); ++i) {
        if (codes[i].kind != TextCode::Kind::colour || codes[i].colours.empty()) continue;
        const auto same = std::find(plan.given.begin() + 1, plan.given.end(), codes[i].colours);
        if (same != plan.given.end()) {
            plan.ink_of_code[i] = static_cast<uint8_t>(same - plan.given.begin());
            continue;
        }
        if (plan.inks.size() == INKS_MOST) {
            return Diagnostic{.code = DiagnosticCode::text_colours_too_many,
                              .file = request.text.name,
                              .line = codes[i].line,
                              .column = codes[i].column,
                              .words = "the text's codes name more than " + std::to_string(INKS_MOST - 1) +
                                       " different colours and gradients, the most a show holds beside its own"};
        }
        plan.ink_of_code[i] = static_cast<uint8_t>(plan.inks.size());
        fits = add_ink(codes[i].colours, false);
    }
    if (!fits) {
        return Diagnostic{.code = DiagnosticCode::text_colours_too_many,
                          .file = request.text.name,
                          .words = "the text's colours take more than " + std::to_string(MOST_INK_ENTRIES) +
                                   " palette entries beside entry 250, the most a show gives them (the picture keeps " +
                                   std::to_string(255 - MOST_INK_ENTRIES) +
                                   "); fewer gradients, or gradients that share their colours, take fewer"};
    }
    return {};
}

// The colour cycle: the text's own gradient rolls down its rows and back (a ring of
// its 24 rows and the same upwards), or its one colour turns round the colour wheel at
// full saturation and its own brightness (a ring of 48 hues), once a round.
void plan_cycle(const MakeRequest& request, const InkPlan& inks, double tick_rate, CoreParts& core,
                MakeResult& result) {
    if (request.text_cycle_seconds <= 0) return;
    std::vector<brimshow::Rgb> ring;
    if (!request.text_gradient.empty()) {
        ring = brimshow::gradient_rows(request.text_gradient);
        for (int r = GLYPH_ROWS - 1; r >= 0; --r) ring.push_back(ring[r]);
        core.cycle_entries.assign(inks.inks[0].begin(), inks.inks[0].end());
    } else {
        const brimshow::Rgb c = request.text_colour;
        const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
        const double value = std::max({r, g, b}), low = std::min({r, g, b});
        double hue = 0;
        if (value > low) {
            const double d = value - low;
            hue = value == r ? std::fmod((g - b) / d, 6.0) : value == g ? (b - r) / d + 2 : (r - g) / d + 4;
        }
        constexpr int HUES = 48;
        for (int k = 0; k < HUES; ++k) {
            const double h = std::fmod(hue + 6.0 * k / HUES + 6.0, 6.0);
            const double x = value * (1 - std::fabs(std::fmod(h, 2.0) - 1));
            const double rgb[6][3] = {{value, x, 0}, {x, value, 0}, {0, value, x},
                                      {0, x, value}, {x, 0, value}, {value, 0, x}};
            const double* p = rgb[static_cast<int>(h) % 6];
            ring.push_back({static_cast<uint8_t>(std::lround(p[0] * 255)),
                            static_cast<uint8_t>(std::lround(p[1] * 255)),
                            static_cast<uint8_t>(std::lround(p[2] * 255))});
        }
        core.cycle_entries = {TEXT_COLOUR};
    }
    for (const brimshow::Rgb& c : ring) {
        core.cycle_ring.insert(core.cycle_ring.end(), {static_cast<uint8_t>(c.r >> 2), static_cast<uint8_t>(c.g >> 2),
                                                       static_cast<uint8_t>(c.b >> 2)});
    }
    const double ticks = request.text_cycle_seconds * tick_rate / static_cast<double>(ring.size());
    core.cycle_ticks = static_cast<uint16_t>(std::clamp(std::lround(ticks), 1l, 0xFFFFl));
    result.cycle_ticks = core.cycle_ticks;
    result.cycle_turns = ring.size();
}

// The codes of a text, checked against the show, as the core's bytes.
Diagnostics check_codes(const MakeRequest& request, const std::vector<brimshow::TextCode>& codes,
                        const std::u32string& shown) {
    using brimshow::TextCode;
    for (const TextCode& code : codes) {
        if (code.kind == TextCode::Kind::pace && request.pace <= 0) {
            return Diagnostic{.code = DiagnosticCode::text_code_misplaced,
                              .file = request.text.name,
                              .line = code.line,
                              .column = code.column,
                              .code_point = '{',
                              .words = brimshow::code_text(code) +
                                       ": a pace changes the pace the show keeps, and --pace free keeps none (frames "
                                       "as fast as they come); give the show a --pace, or leave the code out"};
        }
    }
    return check_text_codes(request.text.name, codes, shown);
}

uint16_t ticks_of(double seconds, double tick_rate) {
    return static_cast<uint16_t>(std::clamp(std::lround(seconds * tick_rate), 1l, 0xFFFFl));
}

// The effects' parts: the fades in ticks, the inks and the cycle, the text codes'
// piece, and the clock that keeps time for them.
void plan_effects(const MakeRequest& request, const InkPlan& inks, CoreParts& core, MakeResult& result) {
    // The clock ticks at the tune's rate where there is one.
    const double tick_rate =
        static_cast<double>(TIMER_INPUT_HZ) / (core.clock_divisor != 0 ? core.clock_divisor : CLOCK_DIVISOR);
    if (request.fade == Fade::in || request.fade == Fade::both) {
        core.fade_in_ticks = ticks_of(request.fade_seconds, tick_rate);
    }
    if (request.fade == Fade::out || request.fade == Fade::both) {
        core.fade_out_ticks = ticks_of(request.fade_seconds, tick_rate);
    }
    core.inks = inks.inks;
    plan_cycle(request, inks, tick_rate, core, result);
    core.text_codes = result.pauses != 0 || result.pace_changes != 0 || result.again;
    const bool timed = core.fade_in_ticks != 0 || core.fade_out_ticks != 0 || core.cycle_ticks != 0 || core.text_codes;
    if (timed && core.clock_divisor == 0) core.clock_divisor = CLOCK_DIVISOR;
    if (timed && result.tick_rate == 0) result.tick_rate = tick_rate;
    result.fade_in_ticks = core.fade_in_ticks;
    result.fade_out_ticks = core.fade_out_ticks;
    result.inks = inks.inks;
    result.ink_colours = inks.given;
    for (size_t i = 1; i < inks.entries.size(); ++i) result.entries_set_aside.push_back(inks.entries[i].first);
}

// The core's parts of a show, from the text as encode_plain_scroll_text resolved it:
// laid out at the font's own widths where it has them, in its cells otherwise, cut into
// glyphs, and the pace as a step a tick.
Diagnostics make_core_text(const MakeRequest& request, const brimshow::GlyphSet& font, const ResolvedText& text,
                           const InkPlan& inks, ShowParts& parts, MakeResult& result) {
    const brimshow::ShowText& shown = text.shown;
    brimshow::TextStrip strip;
    const bool outline = !request.font.name.empty() && brimshow::is_outline_font_file(request.font.bytes);
    if (outline) {
        // The layout's note says how the font was rendered and laid out: it stands for
        // the one the font's reading gave, which would say the first half again.
        std::erase_if(result.notes, [&](const brimshow::Diagnostic& note) {
            return note.code == DiagnosticCode::font_rendered && note.file == request.font.name;
        });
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
    // The codes, each before the cell of the character it precedes.
    using brimshow::TextCode;
    const double tick_rate = static_cast<double>(TIMER_INPUT_HZ) /
                             (parts.core_parts.clock_divisor != 0 ? parts.core_parts.clock_divisor : CLOCK_DIVISOR);
    auto step_of = [&](double pace) { return pace * result.character_pixels * 256 / tick_rate; };
    bool again = false;
    for (size_t i = 0; i < shown.codes.size(); ++i) {
        const TextCode& code = shown.codes[i];
        const size_t column = code.before < strip.cells.size() ? strip.cells[code.before] : strip.columns.size();
        std::vector<uint8_t> bytes;
        auto with_word = [&](uint8_t byte, uint32_t word) {
            bytes = {byte, static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
        };
        switch (code.kind) {
            case TextCode::Kind::pause: {
                const uint16_t ticks = ticks_of(code.seconds, tick_rate);
                with_word(TEXT_CODE_PAUSE, ticks);
                ++result.pauses;
                result.pause_ticks += ticks;
                break;
            }
            case TextCode::Kind::pace: {
                const double step = code.pace == 0 ? step_of(request.pace) : step_of(code.pace);
                if (step * GLYPH_WIDTH > 0xFFFF) {
                    return Diagnostic{.code = DiagnosticCode::pace_too_fast,
                                      .file = request.text.name,
                                      .line = code.line,
                                      .column = code.column,
                                      .words = brimshow::code_text(code) + ": " +
                                               std::to_string(static_cast<int>(result.character_pixels + 0.5)) +
                                               " pixels a character make that too fast for -tH, 24 times the pace"};
                }
                with_word(TEXT_CODE_PACE, static_cast<uint16_t>(std::max(1.0, step + 0.5)));
                ++result.pace_changes;
                break;
            }
            case TextCode::Kind::colour:
                bytes = {TEXT_CODE_INK, inks.ink_of_code[i]};
                ++result.colour_changes;
                break;
            case TextCode::Kind::again:
                bytes = {TEXT_CODE_AGAIN};
                again = true;
                break;
        }
        strip.codes.push_back({column, bytes});
    }
    if (request.padding) brimshow::pad_strip(strip);
    if (again) {
        // The text comes in again once it has scrolled off: the code a band's width past
        // it (it stands there in a padded text's blank), and a band's width of blank
        // after the code, so that no frame meets the "$" before it.
        brimshow::StripCode& code = strip.codes.back();
        if (request.padding) code.column = strip.columns.size() - (brimshow::CORE_TRAILING_BLANK - SCREEN_WIDTH);
        const size_t wanted = code.column + SCREEN_WIDTH;
        if (strip.columns.size() < wanted) {
            for (size_t x = strip.columns.size(); x < wanted; x += CORE_GLYPH_MAX_WIDTH) strip.cells.push_back(x);
            strip.columns.resize(wanted, 0);
        }
        result.again = true;
    }
    if (Diagnostics problems = brimshow::cut_strip(strip, request.text.name, parts.core_parts.glyphs, parts.text);
        !problems.ok()) {
        return problems;
    }
    result.text_pixels = strip.columns.size();
    result.core_glyphs = parts.core_parts.glyphs.size();
    // The clock ticks at the tune's rate where there is one.
    const uint16_t divisor = parts.core_parts.clock_divisor != 0 ? parts.core_parts.clock_divisor : CLOCK_DIVISOR;
    const double clock_hz = static_cast<double>(TIMER_INPUT_HZ) / divisor;
    if (request.pace > 0) {
        const double step = request.pace * result.character_pixels * 256 / clock_hz;
        if (step * GLYPH_WIDTH > 0xFFFF) {
            return Diagnostic{.code = DiagnosticCode::pace_too_fast,
                              .file = "--pace " + std::to_string(static_cast<int>(request.pace)),
                              .words = std::to_string(static_cast<int>(result.character_pixels + 0.5)) +
                                       " pixels a character make that too fast for -tH, 24 times the pace; at most " +
                                       std::to_string(static_cast<int>(0xFFFF / (GLYPH_WIDTH * 256 / clock_hz) /
                                                                       result.character_pixels)) +
                                       " characters a second"};
        }
        parts.core_parts.pace = static_cast<uint16_t>(std::max(1.0, step + 0.5));
        if (parts.core_parts.clock_divisor == 0) parts.core_parts.clock_divisor = CLOCK_DIVISOR;
        result.pace_step = parts.core_parts.pace;
        result.tick_rate = clock_hz;
    }
    // How long the scroll lasts, as the core runs it: pauses, paces and all.
    std::vector<uint8_t> widths;
    for (const auto& glyph : parts.core_parts.glyphs) widths.push_back(glyph.width);
    const CoreScrollRun run = run_core_scroll(
        parts.text, widths, result.pace_step != 0 ? result.pace_step : request.scroll_step, result.pace_step != 0, 1);
    result.scroll_ticks = result.pace_step != 0 ? run.ticks : run.pause_ticks;
    return {};
}

// The music on a clock of at least SLOWEST_MUSIC_CLOCK_HZ: a slower player's ticks are
// each split into as many of the clock's, its writes on the first.
brimshow::music::OplStream music_on_clock(const brimshow::music::OplStream& given) {
    brimshow::music::OplStream stream = given;
    const double hz = static_cast<double>(TIMER_INPUT_HZ) / given.divisor;
    const uint32_t split = static_cast<uint32_t>(std::ceil(SLOWEST_MUSIC_CLOCK_HZ / hz - 1e-9));
    if (split <= 1) return stream;
    stream.divisor = static_cast<uint16_t>(std::lround(static_cast<double>(given.divisor) / split));
    for (brimshow::music::OplWrite& w : stream.writes) w.tick *= split;
    for (uint32_t& cut : stream.cut_points) cut *= split;
    stream.length *= split;
    return stream;
}

// The tune fitted to what it may take of `shared`, the room it shares with the picture.
Diagnostics fit_music(const MakeRequest& request, const brimshow::music::OplStream& stream, size_t shared,
                      ShowParts& parts, MakeResult& result) {
    const size_t least_picture = brimshow::smallest_pcx_bytes();
    const size_t room = std::min(static_cast<size_t>(static_cast<double>(shared) * MOST_TUNE_SHARE),
                                 shared > least_picture ? shared - least_picture : 0);
    result.tune_room = room;
    brimshow::music::FittedTune fitted;
    if (Diagnostics problems = brimshow::music::fit_tune(stream, room, fitted); !problems.ok()) {
        for (Diagnostic& problem : problems.list) {
            if (problem.file.empty()) problem.file = request.music_name;
        }
        return problems;
    }
    parts.core_parts.tune = fitted.tune.bytes;
    result.tune_seconds = fitted.kept_seconds;
    result.whole_tune_seconds = fitted.whole_seconds;
    result.whole_tune_bytes = fitted.whole_bytes;
    result.tune_cut = fitted.cut;
    result.tune_cut_at_bar = fitted.cut_at_bar;
    result.tune_voices = fitted.tune.voices;
    if (fitted.cut) {
        char words[256];
        std::snprintf(words, sizeof words,
                      "the tune takes %s bytes whole, more than the %s it may have (half of what it shares with "
                      "the picture): cut at %s, %.1f s of its %.1f s kept",
                      brimshow::with_commas(fitted.whole_bytes).c_str(), brimshow::with_commas(room).c_str(),
                      !fitted.cut_at_bar                           ? "a whole second"
                      : stream.kind.rfind("standard MIDI", 0) == 0 ? "a bar line"
                                                                   : "a pattern's end",
                      fitted.kept_seconds, fitted.whole_seconds);
        result.notes.push_back(
            {.code = DiagnosticCode::tune_cut, .severity = Severity::note, .file = request.music_name, .words = words});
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
    // ANSI art goes to the text screen as characters and attributes, and DOS prints
    // nothing: the closing text is its "$" alone.
    const bool ansi = !request.closing.name.empty() && brimshow::is_ansi_art(request.closing.name, closing);
    brimshow::AnsiArt art;
    Diagnostics closing_problems;
    std::vector<Diagnostic> closing_notes;
    std::vector<uint8_t> closing_characters;
    if (ansi) {
        closing_problems = brimshow::read_ansi_art(closing, closing_name, art);
        parts.closing = {TEXT_END};
        for (const brimshow::ScreenCell& cell : art.cells) closing_characters.push_back(cell.character);
    } else {
        closing_problems = brimshow::encode_screen_text(closing, closing_name, parts.closing,
                                                        {.strict = request.strict}, &closing_notes);
        closing_characters = parts.closing;
    }
    if (closing_problems.ok() && request.closing_font) {
        if (Diagnostics problems =
                brimshow::vga_glyph_runs(closing_characters, carried_console_font(), parts.core_parts.closing_glyphs);
            !problems.ok()) {
            return problems;
        }
    }
    if (ansi && closing_problems.ok()) {
        parts.core_parts.colour_closing = brimshow::colour_screen_bytes(art);
        closing_notes = art.notes;
        result.ansi_closing = true;
        result.closing_rows = art.rows;
        result.ice_colours = art.ice_colours;
    }
    brimshow::GlyphSet loaded;
    if (!request.font.name.empty()) {
        Diagnostics problems =
            brimshow::load_font_file(request.font.bytes, request.font.name,
                                     brimshow::characters_wanted(request.text.bytes), loaded, result.notes);
        if (!problems.ok()) return problems;
    }
    // What the plain image cannot do takes the core: a pace, type at its own widths, a
    // band elsewhere, the closing screen's own glyphs, music, and every effect.
    const bool effects = request.fade != Fade::none || !request.text_gradient.empty() ||
                         request.text_cycle_seconds > 0 || ansi || brimshow::has_text_codes(request.text.bytes);
    const bool music = !request.music_name.empty();
    parts.core = request.pace > 0 || outline || !loaded.widths.empty() || request.band_row != BAND_TOP_ROW ||
                 !parts.core_parts.closing_glyphs.empty() || music || effects;
    brimshow::music::OplStream stream;
    if (music) {
        result.notes.insert(result.notes.end(), request.music_notes.begin(), request.music_notes.end());
        if (request.music.divisor == 0 || request.music.length == 0 || request.music.writes.empty()) {
            return Diagnostic{.code = DiagnosticCode::music_silent,
                              .file = request.music_name,
                              .words = "the music plays no note: there is nothing to play"};
        }
        stream = music_on_clock(request.music);
        parts.core_parts.clock_divisor = stream.divisor;
        parts.core_parts.music_loop = request.music_loop;
        result.music = true;
        result.music_kind = stream.kind;
        // Laid down with a tune of one byte, the pieces take what they will take
        // with the tune, less its bytes but one.
        parts.core_parts.tune = {0};
    }
    parts.core_parts.band_row = request.band_row;
    result.core = parts.core;
    result.closing_glyphs = !parts.core_parts.closing_glyphs.empty();
    // The core pads in pixels, as wide as its band.
    ResolvedText text;
    const brimshow::GlyphSet& font = request.font.name.empty() ? house_characters() : loaded;
    if (Diagnostics problems = resolve_text(request, font, parts.core, text); !problems.ok()) return problems;
    brimshow::ShowText& shown = text.shown;
    InkPlan inks;
    if (parts.core) {
        if (Diagnostics problems = check_codes(request, shown.codes, shown.shown); !problems.ok()) return problems;
        if (Diagnostics problems = plan_inks(request, shown.codes, inks); !problems.ok()) return problems;
        if (Diagnostics problems = make_core_text(request, font, text, inks, parts, result); !problems.ok()) {
            return problems;
        }
        plan_effects(request, inks, parts.core_parts, result);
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
            // The name is the page's to give, and may hold any byte: a NUL would cut
            // the message short, an escape reach the terminal.
            return Diagnostic{.code = DiagnosticCode::show_name_unusable,
                              .words = "the show's name " + brimshow::printable(request.program_name) + ": " + problem};
        }
    }
    if (!closing_problems.ok()) return closing_problems;
    result.notes.insert(result.notes.end(), closing_notes.begin(), closing_notes.end());

    // What the picture may take: the room for assets less everything else.
    const size_t font_bytes = parts.core ? core_font_bytes(parts.core_parts.glyphs) : parts.font.size();
    size_t room = parts.core ? core_asset_room() - core_pieces_bytes(parts.core_parts) : asset_room();
    if (music) room += 1;  // the tune's stand-in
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
    std::vector<uint8_t> aside;
    for (size_t i = 1; i < inks.entries.size(); ++i) aside.push_back(inks.entries[i].first);
    size_t tune_bytes = 0;
    if (music) {
        if (Diagnostics problems = fit_music(request, stream, room - others, parts, result); !problems.ok()) {
            return problems;
        }
        tune_bytes = parts.core_parts.tune.size();
    }
    if (Diagnostics problems =
            fit_picture(request, room - others - tune_bytes, aside, tune_bytes, result, parts.picture);
        !problems.ok()) {
        return problems;
    }
    // The inks' colours in their entries, as exactly as the text's own.
    for (const auto& [entry, colour] : inks.entries) {
        const size_t at = parts.picture.size() - PALETTE_BYTES + entry * 3u;
        parts.picture[at] = colour.r, parts.picture[at + 1] = colour.g, parts.picture[at + 2] = colour.b;
        result.picture.palette.resize(PALETTE_BYTES, 0);
        result.picture.palette[entry * 3u] = colour.r, result.picture.palette[entry * 3u + 1] = colour.g;
        result.picture.palette[entry * 3u + 2] = colour.b;
    }
    return build_show(parts, result.com, result.layout);
}

// What is wrong with a text's codes whatever the show: {again} anywhere but at the
// end, and more colours than the show holds.
Diagnostics check_text_codes(const std::string& name, const std::vector<brimshow::TextCode>& codes,
                             const std::u32string& shown) {
    using brimshow::TextCode;
    std::vector<std::vector<brimshow::Rgb>> named;
    for (size_t i = 0; i < codes.size(); ++i) {
        const TextCode& code = codes[i];
        Diagnostic problem{
            .code = DiagnosticCode::text_code_misplaced, .file = name, .line = code.line, .column = code.column};
        if (code.kind == TextCode::Kind::again &&
            (i + 1 < codes.size() || std::any_of(shown.begin() + static_cast<long>(code.before), shown.end(),
                                                 [](char32_t c) { return c != U' '; }))) {
            problem.code_point = '{';
            problem.words =
                "{again} starts the text again from the top, so what follows it would never be shown: it "
                "is the text's last code, at its end";
            return problem;
        }
        if (code.kind != TextCode::Kind::colour || code.colours.empty() ||
            std::find(named.begin(), named.end(), code.colours) != named.end()) {
            continue;
        }
        if (named.size() + 1 == INKS_MOST) {
            problem.code = DiagnosticCode::text_colours_too_many;
            problem.words = "the text's codes name more than " + std::to_string(INKS_MOST - 1) +
                            " different colours and gradients, the most a show holds beside its own";
            return problem;
        }
        named.push_back(code.colours);
    }
    return {};
}

}  // namespace builder
