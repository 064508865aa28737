/*
 * Turns a font drawn as text into either a binary glyph table or a PNG proof sheet, depending on
 * the first argument. Both modes load the font through the same read-then-compile step, so a font
 * that fails to compile yields no output in either. Helpers return false and fill a shared error
 * string, which the command prints to stderr with exit status 1.
 */
#include "tools/font_command.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/font_compiler.h"
#include "tools/font_sheet.h"
#include "tools/png_io.h"

namespace brimshow {

namespace {

const char USAGE[] =
    "usage: brimshow font --compile IN.txt OUT.bin\n"
    "       brimshow font --sheet OUT.png [IN.txt]\n"
    "  --compile  check the font drawn in IN.txt and write its 8,136-byte glyph table\n"
    "  --sheet    draw a proof sheet of the font (default: the project's assets/font.txt)\n";

// Status 2 marks a bad command line, distinct from the 1 that fail returns for a job that was
// started and went wrong.
int usage_error() {
    std::fputs(USAGE, stderr);
    return 2;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "brimshow font: %s\n", message.c_str());
    return 1;
}

bool read_text(const std::string& path, std::string& text, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open for reading";
        return false;
    }
    // An empty file sets failbit on this stream, not on the input, so it still returns true with
    // empty text.
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) {
        error = path + ": read error";
        return false;
    }
    text = content.str();
    return true;
}

// Writes beside the target and renames into place, so a failed write leaves no half file.
bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    const std::string temporary = path + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        error = path + ": cannot open for writing";
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing flushes buffered bytes, so a full disk may show up only here. It runs even after a
    // short write, which keeps the handle from leaking.
    const bool closed = std::fclose(file) == 0;
    // The rename is tried only when both earlier steps succeeded; otherwise the target keeps its
    // old content.
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        error = path + ": write failed";
        return false;
    }
    return true;
}

bool load_font(const std::string& path, std::vector<uint8_t>& font, std::string& error) {
    std::string text;
    return read_text(path, text, error) && compile_font(text, path, font, error);
}

}  // namespace

int command_font(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    std::vector<uint8_t> font;
    std::string error;
    // The count includes argv[0], so 4 means that word, the mode, the input and the output.
    if (mode == "--compile" && argc == 4) {
        if (!load_font(argv[2], font, error) || !write_bytes(argv[3], font, error)) return fail(error);
        return 0;
    }
    if (mode == "--sheet" && (argc == 3 || argc == 4)) {
        // The directory macro must expand to a string literal, since it is joined to the path at
        // compile time.
        const std::string source = argc == 4 ? argv[3] : BRIMSHOW_SOURCE_DIR "/assets/font.txt";
        IndexedImage sheet;
        if (!load_font(source, font, error)) return fail(error);
        render_font_sheet(font, sheet);
        if (!write_indexed_png(argv[2], sheet, error)) return fail(error);
        return 0;
    }
    return usage_error();
}

}  // namespace brimshow
