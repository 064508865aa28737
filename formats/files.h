// Whole files in and out, for the tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brimshow {

// Reads the whole file; on failure says why, naming the file.
bool read_file(const std::string& path, std::string& contents, std::string& error);

// Writes beside the target and renames into place, so that a failed write never
// leaves half a file for the build, or a user, to pick up.
bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace brimshow
