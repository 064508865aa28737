// The "text" command of brimshow: turns the scroll text or the closing screen from
// its UTF-8 source into the bytes the show embeds.
#pragma once

namespace brimshow {

// brimshow text --scroll IN.txt OUT.bin
// brimshow text --closing TEMPLATE.txt PIECES.txt OUT.bin
// argv[0] is "text". Returns 0 on success, 1 on bad input or a failed write (the
// message on stderr), 2 on a usage error.
int command_text(int argc, char** argv);

}  // namespace brimshow
