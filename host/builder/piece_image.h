// A piece as the build linked it and brimshow carries it: its bytes at the base it
// was linked at, the words that move with it, and its symbols (the entries of the
// events it joins, on_EVENT, the words the builder fills, param_NAME, and the routines
// of the core it takes the place of, over_ROUTINE), as offsets from its first byte. The build writes one of these for
// each piece (host/builder/piece_tool.cpp) and lists them all in carried_pieces.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/builder/relocation.h"

namespace builder {

struct PieceSymbol {
    const char* name;
    uint16_t offset;
};

// A routine of the core that a piece takes the place of: the builder writes a near
// jump to the piece's own at the routine's first byte, so that the core's calls reach
// the piece's instead, in a show that carries it alone.
struct PieceTakeover {
    uint16_t entry;    // the piece's routine, from its first byte
    uint16_t routine;  // the core's, in the segment
};

struct PieceImage {
    const char* name;
    uint8_t bit;    // PieceBit
    uint16_t base;  // where the bytes below were linked
    const uint8_t* bytes;
    size_t size;
    const Relocation* relocations;
    size_t relocation_count;
    const PieceSymbol* symbols;
    size_t symbol_count;
    const PieceTakeover* takeovers = nullptr;
    size_t takeover_count = 0;
};

}  // namespace builder
