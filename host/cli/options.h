// What the subcommands share on the command line: getopt_long set up for a
// subcommand's own arguments, and one strict number parser.
#pragma once

#include <getopt.h>

#include <cstdio>
#include <string>

namespace brimshow {

// Makes getopt_long start afresh on a subcommand's argv (argv[0] its name). Each
// subcommand parses once, so resetting here is all the state getopt keeps.
inline void start_options() {
    optind = 0;
    opterr = 0;
}

// A whole decimal number from `min` to `max`: digits only, no sign, no blanks, no
// trailing characters. False for anything else.
bool parse_number(const char* text, long min, long max, long& value);

// 1 to `digits` hexadecimal digits and nothing else, at most `max`.
bool parse_hex(const char* text, int digits, unsigned long max, unsigned long& value);

// A number of seconds written as digits with an optional decimal fraction ("2",
// "0.5"), above 0 and at most `max`: no sign, exponent, infinity or NaN.
bool parse_seconds(const char* text, double max, double& value);

// Prints "brimshow COMMAND: MESSAGE" and where help is to stderr (the usage itself
// when there is no message); returns 2.
int usage_error(const char* command, const char* usage, const std::string& message);

// Prints "brimshow COMMAND: MESSAGE" to stderr; returns 1.
int failure(const char* command, const std::string& message);

// The message for the option getopt_long stopped at.
std::string option_problem(char** argv, int code);

}  // namespace brimshow
