#include "host/music/music_file.h"

#include <algorithm>
#include <cctype>

#include "host/common/files.h"
#include "host/formats/text_lines.h"
#include "host/music/adplug_reader.h"
#include "host/music/genmidi.h"
#include "host/music/midi_file.h"
#include "host/music/opl_driver.h"

namespace brimshow::music {

namespace {

// How many edits (a letter put in, left out or changed, in either case) make one name
// the other.
size_t edits_between(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const bool same = std::toupper(static_cast<unsigned char>(a[i - 1])) ==
                              std::toupper(static_cast<unsigned char>(b[j - 1]));
            const size_t next = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = row[j];
            row[j] = next;
        }
    }
    return row[b.size()];
}

// "D_RUNNIN, D_STALKS, D_COUNTD and 29 more".
std::string first_names(const std::vector<std::string>& names, size_t shown) {
    std::string list;
    for (size_t i = 0; i < names.size() && i < shown; ++i) {
        list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    if (names.size() > shown) list += " and " + std::to_string(names.size() - shown) + " more";
    return list;
}

// The tunes of a WAD: its lumps named D_..., as the game names its music, each once.
std::vector<std::string> tune_names(const std::vector<WadLump>& lumps) {
    std::vector<std::string> names;
    for (const WadLump& lump : lumps) {
        if (lump.name.starts_with("D_") && std::find(names.begin(), names.end(), lump.name) == names.end()) {
            names.push_back(lump.name);
        }
    }
    return names;
}

// The lump asked for of a WAD, read alone: the WAD's pictures and sounds beside its
// music take tens of MB, of which only the directory and the one lump are read.
Diagnostics read_wad_lump(const MusicRequest& request, const std::string& name, std::string& bytes) {
    const auto unreadable = [&] {
        return Diagnostic{.code = DiagnosticCode::cannot_read_file, .file = name, .words = "read failed"};
    };
    std::string header, entries, error;
    uint64_t file_size = 0;
    size_t directory = 0, length = 0;
    if (!read_file_start(request.path, 12, header) || !read_file_part(request.path, 0, 0, entries, file_size)) {
        // read_file says why a file cannot be read at all (none, a folder, a FIFO)
        // before it reads a byte.
        (void)read_file(request.path, entries, error, 0, "a WAD");
        return Diagnostic{.code = DiagnosticCode::cannot_read_file, .words = error};
    }
    if (Diagnostics d = wad_directory_place(header, file_size, name, directory, length); !d.ok()) return d;
    if (!read_file_part(request.path, directory, length, entries, file_size)) return unreadable();
    std::vector<WadLump> lumps;
    if (Diagnostics d = read_wad_entries(entries, directory, file_size, name, lumps); !d.ok()) return d;
    const std::vector<std::string> tunes = tune_names(lumps);
    const std::string option = request.lump_option;
    const std::string listing =
        tunes.empty() ? "it has no lump of music (named D_...)" : "its tunes are " + first_names(tunes, 8);
    if (request.lump.empty()) {
        return Diagnostic{.code = DiagnosticCode::wad_needs_lump,
                          .file = name,
                          .words = "a WAD, which holds a game's data and many tunes: choose one with " + option +
                                   " NAME; " + listing};
    }
    const auto lump =
        std::find_if(lumps.rbegin(), lumps.rend(), [&](const WadLump& l) { return l.name == request.lump; });
    if (lump == lumps.rend()) {
        // The names nearest to the one given, if any is near: a letter or two apart, or
        // the same in another case.
        size_t fewest = std::max<size_t>(2, request.lump.size() / 3) + 1;
        std::vector<std::string> nearest;
        for (const WadLump& l : lumps) {
            const size_t edits = edits_between(request.lump, l.name);
            if (edits < fewest) fewest = edits, nearest.clear();
            if (edits == fewest && std::find(nearest.begin(), nearest.end(), l.name) == nearest.end()) {
                nearest.push_back(l.name);
            }
        }
        std::string words = "no lump named " + printable(request.lump);
        if (!nearest.empty()) {
            words +=
                "; did you mean " + first_names(nearest, 3) + "? (without " + option + ", the WAD's tunes are listed)";
        } else {
            words += "; " + listing;
        }
        return Diagnostic{.code = DiagnosticCode::no_such_lump, .file = name, .words = words};
    }
    if (lump->size > MAX_MUSIC_BYTES) {
        return Diagnostic{.code = DiagnosticCode::file_too_large,
                          .file = name + ":" + request.lump,
                          .words = size_problem(lump->size, MAX_MUSIC_BYTES, "a tune")};
    }
    if (!read_file_part(request.path, lump->offset, lump->size, bytes, file_size)) return unreadable();
    return {};
}

}  // namespace

Diagnostics read_music(const MusicRequest& request, OplStream& stream, std::vector<Diagnostic>& notes) {
    const std::string& name = request.name.empty() ? request.path : request.name;
    std::string bytes, error;
    // A WAD is read in part, its directory and the lump asked for, whatever its size.
    std::string start;
    const bool wad = read_file_start(request.path, 12, start) && is_wad_file(start);
    if (!request.lump.empty() || wad) {
        if (Diagnostics d = read_wad_lump(request, name, bytes); !d.ok()) return d;
    } else if (!read_file(request.path, bytes, error, MAX_MUSIC_BYTES, "a music file")) {
        return Diagnostic{.code = DiagnosticCode::cannot_read_file, .words = error};
    }
    if (bytes.empty()) return Diagnostic{.code = DiagnosticCode::not_music, .file = name, .words = "an empty file"};
    std::string where = name;
    if (!request.lump.empty()) {
        const std::string& lump = bytes;
        where = name + ":" + request.lump;
        if (!is_midi_file(lump)) {
            return Diagnostic{.code = DiagnosticCode::lump_not_midi,
                              .file = where,
                              .words = "not standard MIDI, the only music we take from a WAD"};
        }
    } else if (!is_midi_file(bytes)) {
        // A picture or a font given by mistake is named as what it is.
        if (const std::string kind = file_kind_name(bytes); !kind.empty()) {
            return Diagnostic{
                .code = DiagnosticCode::not_music, .file = name, .words = "the file is " + kind + ", not music"};
        }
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
