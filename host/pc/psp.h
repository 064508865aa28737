// The Program Segment Prefix that DOS lays down in front of a .COM.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace pc {

// Builds the 256-byte PSP for a .COM started with command tail `tail` (the text after
// the program's name, usually beginning with a blank): INT 20h at 0, the two default
// FCBs filled from the first two arguments in upper case, the tail's length at 80h and
// its text from 81h ending in CR. Bytes of the tail beyond DOS_TAIL_MAX_BYTES (126)
// are cut, as DOS does.
// `filler` sets every other byte of the PSP.
std::array<uint8_t, 256> build_psp(const std::string& tail, uint8_t filler = 0);

}  // namespace pc
