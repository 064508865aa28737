// The builder: lays down a show's .COM from the fixed image of the show's code and the
// four compiled assets, and keeps the one 64 KB segment's budget.
//
// What a .COM holds, from offset 0100h of its segment:
//  - the fixed image (code and small data), whose header carries the notice line, the
//    speed setting and the asset table: the plain image, or the core image, whose
//    header goes on with the core's table (show/contract.h);
//  - behind the core image, the pieces the show carries, each at a paragraph, and the
//    glue of events that several join (pieces.h);
//  - the font (the plain image's: 72 bytes a glyph for each code from 30h on, 113
//    glyphs, 8,136 bytes, in our own show, and a show made by brimshow make carries
//    only the glyphs its text uses, up to 208 for the codes 30h to FFh; the core's: a
//    directory of the glyphs' places and widths, then their bitmaps), the scroll text
//    (scroller code ending in "$"), the closing text (code page 866 ending in "$") and
//    the picture (a whole PCX file), back to back in that order;
//  - nothing after them: the BSS stands at a fixed place near the segment's end,
//    below 2 KB of stack, and the assets must end before it.
// The asset table holds, as 32-bit little-endian offsets in the segment, the picture,
// its palette (the file's last 768 bytes), the font, the text and the closing text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/formats/diagnostic.h"
#include "host/formats/png_io.h"
#include "host/formats/text_strip.h"
#include "show/contract.h"

