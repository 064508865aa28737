// The pieces behind the core image: which a show carries, and how they are laid down.
//
// Behind the core image, each piece the show carries stands at the next paragraph, in
// the order of its bit, relocated from the base it was linked at (piece_image.h), its
// parameters filled; a piece's own data (the closing font's glyphs) follows it. Where
// one piece joins an event, the event's hook points at the piece's entry; where
// several do, at glue behind the last piece: a 32-bit near call to each entry in turn
// (66h E8h and the displacement, 6 bytes each) and a return (66h C3h). A piece that
// takes the place of a routine of the core (over_ROUTINE) gets a near jump to its own
// (E9h and the displacement) at that routine's first byte: the one change to the
// core's code, and only in a show that carries such a piece. Glue costs 2
// bytes and 6 a piece once per shared event, where a slot of the table for each
// pair of piece and event would cost 2 bytes for every pair in every show and a call
// in the core for each; the core stays one call an event.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/builder/builder.h"
#include "host/builder/piece_image.h"

namespace builder {

// The bits (PieceBit) of the pieces that `parts` asks for: the clock with its divisor,
// the closing font with glyphs to load, the palette with a fade or a cycle, the text
// codes with codes to take, the ink with inks, the colour closing screen with cells.
uint16_t pieces_of(const CoreParts& parts);

// The piece of that bit that this program carries, or none.
const PieceImage* carried_piece(uint8_t bit);

// Where in the piece a symbol stands; false when it has none of that name.
bool piece_symbol(const PieceImage& piece, const std::string& name, uint16_t& offset);

// Lays the pieces of `parts` down behind `image` (the core image as linked, from
// 0100h on; its table's hooks hold the image's defaults) and points the hooks at
// them. Fails when this program does not carry a piece asked for.
brimshow::Diagnostics lay_down_pieces(std::vector<uint8_t>& image, const CoreParts& parts);

// The music of a show that this program laid down: where its tune stands, what its
// piece was told, and how long one play lasts.
struct ShowMusic {
    size_t tune_at = 0;         // the tune's first byte, in the file
    std::vector<uint8_t> tune;  // the file from there on: the tune, to its END, and what follows
    MusicLoop loop = MusicLoop::once;
    uint16_t divisor = 0;  // the clock's, the tune's tick
    uint32_t ticks = 0;    // of one play
    double seconds() const { return divisor ? ticks * static_cast<double>(divisor) / TIMER_INPUT_HZ : 0; }
};

// Finds the music piece behind the core image of `com` (its bytes as this program
// carries them, at a paragraph) and reads its tune. False for a show without one, or
// one whose tune does not read.
bool read_show_music(const std::vector<uint8_t>& com, ShowMusic& music);

// The same with the pieces given, one for each bit it sets in the table, in the order
// of their bits; the closing font's glyphs go behind a piece of that bit.
void lay_down_pieces(std::vector<uint8_t>& image, const std::vector<const PieceImage*>& pieces, const CoreParts& parts);

// A piece as a built show carries it: where it stands and where its data begins.
struct LaidPiece {
    const PieceImage* piece = nullptr;
    uint16_t base = 0;
    uint16_t payload = 0;
    size_t payload_bytes = 0;
};

// The pieces behind a core show's image, read back as lay_down_pieces laid them; false
// for a program that is no core show, or whose pieces this program does not carry or
// that run out of the file.
bool laid_pieces(const std::vector<uint8_t>& com, std::vector<LaidPiece>& pieces);

// The effects of a core show, read back from its pieces into `parts`: the fades, the
// cycle, the inks, the colour closing screen, whether it takes text codes. False as
// laid_pieces is.
bool read_effects(const std::vector<uint8_t>& com, CoreParts& parts);

}  // namespace builder
