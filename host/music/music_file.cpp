#include "host/music/music_file.h"

#include "host/common/files.h"
#include "host/music/adplug_reader.h"
#include "host/music/genmidi.h"
#include "host/music/midi_file.h"
#include "host/music/opl_driver.h"

namespace brimshow::music {

bool read_music(const MusicRequest& request, OplStream& stream, std::vector<std::string>& notes, std::string& error) {
    const std::string& name = request.name.empty() ? request.path : request.name;
    std::string bytes;
    // A WAD holds the game's pictures and sounds beside its music: it may be larger.
    const size_t most = request.lump.empty() ? MAX_MUSIC_BYTES : MAX_INPUT_BYTES;
    if (!read_file(request.path, bytes, error, most, request.lump.empty() ? "a music file" : "a WAD")) return false;
    if (bytes.empty()) {
        error = name + ": an empty file";
        return false;
    }
    std::string where = name;
    if (!request.lump.empty()) {
        std::vector<WadLump> lumps;
        std::string lump;
        if (!read_wad_directory(bytes, name, lumps, error)) return false;
        if (!find_wad_lump(bytes, lumps, request.lump, lump)) {
            error = name + ": no lump named " + request.lump;
            return false;
        }
        where = name + ":" + request.lump;
        if (!is_midi_file(lump)) {
            error = where + ": not standard MIDI, the only music we take from a WAD";
            return false;
        }
        bytes = std::move(lump);
    } else if (!is_midi_file(bytes)) {
        return read_adplug(request.path, name, stream, notes, error);
    }
    Score score;
    if (!read_midi(bytes, where, score, error)) return false;
    Bank bank;
    if (request.bank_path.empty()) {
        if (!read_default_bank(bank, error)) return false;
    } else {
        std::string bank_bytes;
        if (!read_file(request.bank_path, bank_bytes, error, MAX_INPUT_BYTES, "a bank") ||
            !read_bank(bank_bytes, request.bank_path, bank, error)) {
            return false;
        }
    }
    const uint16_t divisor = request.divisor ? request.divisor : divisor_of(DEFAULT_TICK_HZ);
    if (!drive_opl(score, bank, divisor, where, stream, error)) return false;
    stream.kind = score.kind;
    return true;
}

}  // namespace brimshow::music
