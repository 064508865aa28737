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
#include "host/music/opl.h"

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

// The fades: the picture faded in from black once decoded, out to black before the
// closing screen (on Esc too), both, or neither; over this long each.
enum class Fade { none, in, out, both };
constexpr double DEFAULT_FADE_SECONDS = 1;
constexpr double SHORTEST_FADE_SECONDS = 0.1, LONGEST_FADE_SECONDS = 10;
// The text's colours go round once in this many seconds.
constexpr double SHORTEST_CYCLE_SECONDS = 0.5, LONGEST_CYCLE_SECONDS = 600;
// The palette entries that the text's inks take beside entry 250, at most: the picture
// keeps 159 colours or more.
constexpr size_t MOST_INK_ENTRIES = 96;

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
    Fade fade = Fade::none;
    double fade_seconds = DEFAULT_FADE_SECONDS;
    // 2 to 24 colours down the glyphs' rows, from the top row to the bottom; empty: the
    // text in --text-colour alone.
    std::vector<brimshow::Rgb> text_gradient;
    double text_cycle_seconds = 0;  // the text's colours go round once in this time; 0: they stay
    // Music: the chip's writes, as the caller read them from a file (host/music/
    // music_file.h), named so in messages; an empty name: a silent show.
    std::string music_name;
    brimshow::music::OplStream music;
    std::vector<brimshow::Diagnostic> music_notes;  // what reading it did that people should know
    MusicLoop music_loop = MusicLoop::once;
    // Where the emoji and signs the font lacks are drawn from, in this order.
    std::vector<FallbackFontFile> fallback_fonts = installed_fallback_fonts();
};

// The clock's slowest rate with a tune: a slower player's ticks are split into as
// many as bring the clock to this, so that the text still moves smoothly.
constexpr double SLOWEST_MUSIC_CLOCK_HZ = 50;

// What a tune may take of the room that it shares with the picture: half, so that
// the picture keeps at least the other half.
constexpr double MOST_TUNE_SHARE = 0.5;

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
    uint32_t scroll_ticks = 0;    // how long the scroll lasts at -t1, in ticks (one round of a text that starts again)
    // The effects, as the show carries them:
    uint16_t fade_in_ticks = 0, fade_out_ticks = 0;       // 0: no such fade
    std::vector<Ink> inks;                                // the text's inks, ink 0 its own; empty: entry 250 alone
    std::vector<std::vector<brimshow::Rgb>> ink_colours;  // what each ink was given as
    std::vector<uint8_t> entries_set_aside;               // the palette entries the inks take beside 250
    uint16_t cycle_ticks = 0;                             // ticks a turn of the text's colours; 0: no cycle
    size_t cycle_turns = 0;                               // turns a round
    size_t pauses = 0, pace_changes = 0, colour_changes = 0;
    bool again = false;         // the text starts again until Esc
    uint32_t pause_ticks = 0;   // the pauses of a round
    bool ansi_closing = false;  // the closing screen is ANSI art, in colour
    int closing_rows = 0;       // its rows
    bool ice_colours = false;   // its bit 7 a bright background, else blink
    // A show with music:
    bool music = false;
    std::string music_kind;         // what the file was read as
    double tune_seconds = 0;        // the tune as the show carries it
    double whole_tune_seconds = 0;  // the music as given
    size_t whole_tune_bytes = 0;    // what the whole of it would take
    bool tune_cut = false;          // cut to fit: at a bar line (or a pattern's end), or a second
    bool tune_cut_at_bar = false;
    size_t tune_room = 0;     // what the tune could take
    double tune_cost_db = 0;  // what the tune's bytes cost the picture, in dB
    int tune_voices = 0;      // the chip's voices that sound
};

// The font of our own show, compiled into this program: its table of 113 glyphs.
const std::vector<uint8_t>& house_font();

// The console font that the closing screen's glyphs come from (Debian's
// FullCyrSlav-VGA16, carried by this program).
const brimshow::ConsoleFont& carried_console_font();

// The house font for everyone's shows: the characters of our own show's font, and the
// signs drawn for everyone's texts (assets/signs.txt).
const brimshow::GlyphSet& house_characters();

// What is wrong with a text's codes whatever the show it goes into (brimshow text
// --check says it as make does).
brimshow::Diagnostics check_text_codes(const std::string& name, const std::vector<brimshow::TextCode>& codes,
                                       const std::u32string& shown);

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
