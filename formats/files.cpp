/*
 * Reads a whole file into a string and writes a byte vector by way of a ".part" file beside the
 * target, reporting failures through an error string that begins with the target's path.
 */
#include "formats/files.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace brimshow {

bool read_file(const std::string& path, std::string& contents, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ": cannot open for reading";
        return false;
    }
    contents.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (file.bad()) {
        error = path + ": read failed";
        return false;
    }
    return true;
}

bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    const std::string temporary = path + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        error = path + ": cannot open for writing";
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose flushes what is still buffered, so a full disk may first show up here. It stands
    // before the check of written so that the file is closed, and can be removed, after a short
    // write too.
    if (std::fclose(file) != 0 || !written) {
        std::remove(temporary.c_str());
        error = path + ": write failed";
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        error = path + ": cannot rename into place";
        return false;
    }
    return true;
}

}  // namespace brimshow
