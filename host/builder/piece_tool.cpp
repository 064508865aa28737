// Run by the build, not by anyone else: reads a piece linked at three bases, derives
// its relocations from the first two links, checks them against all three, and
// writes what brimshow carries of it (host/builder/piece_image.h) as C++.
//
//   piece_tool NAME BIT OUTPUT.inc LINK_A.elf LINK_B.elf LINK_C.elf
//
// Each link is an ELF file of ours (show/pieces/piece.ld): one section, .piece, whose
// address is the base, the piece's symbols on_EVENT, param_NAME and over_ROUTINE, and
// the core's symbols as absolute ones (--just-symbols), where ROUTINE is found. Exit code 0,
// or 1 with a message that names the piece and what is wrong.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/builder/relocation.h"
#include "show/contract.h"

namespace {

struct Link {
    uint16_t base = 0;
    std::vector<uint8_t> bytes;
    std::vector<std::pair<std::string, uint32_t>> symbols;  // the piece's own globals
    std::vector<std::pair<std::string, uint32_t>> core;     // the core's, absolute
};

uint32_t get(const std::vector<uint8_t>& f, size_t at, int size) {
    uint32_t v = 0;
    for (int i = 0; i < size; ++i) v |= static_cast<uint32_t>(f[at + i]) << (8 * i);
    return v;
}

// The .piece section and the global symbols defined in it.
bool read_link(const std::string& path, Link& link, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (f.size() < 52 || std::memcmp(f.data(),
                                     "\x7f"
                                     "ELF\x01\x01",
                                     6) != 0) {
        error = path + ": not a 32-bit little-endian ELF file";
        return false;
    }
    const uint32_t sections = get(f, 32, 4), entry = get(f, 46, 2), count = get(f, 48, 2), names = get(f, 50, 2);
    auto header = [&](uint32_t i) { return static_cast<size_t>(sections) + static_cast<size_t>(i) * entry; };
    if (entry < 40 || header(count) > f.size() || names >= count) {
        error = path + ": its section headers lie outside the file";
        return false;
    }
    const uint32_t names_at = get(f, header(names) + 16, 4);
    auto name_of = [&](uint32_t table_at, uint32_t at) {
        std::string s;
        for (size_t i = table_at + at; i < f.size() && f[i] != 0; ++i) s += static_cast<char>(f[i]);
        return s;
    };
    uint32_t piece = 0, symtab = 0;
    for (uint32_t i = 1; i < count; ++i) {
        const std::string name = name_of(names_at, get(f, header(i), 4));
        if (name == ".piece") piece = i;
        if (get(f, header(i) + 4, 4) == 2) symtab = i;  // SHT_SYMTAB
    }
    if (piece == 0 || symtab == 0) {
        error = path + ": no .piece section, or no symbols";
        return false;
    }
    const uint32_t address = get(f, header(piece) + 12, 4), at = get(f, header(piece) + 16, 4),
                   size = get(f, header(piece) + 20, 4);
    if (address > 0xFFFF || static_cast<size_t>(at) + size > f.size()) {
        error = path + ": its .piece section lies outside the file or the segment";
        return false;
    }
    link.base = static_cast<uint16_t>(address);
    link.bytes.assign(f.begin() + at, f.begin() + at + size);
    const uint32_t symbols_at = get(f, header(symtab) + 16, 4), symbols_size = get(f, header(symtab) + 20, 4);
    const uint32_t strings = get(f, header(symtab) + 24, 4);
    const uint32_t strings_at = get(f, header(strings) + 16, 4);
    for (uint32_t s = symbols_at; s + 16 <= symbols_at + symbols_size && s + 16 <= f.size(); s += 16) {
        constexpr uint32_t ABSOLUTE = 0xFFF1;  // SHN_ABS
        const bool global = (f[s + 12] >> 4) == 1;
        if (global && get(f, s + 14, 2) == ABSOLUTE) {
            link.core.emplace_back(name_of(strings_at, get(f, s, 4)), get(f, s + 4, 4));
        }
        if (!global || get(f, s + 14, 2) != piece) continue;
        link.symbols.emplace_back(name_of(strings_at, get(f, s, 4)), get(f, s + 4, 4));
    }
    return true;
}

std::string hex4(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", v);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: piece_tool NAME BIT OUTPUT.inc LINK_A.elf LINK_B.elf LINK_C.elf\n");
        return 2;
    }
    const std::string name = argv[1], bit = argv[2], output = argv[3];
    Link a, b, c;
    std::string error;
    std::vector<builder::Relocation> relocations;
    if (!read_link(argv[4], a, error) || !read_link(argv[5], b, error) || !read_link(argv[6], c, error) ||
        !builder::derive_relocations(a.bytes, a.base, b.bytes, b.base, relocations, error)) {
        std::fprintf(stderr, "piece %s: %s\n", name.c_str(), error.c_str());
        return 1;
    }
    for (const Link* other : {&b, &c}) {
        if (builder::relocate(a.bytes, a.base, other->base, relocations) != other->bytes) {
            std::fprintf(stderr, "piece %s: its link at %s relocated to %s is not the link at %s\n", name.c_str(),
                         hex4(a.base).c_str(), hex4(other->base).c_str(), hex4(other->base).c_str());
            return 1;
        }
    }
    std::string symbols, takeovers;
    for (const auto& [symbol, value] : a.symbols) {
        const bool entry = symbol.rfind("on_", 0) == 0, parameter = symbol.rfind("param_", 0) == 0;
        if (symbol.rfind("over_", 0) == 0) {
            const std::string routine = symbol.substr(5);
            const auto found =
                std::find_if(a.core.begin(), a.core.end(), [&](const auto& core) { return core.first == routine; });
            if (found == a.core.end()) {
                std::fprintf(stderr, "piece %s: %s names no routine of the core\n", name.c_str(), symbol.c_str());
                return 1;
            }
            takeovers += "    {" + hex4(value - a.base) + ", " + hex4(found->second) + "},\n";
            continue;
        }
        if (!entry && !parameter) continue;
        if (entry) {
            bool known = false;
            for (const char* hook : CORE_HOOK_NAMES) known = known || symbol == std::string("on_") + hook;
            if (!known) {
                std::fprintf(stderr, "piece %s: %s names no event of the core\n", name.c_str(), symbol.c_str());
                return 1;
            }
        }
        symbols += "    {\"" + symbol + "\", " + hex4(value - a.base) + "},\n";
    }
    std::string upper = name;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::string text = "// Written by the build from three links of the piece " + name + "; do not edit.\n";
    text += "inline constexpr uint8_t " + upper + "_PIECE_BYTES[] = {";
    for (size_t i = 0; i < a.bytes.size(); ++i) {
        text += (i % 16 == 0 ? "\n    " : " ") + hex4(a.bytes[i]).replace(2, 2, "") + ",";
    }
    text += "\n};\ninline constexpr Relocation " + upper + "_PIECE_RELOCATIONS[] = {\n";
    for (const builder::Relocation& r : relocations) {
        text += "    {" + hex4(r.offset) + ", " + (r.out_of_piece ? "true" : "false") + "},\n";
    }
    if (relocations.empty()) text += "    {0, false},\n";
    text += "};\ninline constexpr PieceSymbol " + upper + "_PIECE_SYMBOLS[] = {\n" + symbols;
    if (symbols.empty()) text += "    {\"\", 0},\n";
    text += "};\ninline constexpr PieceTakeover " + upper + "_PIECE_TAKEOVERS[] = {\n" + takeovers;
    if (takeovers.empty()) text += "    {0, 0},\n";
    text += "};\ninline constexpr PieceImage " + upper + "_PIECE = {\"" + name + "\", " + bit + ", " + hex4(a.base) +
            ", " + upper + "_PIECE_BYTES, sizeof " + upper + "_PIECE_BYTES, " + upper + "_PIECE_RELOCATIONS, " +
            std::to_string(relocations.size()) + ", " + upper + "_PIECE_SYMBOLS, " +
            std::to_string(symbols.empty() ? 0 : std::count(symbols.begin(), symbols.end(), '\n')) + ", " + upper +
            "_PIECE_TAKEOVERS, " +
            std::to_string(takeovers.empty() ? 0 : std::count(takeovers.begin(), takeovers.end(), '\n')) + "};\n";
    std::ofstream out(output + ".new", std::ios::binary);
    out << text;
    out.close();
    if (!out || std::rename((output + ".new").c_str(), output.c_str()) != 0) {
        std::fprintf(stderr, "piece %s: cannot write %s\n", name.c_str(), output.c_str());
        return 1;
    }
    return 0;
}
