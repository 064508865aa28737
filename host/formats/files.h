// Whole files in and out, for the tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brimshow {

// What the tools read in one piece at most: far more than any show's input needs,
// and little enough that a wrong file cannot take the machine's memory.
constexpr size_t MAX_INPUT_BYTES = 256u << 20;

// What a text the tools read may hold at most: some hundred times what a show can
// carry, and little enough that every line and character of it can be kept.
constexpr size_t MAX_TEXT_BYTES = 4u << 20;

// Reads a whole regular file of at most `max_bytes`; a directory, a device or a file
// too large is refused before anything is read. On failure says why, naming the
// file.
bool read_file(const std::string& path, std::string& contents, std::string& error,
               size_t max_bytes = MAX_INPUT_BYTES);

// Reads the first `bytes` bytes of a regular file, or fewer if it is shorter; false
// when there is no such file or it is not a regular one.
bool read_file_start(const std::string& path, size_t bytes, std::string& start);

// Writes a temporary file beside the target (made with mkstemp) and renames it into
// place, so that a failed write never leaves half a file for the build, or a user, to
// pick up. An output that is a symbolic link is written through to the file it
// points at, and the link stays; anything but a regular file or a new name is
// refused.
bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

// What write_file_atomically does first, for writers that fill a file themselves:
// finds where an output goes (`target`, the file a symbolic link names), refuses
// anything but a regular file or a new name, and makes `temporary` beside it with
// mkstemp, open as `fd`, with the permissions the output will have. The caller
// renames it to `target` when it is complete and removes it when it is not.
bool open_temporary_beside(const std::string& path, std::string& target, std::string& temporary, int& fd,
                           std::string& error);

// Whether two paths name one existing file (through links too).
bool same_file(const std::string& a, const std::string& b);

}  // namespace brimshow