namespace builder {

using brimshow::CoreGlyphBitmap;

// The text's inks (show/pieces/ink.S): a palette entry for each glyph row.
using Ink = std::array<uint8_t, GLYPH_ROWS>;

// How long a show's tune plays: once (on at the closing screen until it ends or a key
// is pressed), over and over (at the closing screen until a key), or until the text
// ends. The values are the music piece's (show/pieces/music.S).
enum class MusicLoop : uint8_t { once = 0, loop = 1, text = 2 };

// What a show of the core image carries beyond the plain one's parts.
struct CoreParts {
    uint16_t band_row = BAND_TOP_ROW;
    uint16_t pace = 0;  // pixels a tick in 8.8 fixed point; 0: no clock, frames as they come
    // The 8253's divisor for the clock piece: with a pace, and for the effects that the
    // clock keeps time for without one (fades, pauses, a colour cycle); 0: no clock.
    uint16_t clock_divisor = 0;
    // The closing-font piece's glyphs: runs of a count, the first code and 16 bytes a
    // glyph, a count of 0 last (show/pieces/closing_font.S); empty: no such piece.
    std::vector<uint8_t> closing_glyphs;
    std::vector<CoreGlyphBitmap> glyphs;  // the font, from code 30h on
    // The palette piece (show/pieces/palette.S): the fades in clock ticks, 0 for none,
    // and the text's colour cycle: every cycle_ticks ticks (0: no cycle) its ring of
    // colours (three six-bit components each) turns by one through cycle_entries.
    uint16_t fade_in_ticks = 0, fade_out_ticks = 0;
    uint16_t cycle_ticks = 0;
    std::vector<uint8_t> cycle_entries;
    std::vector<uint8_t> cycle_ring;
    // The text-codes piece: the text holds pauses, paces or an "again".
    bool text_codes = false;
    // The ink piece's inks, ink 0 the text's own; empty: no such piece, the text in
    // entry 250.
    std::vector<Ink> inks;
    // The colour closing piece's screen (show/pieces/colour_closing.S: its flags, the
    // cursor and the runs of cells); empty: the closing text is printed through DOS.
    std::vector<uint8_t> colour_closing;
    // Where the text's "$" stands, from its first code: laid down by build_show.
    uint16_t text_end = 0;
    // The music piece's tune (host/music/tune.h), whose divisor the clock then takes,
    // and how long it plays; empty: no music.
    std::vector<uint8_t> tune;
    MusicLoop music_loop = MusicLoop::once;
};

// The compiled parts of a show, each already in the form the program reads.
struct ShowParts {
    std::vector<uint8_t> picture;  // a whole PCX file
    std::vector<uint8_t> font;     // 72 bytes a glyph, from code 30h on (the plain image's)
    std::vector<uint8_t> text;     // scroller code, "$" last
    std::vector<uint8_t> closing;  // code page 866, "$" last
    std::string notice;            // up to 44 printable ASCII characters; padded with blanks
    uint8_t scroll_step = 1;       // the speed without "-tX": 1, 2, 3, 4, 6 or 8
    bool core = false;             // the core image with `core_parts`, rather than the plain one with `font`
    CoreParts core_parts;
};

// Where the parts landed and how much of the segment they leave.
struct ShowLayout {
    bool core = false;
    size_t image_bytes = 0, code_bytes = 0, data_bytes = 0;
    size_t pieces_bytes = 0;  // the pieces, their glyphs and tune and glue, and the padding before each
    size_t tune_bytes = 0;    // of them, the tune's
    size_t font_bytes = 0, text_bytes = 0, closing_bytes = 0, picture_bytes = 0;
    size_t com_bytes = 0;
    size_t bss_bytes = 0;
    long headroom = 0;  // bytes left between the last asset and the BSS; negative when over
};

// The most glyphs a font can hold: one for each code from 30h to FFh.
constexpr size_t MAX_GLYPHS = brimshow::MAX_CORE_GLYPHS;  // 208

// The bytes that the assets may take together: from the end of the fixed image to the
// BSS.
size_t asset_room();

// The layout of the fixed image alone, with room for assets.
ShowLayout image_layout();

// The same of the core image, and the room it leaves, before any piece.
ShowLayout core_image_layout();
size_t core_asset_room();

// The bytes that the pieces `parts` asks for take behind the core image, with their
// glyphs, the glue of events that several join and the padding to their paragraphs:
// what the assets' room loses to them.
size_t core_pieces_bytes(const CoreParts& parts);

// The bytes the core's font takes: its directory and its bitmaps.
size_t core_font_bytes(const std::vector<CoreGlyphBitmap>& glyphs);

// The notice line the image carries when none is given.
extern const char DEFAULT_NOTICE[];

// The speeds that "-tX" and the stored setting accept: the steps that divide the glyph
// width and that the closing screens offer.
bool is_offered_speed(int scroll_step);

// The speed stored in a built show's header (1 when it holds none that is offered),
// and the speed a run with `tail` will have: the first "-tX" with an offered X, else
// the stored one.
int stored_speed(const std::vector<uint8_t>& com);
int speed_of_run(const std::vector<uint8_t>& com, const std::string& tail);

// Whether `notice` can be the notice line of the header: printable ASCII, 44
// characters at most; if not, says why.
brimshow::Diagnostics check_notice(const std::string& notice);

// The parts of ShowParts that build_show checks, in the order it checks them.
enum class Part { font, picture, text, closing, notice, speed };

// Checks one part against what the program relies on (the scroll text against the
// glyphs the font holds); on failure names the part and the figures in the words (the
// parts have no file here). link checks each so, to name the file a part came from.
brimshow::Diagnostics check_part(const ShowParts& parts, Part part);

// Checks each part as check_part does, and that all of them fit in the segment, and
// lays down the .COM. On failure names the part and the figures, and leaves `com`
// empty.
brimshow::Diagnostics build_show(const ShowParts& parts, std::vector<uint8_t>& com, ShowLayout& layout);

// The asset table of a built .COM, read back: offsets in the segment.
struct AssetOffsets {
    uint32_t picture = 0, palette = 0, font = 0, text = 0, closing = 0;
    // The builder lays the text down right behind the font.
    uint32_t font_bytes() const { return text - font; }
};
brimshow::Diagnostics read_asset_offsets(const std::vector<uint8_t>& com, AssetOffsets& offsets);

// The text position of a built show whose first frame shows the most glyphs with ink:
// where a picture of the show is worth taking.
uint32_t busiest_position(const std::vector<uint8_t>& com);

// How a core show's scroll runs, as its loop runs it on a machine that draws a frame
// in every tick that moves the text: from its text (glyph codes and text codes, "$"
// last), the widths of its glyphs by code (from 30h), its step (8.8 pixels a tick with
// a clock, whole pixels a frame without) and -tX's multiple of its text's paces. A
// text code is handed over after the first frame whose band reaches it, one a frame;
// a pause stands the text still for its ticks, a pace changes the step, an "again"
// puts the text back at its start, which ends the round that the figures count.
struct CoreScrollRun {
    uint32_t frames = 0, polls = 0;  // polls: one before the first frame, one a glyph, one a tick of a pause
    uint32_t ticks = 0;              // from the first frame to the last (with a clock), pauses included
    uint32_t pause_ticks = 0;
    uint32_t text_pixels = 0;  // the text's width, "$" not counted
    bool again = false;        // the text starts again: the show goes on until Esc
    // With `each_frame`: every frame, its tick from the first frame's (with a clock),
    // where the band's left edge stands in the text, and the code handed over after
    // it (its place in the text), if one was.
    struct Frame {
        uint32_t tick = 0, position = 0;
        size_t code = SIZE_MAX;
    };
    std::vector<Frame> each;
};
CoreScrollRun run_core_scroll(const std::vector<uint8_t>& text, const std::vector<uint8_t>& widths, uint32_t step,
                              bool clock, uint8_t multiple, bool each_frame = false);

// A core show's text as its band shows it, column by column (bit r for row r), from
// its font and text; empty for any other program.
std::vector<uint32_t> core_text_columns(const std::vector<uint8_t>& com);

// The screen of a core show with its band's left edge `position` pixels into the
// text, as the show draws it: its picture, and the band from its font and text, the
// colours as the DAC shows them. False for any other program.
bool core_screen(const std::vector<uint8_t>& com, size_t position, brimshow::IndexedImage& screen);

// Where in a core show's text its band shows the most columns of ink.
size_t busiest_core_position(const std::vector<uint8_t>& com);

}  // namespace builder
