// The subcommands of `brimshow`. Each takes its own name as argv[0] and returns the
// process's exit code: 0 done, 1 failed (the reason on stderr), 2 wrong usage.
#pragma once

#include "host/cli/font_command.h"
#include "host/cli/picture_command.h"
#include "host/cli/text_command.h"

namespace brimshow {

// brimshow run [options] FILE.COM [ARGUMENT...]: a .COM in the emulator.
int command_run(int argc, char** argv);

// brimshow link --picture P.pcx --font F.bin --text T.bin --closing C.bin -o SHOW.COM:
// a .COM from compiled parts.
int command_link(int argc, char** argv);

// brimshow make --picture FILE --text FILE ... -o SHOW.COM: a show from anyone's files.
int command_make(int argc, char** argv);

// brimshow play SHOW.COM [ARGS]: a show in DOSBox, or headless in the emulator.
int command_play(int argc, char** argv);

// brimshow bench [FILE.COM]: instruction counts and sizes of the show.
int command_bench(int argc, char** argv);

// brimshow web SHOW.COM [-o FILE.html] [-- ARGS]: a page that plays the show.
int command_web(int argc, char** argv);

// brimshow studio [-o FILE.html]: the page that makes, plays and downloads shows.
int command_studio(int argc, char** argv);

// brimshow record SHOW.COM -o FILE.gif|.mp4|.webm [options] [-- ARGS]: a recording.
int command_record(int argc, char** argv);

// brimshow music [options] FILE: a music file compiled into the show's tune.
int command_music(int argc, char** argv);

}  // namespace brimshow
