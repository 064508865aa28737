// What `brimshow web` and `brimshow record` share: the show they are given, and
// the numbers of their options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brimshow {

// Reads a DOS program named *.COM (in any case); on failure says why, naming the
// file. A name without .COM is refused before anything is read, and a show whose
// stored speed has been patched to one it cannot draw after.
bool read_show_file(const std::string& path, std::vector<uint8_t>& image, std::string& error);
bool has_com_extension(const std::string& path);

// A whole decimal number such as "25" or "2.5", finite; false for anything else.
bool parse_decimal(const char* text, double& value);

// The arguments after "--" as DOS passes them: a space, then each one with a space.
std::string command_tail(const std::vector<std::string>& arguments);

}  // namespace brimshow
