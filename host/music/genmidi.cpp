#include "host/music/genmidi.h"

#include <sys/stat.h>

#include "host/common/files.h"

namespace brimshow::music {

namespace {

uint32_t le32(const std::string& b, size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 | static_cast<uint8_t>(b[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

bool fail(const std::string& name, size_t at, const std::string& words, std::string& error) {
    error = name + ": byte " + std::to_string(at) + ": " + words;
    return false;
}

constexpr char GENMIDI_MAGIC[] = "#OPL_II#";

bool read_genmidi(const std::string& lump, size_t base, const std::string& name, Bank& bank, std::string& error) {
    if (lump.size() < GENMIDI_BYTES) {
        return fail(
            name, base,
            "a GENMIDI bank of " + std::to_string(lump.size()) + " bytes; it has " + std::to_string(GENMIDI_BYTES),
            error);
    }
    for (int i = 0; i < BANK_INSTRUMENTS; ++i) {
        const auto* r = reinterpret_cast<const uint8_t*>(lump.data()) + 8 + 36 * i;
        BankInstrument& n = bank.instruments[i];
        n.fixed_pitch = r[0] & 1;
        n.fixed_note = r[3];
        const uint8_t* v = r + 4;
        auto op = [](const uint8_t* o) {
            return OplOperator{
                o[0], o[1], o[2], o[3], static_cast<uint8_t>(o[4] & 0xC0), static_cast<uint8_t>(o[5] & 0x3F)};
        };
        n.modulator = op(v);
        n.feedback = v[6] & 0x0F;
        n.carrier = op(v + 7);
        n.note_offset = static_cast<int16_t>(v[14] | v[15] << 8);
        const char* text = lump.data() + 8 + 36 * BANK_INSTRUMENTS + 32 * i;
        size_t length = 0;
        while (length < 32 && text[length]) ++length;
        n.name.assign(text, length);
    }
    return true;
}

}  // namespace

const char* const FREEDOOM_WADS[2] = {"/usr/share/games/doom/freedoom2.wad", "/usr/share/games/doom/freedoom1.wad"};

bool read_wad_directory(const std::string& bytes, const std::string& name, std::vector<WadLump>& lumps,
                        std::string& error) {
    lumps.clear();
    if (bytes.size() < 12 || (bytes.compare(0, 4, "IWAD") != 0 && bytes.compare(0, 4, "PWAD") != 0)) {
        return fail(name, 0, "not a WAD file (it does not start with \"IWAD\" or \"PWAD\")", error);
    }
    const uint64_t count = le32(bytes, 4), directory = le32(bytes, 8);
    if (directory > bytes.size() || count > (bytes.size() - directory) / 16) {
        return fail(name, 8,
                    "a WAD directory of " + std::to_string(count) + " lumps at byte " + std::to_string(directory) +
                        " lies outside the file",
                    error);
    }
    for (uint64_t i = 0; i < count; ++i) {
        const size_t at = directory + 16 * i;
        WadLump lump;
        lump.offset = le32(bytes, at);
        lump.size = le32(bytes, at + 4);
        size_t length = 0;
        while (length < 8 && bytes[at + 8 + length]) ++length;
        lump.name = bytes.substr(at + 8, length);
        if (lump.offset > bytes.size() || lump.size > bytes.size() - lump.offset) {
            return fail(name, at, "the lump " + lump.name + " lies outside the file", error);
        }
        lumps.push_back(lump);
    }
    return true;
}

bool find_wad_lump(const std::string& bytes, const std::vector<WadLump>& lumps, const std::string& lump_name,
                   std::string& contents) {
    for (auto l = lumps.rbegin(); l != lumps.rend(); ++l) {
        if (l->name == lump_name) {
            contents = bytes.substr(l->offset, l->size);
            return true;
        }
    }
    return false;
}

bool read_bank(const std::string& bytes, const std::string& name, Bank& bank, std::string& error) {
    if (bytes.compare(0, 8, GENMIDI_MAGIC) == 0) return read_genmidi(bytes, 0, name, bank, error);
    std::vector<WadLump> lumps;
    if (bytes.compare(0, 4, "IWAD") != 0 && bytes.compare(0, 4, "PWAD") != 0) {
        return fail(name, 0, "neither a WAD file nor a GENMIDI bank (which starts with \"#OPL_II#\")", error);
    }
    if (!read_wad_directory(bytes, name, lumps, error)) return false;
    for (auto l = lumps.rbegin(); l != lumps.rend(); ++l) {
        if (l->name != "GENMIDI") continue;
        const std::string lump = bytes.substr(l->offset, l->size);
        if (lump.compare(0, 8, GENMIDI_MAGIC) != 0) {
            return fail(name, l->offset, "its GENMIDI lump does not start with \"#OPL_II#\"", error);
        }
        return read_genmidi(lump, l->offset, name, bank, error);
    }
    error = name + ": a WAD file with no GENMIDI lump, so no bank of instruments";
    return false;
}

bool read_default_bank(Bank& bank, std::string& error) {
    for (const char* wad : FREEDOOM_WADS) {
        struct stat s;
        if (stat(wad, &s) != 0) continue;
        std::string bytes;
        if (!read_file(wad, bytes, error)) return false;
        return read_bank(bytes, wad, bank, error);
    }
    error = std::string("no instrument bank: ") + FREEDOOM_WADS[0] +
            " is missing (Debian's package freedoom has it; "
            "--music-bank names another)";
    return false;
}

}  // namespace brimshow::music
