// The command tail, as DOS hands a program its arguments: the text after the
// program's name, a blank first, in the Program Segment Prefix at 81h, where
// DOS_TAIL_MAX_BYTES and the closing CR fit (show/contract.h). Every command that starts a program (run, play,
// record, web) builds the tail here and checks it here, once.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "show/contract.h"  // DOS_TAIL_MAX_BYTES

namespace brimshow {

// The tail of these arguments: each one after a blank, as COMMAND.COM passes them.
std::string dos_tail(const std::vector<std::string>& arguments);

// Whether DOS can take the tail: printable ASCII only (20h to 7Eh), at most
// DOS_TAIL_MAX_BYTES (126) bytes. When not, says why, naming the first character it
// cannot take, by its place in the tail.
bool check_dos_tail(const std::string& tail, std::string& error);

}  // namespace brimshow
