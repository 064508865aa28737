// A piece as the build linked it and brimshow carries it: its bytes at the base it
// was linked at, the words that move with it, and its symbols (the entries of the
// events it joins, on_EVENT, and the words the builder fills, param_NAME), as offsets
// from its first byte. The build writes one of these for each piece
// (host/builder/piece_tool.cpp) and lists them all in carried_pieces.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/builder/relocation.h"

namespace builder {

struct PieceSymbol {
    const char* name;
    uint16_t offset;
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
};

}  // namespace builder
