#include "host/formats/file_kinds.h"

#include "host/formats/outline_font.h"
#include "host/formats/picture_files.h"

namespace brimshow {

bool is_wad_file(const std::string& bytes) {
    return bytes.size() >= 12 && (bytes.compare(0, 4, "IWAD") == 0 || bytes.compare(0, 4, "PWAD") == 0);
}

bool is_midi_file(const std::string& bytes) {
    return bytes.compare(0, 4, "MThd") == 0 ||
           (bytes.size() >= 12 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "RMID") == 0);
}

std::string file_kind_name(const std::string& bytes) {
    if (std::string picture = picture_kind_name(bytes); !picture.empty()) return picture;
    if (is_outline_font_file(bytes)) return "a TrueType or OpenType font";
    if (is_wad_file(bytes)) return "a WAD (a game's data)";
    if (is_midi_file(bytes)) return "a MIDI file";
    return "";
}

}  // namespace brimshow
