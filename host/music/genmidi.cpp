#include "host/music/genmidi.h"

#include "host/common/files.h"
#include "host/formats/file_kinds.h"

extern "C" {
extern const char carried_genmidi_bytes[];
extern const char carried_genmidi_end[];
}

namespace brimshow::music {

namespace {

uint32_t le32(const std::string& b, size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 | static_cast<uint8_t>(b[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

Diagnostic at_byte(DiagnosticCode code, const std::string& name, size_t at, const std::string& words) {
    return Diagnostic{.code = code,
                      .file = name,
                      .offset = static_cast<int64_t>(at),
                      .words = "byte " + std::to_string(at) + ": " + words};
}

constexpr char GENMIDI_MAGIC[] = "#OPL_II#";

Diagnostics read_genmidi(const std::string& lump, size_t base, const std::string& name, Bank& bank) {
    if (lump.size() < GENMIDI_BYTES) {
        return at_byte(
            DiagnosticCode::bank_malformed, name, base,
            "a GENMIDI bank of " + std::to_string(lump.size()) + " bytes; it has " + std::to_string(GENMIDI_BYTES));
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
    return {};
}

}  // namespace

const char* const FREEDOOM_WADS[2] = {"/usr/share/games/doom/freedoom2.wad", "/usr/share/games/doom/freedoom1.wad"};

Diagnostics wad_directory_place(const std::string& header, uint64_t file_size, const std::string& name,
                                size_t& directory, size_t& bytes) {
    if (!is_wad_file(header)) {
        return at_byte(DiagnosticCode::not_a_wad, name, 0,
                       "not a WAD file (it does not start with \"IWAD\" or \"PWAD\")");
    }
    const uint64_t count = le32(header, 4), at = le32(header, 8);
    if (at > file_size || count > (file_size - at) / 16) {
        return at_byte(DiagnosticCode::not_a_wad, name, 8,
                       "a WAD directory of " + std::to_string(count) + " lumps at byte " + std::to_string(at) +
                           " lies outside the file");
    }
    directory = at, bytes = count * 16;
    return {};
}

Diagnostics read_wad_entries(const std::string& entries, size_t directory, uint64_t file_size, const std::string& name,
                             std::vector<WadLump>& lumps) {
    lumps.clear();
    for (size_t at = 0; at + 16 <= entries.size(); at += 16) {
        WadLump lump;
        lump.offset = le32(entries, at);
        lump.size = le32(entries, at + 4);
        size_t length = 0;
        while (length < 8 && entries[at + 8 + length]) ++length;
        lump.name = entries.substr(at + 8, length);
        if (lump.offset > file_size || lump.size > file_size - lump.offset) {
            return at_byte(DiagnosticCode::not_a_wad, name, directory + at,
                           "the lump " + lump.name + " lies outside the file");
        }
        lumps.push_back(lump);
    }
    return {};
}

Diagnostics read_wad_directory(const std::string& bytes, const std::string& name, std::vector<WadLump>& lumps) {
    lumps.clear();
    size_t directory = 0, entries = 0;
    if (Diagnostics d = wad_directory_place(bytes, bytes.size(), name, directory, entries); !d.ok()) return d;
    return read_wad_entries(bytes.substr(directory, entries), directory, bytes.size(), name, lumps);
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

Diagnostics read_bank(const std::string& bytes, const std::string& name, Bank& bank) {
    if (bytes.compare(0, 8, GENMIDI_MAGIC) == 0) return read_genmidi(bytes, 0, name, bank);
    std::vector<WadLump> lumps;
    if (!is_wad_file(bytes)) {
        return at_byte(DiagnosticCode::bank_malformed, name, 0,
                       "neither a WAD file nor a GENMIDI bank (which starts with \"#OPL_II#\")");
    }
    if (Diagnostics d = read_wad_directory(bytes, name, lumps); !d.ok()) return d;
    for (auto l = lumps.rbegin(); l != lumps.rend(); ++l) {
        if (l->name != "GENMIDI") continue;
        const std::string lump = bytes.substr(l->offset, l->size);
        if (lump.compare(0, 8, GENMIDI_MAGIC) != 0) {
            return at_byte(DiagnosticCode::bank_malformed, name, l->offset,
                           "its GENMIDI lump does not start with \"#OPL_II#\"");
        }
        return read_genmidi(lump, l->offset, name, bank);
    }
    return Diagnostic{.code = DiagnosticCode::no_such_lump,
                      .file = name,
                      .words = "a WAD file with no GENMIDI lump, so no bank of instruments"};
}

Diagnostics read_default_bank(Bank& bank) {
    return read_bank(std::string(carried_genmidi_bytes, carried_genmidi_end), "Freedoom's GENMIDI", bank);
}

}  // namespace brimshow::music
