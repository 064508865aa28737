// The subcommands of `brimshow`. Each takes its own name as argv[0] and returns the
// process's exit code: 0 done, 1 failed (the reason on stderr), 2 wrong usage; and
// each has its words (options.h), from which its --help and its manual page come.
#pragma once

#include <vector>

#include "host/cli/options.h"

namespace brimshow {

int command_make(int argc, char** argv);
int command_play(int argc, char** argv);
int command_run(int argc, char** argv);
int command_picture(int argc, char** argv);
int command_font(int argc, char** argv);
int command_text(int argc, char** argv);
int command_music(int argc, char** argv);
int command_link(int argc, char** argv);
int command_web(int argc, char** argv);
int command_studio(int argc, char** argv);
int command_record(int argc, char** argv);
int command_bench(int argc, char** argv);

CommandText make_text();
CommandText play_text();
CommandText run_text();
CommandText picture_text();
CommandText font_text();
CommandText text_text();
CommandText link_text();
CommandText web_text();
CommandText studio_text();
CommandText record_text();
CommandText bench_text();
CommandText music_text();

struct Subcommand {
    int (*run)(int argc, char** argv);
    CommandText (*text)();
};

// Every subcommand, in the order brimshow --help lists them.
const std::vector<Subcommand>& subcommands();

// brimshow itself: its synopsis, the commands, --version.
CommandText brimshow_text();

// The version of brimshow, as project() in CMakeLists.txt gives it.
const char* brimshow_version();

}  // namespace brimshow
