#include "host/formats/font_files.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "host/common/files.h"

#include "host/formats/file_kinds.h"
#include "host/formats/font_compiler.h"
#include "host/formats/font_sheet.h"
#include "host/formats/outline_font.h"

namespace brimshow {

namespace {

// `ending` must be in lower case, since only the name's characters are lowered: "FONT.TTF" matches
// ".ttf". The size test must come first, or a short name would be compared from before its start.
bool name_ends_in(const std::string& name, const char* ending) {
    const std::string_view end(ending);
    return name.size() >= end.size() && std::equal(end.begin(), end.end(), name.end() - end.size(), [](char a, char b) {
               return a == std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace

Diagnostics load_font_file(const std::string& bytes, const std::string& file_name, const std::u32string& wanted,
                           GlyphSet& font, std::vector<Diagnostic>& notes) {
    if (is_outline_font_file(bytes)) return render_outline_font(bytes, file_name, wanted, font, notes);
    if (is_font_sheet_file(bytes)) return read_font_sheet(bytes, file_name, font);
    // A picture, a WAD or MIDI, given by mistake, is named as what it is.
    if (const std::string kind = file_kind_name(bytes); !kind.empty()) {
        return Diagnostic{.code = DiagnosticCode::not_a_font,
                          .file = file_name,
                          .words = "the file is " + kind +
                                   ", not a font: a font is a TrueType, OpenType or WOFF file, a sheet (PNG) or a "
                                   "text of glyphs"};
    }
    // The content decides, but a name that promises another kind is a file given by
    // mistake (or a damaged one), better told as that than as bad ASCII art.
    for (const char* ending : {".ttf", ".otf", ".ttc", ".otc", ".woff", ".woff2"}) {
        if (name_ends_in(file_name, ending)) {
            return Diagnostic{.code = DiagnosticCode::not_an_outline_font,
                              .file = file_name,
                              .words = "not a TrueType or OpenType font (it does not start as one)"};
        }
    }
    if (name_ends_in(file_name, ".png")) {
        return Diagnostic{.code = DiagnosticCode::not_a_font_sheet,
                          .file = file_name,
                          .words = "not a PNG picture, so not a font sheet"};
    }
    if (bytes.size() > MAX_TEXT_BYTES) {
        return Diagnostic{.code = DiagnosticCode::file_too_large,
                          .file = file_name,
                          .words = std::to_string(bytes.size()) + " bytes, more than the " +
                                   std::to_string(MAX_TEXT_BYTES) +
                                   " an ASCII-art font may have, and not a TrueType, OpenType or PNG file"};
    }
    return compile_font_art(bytes, file_name, font);
}

}  // namespace brimshow
