// Whole files in and out, for every command: reading only regular files, of a
// size known before anything is read, and writing only through a temporary beside
// the output that is renamed into place when complete. The temporaries are in the
// registry of temporaries.h, so that a stop signal removes them.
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
// too large is refused before anything is read, and a FIFO at once, without waiting
// for a writer. On failure says why, naming the file (and `what` it is, when too
// large).
bool read_file(const std::string& path, std::string& contents, std::string& error, size_t max_bytes = MAX_INPUT_BYTES,
               const char* what = "such an input");

// Why a file of `size` bytes is too large to be read as `what` ("1300000000 bytes,
// more than the 268435456 such an input may have"), or empty when it is not:
// read_file's refusal, which the studio's page gives too before it reads a file.
std::string size_problem(uint64_t size, size_t max_bytes, const char* what = "such an input");

// Reads the first `bytes` bytes of a regular file, or fewer if it is shorter; false
// when there is no such file or it is not a regular one.
bool read_file_start(const std::string& path, size_t bytes, std::string& start);

// Reads `bytes` bytes of a regular file from `offset`, for a file of which a part is
// wanted (a WAD's directory, one of its lumps), and says how large the whole file is;
// false when there is no such file, it is not a regular one, or it ends first.
bool read_file_part(const std::string& path, uint64_t offset, size_t bytes, std::string& part, uint64_t& file_size);

// Writes a temporary file beside the target (made with mkstemp) and renames it into
// place, so that a failed write never leaves half a file for the build, or a user, to
// pick up. An output that is a symbolic link is written through to the file it
// points at, and the link stays; anything but a regular file or a new name is
// refused.
bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

// One of several files that are written as one (write_together): where it goes and
// what it holds; the rest is the writing's own bookkeeping.
struct OutputFile {
    std::string path;
    std::vector<uint8_t> bytes;
    std::string target, temporary, backup;
};

// Writes several files as one: each to a temporary file beside its place, and only
// when all are complete are they renamed into place, in order, with the stop signals
// held off. Should a rename fail, the files already renamed go back to what they were
// (a hard link keeps each one they replace until the end), so a failure of any leaves
// none. make writes the show and its preview so.
bool write_together(std::vector<OutputFile>& outputs, std::string& error);

// What write_file_atomically does first, for writers that fill a file themselves:
// finds where an output goes (`target`, the file a symbolic link names), refuses
// anything but a regular file or a new name, and makes `temporary` beside it with
// mkstemp, open as `fd`, with the permissions the output will have. The caller
// renames it to `target` when it is complete and removes it when it is not.
bool open_temporary_beside(const std::string& path, std::string& target, std::string& temporary, int& fd,
                           std::string& error);

// After open_temporary_beside: renames the temporary to the target (true) or, when
// that fails, removes it (false, errno set); either way it leaves the registry.
bool put_in_place(const std::string& temporary, const std::string& target);

// Removes a temporary that will not be put in place, and takes it off the registry.
void remove_temporary(const std::string& temporary);

// Whether a file can be put at `path`, checked before the work that makes it: a
// temporary is made beside it, as the write will, and removed.
bool can_write(const std::string& path, std::string& error);

// Whether two paths name one existing file (through links too).
bool same_file(const std::string& a, const std::string& b);

// Whether two outputs would be written to one file: one existing file, or one new
// name spelt two ways ("S.COM" and "./S.COM").
bool same_output(const std::string& a, const std::string& b);

}  // namespace brimshow
