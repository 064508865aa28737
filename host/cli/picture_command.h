// The "picture" command of brimshow: encodes the show's picture as the PCX file that
// the program embeds.
#pragma once

namespace brimshow {

// brimshow picture --encode IN.png OUT.pcx
// argv[0] is "picture". Reads the 640 x 480 indexed PNG, checks and encodes it (see
// formats/pcx_encoder.h), writes OUT.pcx atomically and prints the size of its pixel
// stream. Returns 0 on success, 1 on bad input or a failed write (the message on
// stderr), 2 on a usage error.
int command_picture(int argc, char** argv);

}  // namespace brimshow
