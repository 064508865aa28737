// What the subcommands share on the command line: getopt_long set up for a
// subcommand's own arguments, the strict number parsers of common/numbers.h, and
// the messages of a wrong usage or a failure.
#pragma once

#include <getopt.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/common/numbers.h"
#include "host/formats/diagnostic.h"

namespace brimshow {

// Makes getopt_long start afresh on a subcommand's argv (argv[0] its name). Each
// subcommand parses once, so resetting here is all the state getopt keeps.
inline void start_options() {
    optind = 0;
    opterr = 0;
}

// Prints "brimshow COMMAND: MESSAGE" and where help is to stderr (the usage itself
// when there is no message); returns 2.
int usage_error(const char* command, const char* usage, const std::string& message);

// Prints "brimshow COMMAND: MESSAGE" to stderr; returns 1.
int failure(const char* command, const std::string& message);

// The same for what a library said, worded by diagnostics_text.
int failure(const char* command, const Diagnostics& problems);

// The notes and warnings of work done, to stdout, each on a line of its own:
// "  note: WHAT" or "  warning: WHAT".
void print_notes(const std::vector<Diagnostic>& notes);

// The message for the option getopt_long stopped at.
std::string option_problem(char** argv, int code);

}  // namespace brimshow
