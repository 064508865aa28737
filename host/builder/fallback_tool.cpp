// Run by the build, not by anyone else: renders the emoji and signs that the studio's
// builder carries (carried_fallback_characters) from the fonts make draws them from, by
// make's own code, and writes their table (host/formats/fallback_font.h) as the page
// carries it: its length in 4 bytes, little-endian, then the table through zlib's
// deflate, which halves it.
//
//   fallback_tool OUTPUT SYMBOLA.ttf DEJAVU_SANS.ttf
//
// Exit code 0, or 1 with a message that names what is wrong.
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/builder/fallback_fonts.h"
#include "host/common/files.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: fallback_tool OUTPUT SYMBOLA.ttf DEJAVU_SANS.ttf\n");
        return 2;
    }
    brimshow::FallbackGlyphs glyphs;
    std::vector<std::string> missing;
    builder::find_fallback_glyphs({{argv[2], "fonts-symbola"}, {argv[3], "fonts-dejavu-core"}},
                                  brimshow::carried_fallback_characters(), glyphs, missing);
    if (!missing.empty()) {
        std::fprintf(stderr, "fallback_tool: %s\n", missing.front().c_str());
        return 1;
    }
    const std::vector<uint8_t> table = brimshow::fallback_table(glyphs);
    uLongf packed_size = compressBound(table.size());
    std::vector<uint8_t> packed(4 + packed_size);
    for (int i = 0; i < 4; ++i) packed[i] = static_cast<uint8_t>(table.size() >> (8 * i));
    if (compress2(packed.data() + 4, &packed_size, table.data(), table.size(), Z_BEST_COMPRESSION) != Z_OK) {
        std::fprintf(stderr, "fallback_tool: zlib could not deflate the table\n");
        return 1;
    }
    packed.resize(4 + packed_size);
    std::string error;
    if (!brimshow::write_file_atomically(argv[1], packed, error)) {
        std::fprintf(stderr, "fallback_tool: %s\n", error.c_str());
        return 1;
    }
    std::printf("fallback_tool: %zu glyphs of emoji and signs, %zu bytes, %zu deflated\n", glyphs.glyphs.size(),
                table.size(), packed.size());
    return 0;
}
