// What play, web and record share on the command line about the machine a show is
// watched on: --machine NAME or --mips N, and the machines for their help.
#pragma once

#include <string>

namespace brimshow {

// The speed of --machine NAME or --mips N (`option` says which), in million
// instructions a second; false with a message that lists the machines.
bool machine_speed(const std::string& option, const char* value, double& mips, std::string& error);

// Where DOSBox runs the show (play's window, the page): a speed of at least
// SLOWEST_DOSBOX_MIPS, and --machine or --mips, not both. `given` is what came before
// (empty at first) and becomes `option`.
bool check_dosbox_speed(const std::string& option, const char* value, double mips, std::string& given,
                        std::string& error);

// "a 486DX2-66 (54 MIPS)" for a machine of the table, else "a machine of N MIPS".
std::string machine_description(double mips);

// The machines for a command's help, one a line, indented to `column`.
std::string machines_help(int column = 21);

}  // namespace brimshow
