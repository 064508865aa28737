// Relocations of a piece, found by linking it twice.
//
// A piece is position-dependent 16-bit code. Linked at base A and again at base B =
// A + D, its two images differ only where a word depends on where the piece stands:
//  - a word that is D larger at B is an absolute reference into the piece (an
//    address of its own data or code): placing the piece at base P adds P - A to it;
//  - a word that is D smaller at B is a relative reference out of the piece (the
//    displacement of a call or jump into the core, whose place does not move): placing
//    it at P takes P - A from it.
// D must have a non-zero low byte, so that the low byte of every such word differs
// too and the word's first byte is the first byte that differs. A 32-bit displacement
// of a call back into the core keeps its high word (FFFFh) wherever the piece stands
// above the core, so one word of it is all that moves.
//
// The list is checked: the image at A relocated to B must be the image at B byte for
// byte, and so must it be at a third base; the build fails otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace builder {

struct Relocation {
    uint16_t offset;    // of the word, from the piece's first byte
    bool out_of_piece;  // a relative reference out of it, rather than an absolute one into it
};

// The relocations that turn `at_a` (linked at base_a) into `at_b` (linked at base_b).
// False, saying where, when the two differ in any other way, in length, or when the
// bases' difference has a zero low byte.
bool derive_relocations(const std::vector<uint8_t>& at_a, uint16_t base_a, const std::vector<uint8_t>& at_b,
                        uint16_t base_b, std::vector<Relocation>& relocations, std::string& error);

// The piece's bytes, linked at `from`, as they are at `to`. Every word moves in 16 bits.
std::vector<uint8_t> relocate(const std::vector<uint8_t>& bytes, uint16_t from, uint16_t to,
                              const std::vector<Relocation>& relocations);

}  // namespace builder
