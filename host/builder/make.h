// Making a whole show from a person's own files: the picture fitted to the screen and
// to the room in the segment, the text in the font's characters, the closing screen
// as drawn, the font checked by the program's rules; then laid down by build_show.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/builder/builder.h"
#include "host/builder/fallback_fonts.h"
#include "host/formats/console_font.h"
#include "host/formats/fallback_font.h"
#include "host/formats/glyph_set.h"
#include "host/formats/picture_fit.h"
#include "host/formats/png_io.h"
#include "host/formats/scroll_text.h"

namespace builder {

struct InputFile {
    std::string name;   // for messages
    std::string bytes;  // the whole file
};

// The reading pace of a made show, in characters a second of its own text, and the
// clock that keeps it: the 8253 at 70 Hz. The fastest pace keeps the step in 16 bits at
// -tH (24 times the pace).
constexpr double DEFAULT_PACE = 8;
constexpr double FASTEST_PACE = 30;
constexpr uint16_t CLOCK_DIVISOR = 17045;
constexpr double CLOCK_HZ = static_cast<double>(TIMER_INPUT_HZ) / CLOCK_DIVISOR;  // 70.0

struct MakeRequest {
    InputFile picture;
    InputFile text;
    InputFile closing;  // empty name: the neutral closing screen
    InputFile font;     // ASCII art, a sheet, or a TrueType or OpenType font; empty name: the house font
    std::string notice = DEFAULT_NOTICE;
    std::string program_name = "SHOW.COM";  // what the neutral closing screen tells to type
    uint8_t scroll_step = 1;
    brimshow::Rgb text_colour = {0, 255, 0};
    brimshow::Rgb band_colour = {0, 0, 0};
    bool text_colour_given = false, band_colour_given = false;
    brimshow::Fit fit = brimshow::Fit::contain;
    int colours = 0;     // the most palette entries; 0: 256
    bool dither = true;  // at full quality; a picture fitted to the room is never dithered
    bool padding = true;
    bool strict = false;               // refuse a character the font lacks rather than use a stand-in
    double pace = DEFAULT_PACE;        // characters a second; 0: free, as fast as frames come
    uint16_t band_row = BAND_TOP_ROW;  // the band's top row
    bool closing_font = true;          // load the closing screen's glyphs of code page 866 into the VGA
    brimshow::Focus focus;             // with cover: the point of the picture kept clear of the band
    // Where the emoji and signs the font lacks are drawn from, in this order.
    std::vector<FallbackFontFile> fallback_fonts = installed_fallback_fonts();
};

struct MakeResult {
    std::vector<uint8_t> com;
    ShowLayout layout;
    brimshow::IndexedImage picture;  // the picture as the show carries it
    bool picture_taken_as_is = false;
    int colours = 0;  // palette entries the picture uses
    bool dithered = false;
    double psnr = 0;                          // dB against the fitted picture, outside the band; infinite: exact
    size_t text_codes = 0;                    // codes before the "$"
    size_t text_characters = 0;               // different characters besides the space
    std::vector<brimshow::Diagnostic> notes;  // what was done that the user should know
    // A show of the core image:
    bool core = false;
    bool closing_glyphs = false;  // the closing-font piece loads the closing screen's glyphs
    size_t core_glyphs = 0;       // the glyphs the text is cut into
    size_t text_pixels = 0;       // the text's width on the band, padding included
    double character_pixels = 0;  // the text's mean advance: its width without padding by its characters
    uint16_t pace_step = 0;       // pixels a tick in 8.8; 0: no clock
    double tick_rate = 0;         // the clock's ticks a second
    uint32_t scroll_ticks = 0;    // how long the scroll lasts at -t1, in ticks
};

// The font of our own show, compiled into this program: its table of 113 glyphs.
const std::vector<uint8_t>& house_font();

// The console font that the closing screen's glyphs come from (Debian's
// FullCyrSlav-VGA16, carried by this program).
const brimshow::ConsoleFont& carried_console_font();

// The house font for everyone's shows: the characters of our own show's font, and the
// signs drawn for everyone's texts (assets/signs.txt).
const brimshow::GlyphSet& house_characters();

// The closing screen of a show made without one, as UTF-8.
std::string neutral_closing(const MakeRequest& request);

// Whether the notice can go in the show's header, and in the neutral closing screen
// when that is the one shown; a failure is placed at --notice, as at a file.
brimshow::Diagnostics check_request_notice(const MakeRequest& request);

// The text in the font as make_show resolves it, with glyphs of other fonts for the
// emoji and signs the font lacks (fallback_fonts.h), as cells of that font in `cells`;
// the blanks at both ends only for a show that is not of the core (`core`), whose
// padding is pixels. A refusal's note says which of those fonts could not be had.
struct ResolvedText {
    brimshow::ShowText shown;
    brimshow::FallbackGlyphs fallback;
    brimshow::GlyphSet cells;
};
brimshow::Diagnostics resolve_text(const MakeRequest& request, const brimshow::GlyphSet& font, bool core,
                                   ResolvedText& out);

// Makes the show. On failure says which file and where, or gives the figures when
// something does not fit.
brimshow::Diagnostics make_show(const MakeRequest& request, MakeResult& result);

}  // namespace builder
