#include "host/formats/font_files.h"

#include "host/formats/font_compiler.h"
#include "host/formats/font_sheet.h"
#include "host/formats/outline_font.h"

namespace brimshow {

bool load_font_file(const std::string& bytes, const std::string& file_name, const std::u32string& wanted,
                    GlyphSet& font, std::vector<std::string>& notes, std::string& error) {
    if (is_outline_font_file(bytes)) return render_outline_font(bytes, file_name, wanted, font, notes, error);
    if (is_font_sheet_file(bytes)) return read_font_sheet(bytes, file_name, font, error);
    return compile_font_art(bytes, file_name, font, error);
}

}  // namespace brimshow
