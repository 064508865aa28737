// The "font" command of brimshow: compiles the scroller font and draws its proof sheet.
#pragma once

namespace brimshow {

// brimshow font --compile IN.txt OUT.bin
// brimshow font --sheet OUT.png [IN.txt]
// argv[0] is "font". Returns 0 on success, 1 on an error, 2 on a usage error.
int command_font(int argc, char** argv);

}  // namespace brimshow
