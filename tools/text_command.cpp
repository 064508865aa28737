/*
 * Encodes text files into the byte files a build consumes, either one scroll text or a
 * closing-screen template combined with its pieces. Each mode reads its inputs in full and encodes
 * them in memory, then both meet at a single write at the end. Nothing touches the output path
 * before encoding has succeeded. The exit status is 0 on success, 1 when reading, encoding or
 * writing fails, and 2 for a wrong command line.
 */
#include "text_command.h"

#include "text_encoder.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace brimshow {

namespace {

const char* const USAGE =
    "usage: brimshow text --scroll IN.txt OUT.bin\n"
    "       brimshow text --closing TEMPLATE.txt PIECES.txt OUT.bin\n"
    "  --scroll   encodes a scroll text (UTF-8) into scroller code ending in \"$\"\n"
    "  --closing  fills a closing-screen template with its pieces and encodes it into\n"
    "             code page 866 ending in \"$\"\n";

bool read_whole_file(const std::string& path, std::string& contents, std::string& error) {
    // Binary mode keeps line endings as they are in the file, so the encoder sees the same bytes
    // on every platform.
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

// Writes beside the target and renames into place, so a failed write never
// leaves half a file for the build to pick up.
bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    // The temporary sits in the target's own directory, so the rename doesn't have to cross file
    // systems.
    const std::string temporary = path + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        error = path + ": cannot open for writing";
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The close comes first in the condition so that it runs even after a short write; testing
    // written first would skip it and leak the handle.
    if (std::fclose(file) != 0 || !written) {
        std::remove(temporary.c_str());
        error = path + ": write failed";
        return false;
    }
    // The file must be closed before this point, because buffered bytes could otherwise still be
    // missing under the final name.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        error = path + ": cannot rename into place";
        return false;
    }
    return true;
}

int fail(const std::string& message) {
    std::cerr << "brimshow text: " << message << "\n";
    return 1;
}

}  // namespace

int command_text(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    std::vector<uint8_t> bytes;
    std::string error;
    // Stays empty until a mode has encoded its bytes, then holds that mode's last argument for the
    // shared write below.
    std::string output;
    if (mode == "--scroll" && argc == 4) {
        std::string text;
        // The input path goes to the encoder along with the text. A failed read skips the encoder,
        // so error still holds the read message.
        if (!read_whole_file(argv[2], text, error) || !encode_scroll_text(text, argv[2], bytes, error)) {
            return fail(error);
        }
        output = argv[3];
    } else if (mode == "--closing" && argc == 5) {
        std::string layout;
        std::string pieces;
        if (!read_whole_file(argv[2], layout, error) || !read_whole_file(argv[3], pieces, error) ||
            !encode_closing_text(layout, argv[2], pieces, argv[3], bytes, error)) {
            return fail(error);
        }
        output = argv[4];
    } else {
        // A known mode with the wrong number of arguments also lands here, for example --closing
        // with argc 4.
        std::cerr << USAGE;
        return 2;
    }
    if (!write_file_atomically(output, bytes, error)) return fail(error);
    return 0;
}

}  // namespace brimshow
