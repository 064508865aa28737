#include "host/music/music_file.h"

#include "host/common/files.h"
#include "host/music/adplug_reader.h"
#include "host/music/genmidi.h"
#include "host/music/midi_file.h"
#include "host/music/opl_driver.h"

namespace brimshow::music {

Diagnostics read_music(const MusicRequest& request, OplStream& stream, std::vector<Diagnostic>& notes) {
    const std::string& name = request.name.empty() ? request.path : request.name;
    std::string bytes, error;
    // A WAD holds the game's pictures and sounds beside its music: it may be larger.
    const size_t most = request.lump.empty() ? MAX_MUSIC_BYTES : MAX_INPUT_BYTES;
    if (!read_file(request.path, bytes, error, most, request.lump.empty() ? "a music file" : "a WAD")) {
        return Diagnostic{.code = DiagnosticCode::cannot_read_file, .words = error};
    }
    if (bytes.empty()) return Diagnostic{.code = DiagnosticCode::not_music, .file = name, .words = "an empty file"};
    std::string where = name;
    if (!request.lump.empty()) {
        std::vector<WadLump> lumps;
        std::string lump;
        if (Diagnostics d = read_wad_directory(bytes, name, lumps); !d.ok()) return d;
        if (!find_wad_lump(bytes, lumps, request.lump, lump)) {
            return Diagnostic{
                .code = DiagnosticCode::no_such_lump, .file = name, .words = "no lump named " + request.lump};
        }
        where = name + ":" + request.lump;
        if (!is_midi_file(lump)) {
            return Diagnostic{.code = DiagnosticCode::lump_not_midi,
                              .file = where,
                              .words = "not standard MIDI, the only music we take from a WAD"};
        }
        bytes = std::move(lump);
    } else if (!is_midi_file(bytes)) {
        return read_adplug(request.path, name, stream, notes);
    }
    Score score;
    if (Diagnostics d = read_midi(bytes, where, score); !d.ok()) return d;
    notes.insert(notes.end(), score.notes.begin(), score.notes.end());
    Bank bank;
    if (request.bank_path.empty()) {
        if (Diagnostics d = read_default_bank(bank); !d.ok()) return d;
    } else {
        std::string bank_bytes;
        if (!read_file(request.bank_path, bank_bytes, error, MAX_INPUT_BYTES, "a bank")) {
            return Diagnostic{.code = DiagnosticCode::cannot_read_file, .words = error};
        }
        if (Diagnostics d = read_bank(bank_bytes, request.bank_path, bank); !d.ok()) return d;
    }
    const uint16_t divisor = request.divisor ? request.divisor : divisor_of(DEFAULT_TICK_HZ);
    if (Diagnostics d = drive_opl(score, bank, divisor, where, stream); !d.ok()) return d;
    stream.kind = score.kind;
    return {};
}

}  // namespace brimshow::music
