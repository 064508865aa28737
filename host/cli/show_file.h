// What `brimshow web`, `play` and `record` share: the show they are given, the
// numbers of their options, the program's arguments and the machine's speed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brimshow {

// Reads a DOS program named *.COM (in any case); on failure says why, naming the
// file. A name without .COM is refused before anything is read.
bool read_show_file(const std::string& path, std::vector<uint8_t>& image, std::string& error);
bool has_com_extension(const std::string& path);

// A whole decimal number such as "25" or "2.5", finite; false for anything else.
bool parse_decimal(const char* text, double& value);

// The arguments after "--" as DOS passes them: a space, then each one with a space.
std::string command_tail(const std::vector<std::string>& arguments);

// A tail DOS can take: printable ASCII, at most 126 bytes. False with the reason.
bool check_command_tail(const std::string& tail, std::string& error);

// The speed of --machine NAME or --mips N (`option` is which), in million
// instructions a second; false with a message that lists the machines.
bool machine_speed(const std::string& option, const char* value, double& mips, std::string& error);

// "a 486DX2-66 (54 MIPS)" for a machine of the table, else "a machine of N MIPS".
std::string machine_description(double mips);

// The list of machines for a command's help, one a line.
std::string machines_help();

}  // namespace brimshow
