#include "host/builder/fallback_fonts.h"

#include <map>
#include <mutex>

#include "host/common/files.h"
#include "host/formats/font_files.h"

namespace builder {

namespace {

// A font's bytes, read the first time a text needs it (empty when it cannot be).
const std::string& font_bytes(const std::string& path) {
    static std::mutex lock;
    static std::map<std::string, std::string> read;
    const std::lock_guard<std::mutex> held(lock);
    const auto found = read.find(path);
    if (found != read.end()) return found->second;
    std::string bytes, error;
    if (!brimshow::read_file(path, bytes, error, brimshow::MAX_FONT_BYTES, "a font")) bytes.clear();
    return read.emplace(path, std::move(bytes)).first->second;
}

}  // namespace

void find_fallback_glyphs(const std::vector<FallbackFontFile>& fonts, const std::u32string& characters,
                          brimshow::FallbackGlyphs& glyphs, std::vector<std::string>& missing) {
    glyphs = brimshow::FallbackGlyphs();
    missing.clear();
    for (const FallbackFontFile& font : fonts) {
        const std::string& bytes = font_bytes(font.path);
        if (bytes.empty()) {
            missing.push_back(font.path + " is missing (Debian's package " + font.package + " installs it)");
            continue;
        }
        if (brimshow::Diagnostics problems = brimshow::render_fallback_font(bytes, font.path, characters, glyphs);
            !problems.ok()) {
            missing.push_back(brimshow::diagnostics_text(problems));
        }
    }
}

}  // namespace builder
