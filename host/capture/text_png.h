// The emulated 80 x 25 text screen as a picture, drawn with an 8 x 16 console font
// from Debian's console-setup-linux (a PSF file with a Unicode table), so that the
// closing screen can be looked at as a DOS user would see it.
#pragma once

#include <string>

#include "host/formats/png_io.h"
#include "host/pc/machine.h"

namespace brimshow {

constexpr const char* DEFAULT_CONSOLE_FONT = "/usr/share/consolefonts/FullCyrSlav-VGA16.psf.gz";

// 640 x 400 pixels, the 16 colours of the text attributes, the cursor as an underline
// where it shows. Characters whose glyphs the program loaded into the VGA's font
// (INT 10h AX = 1110h) are drawn with those, as a VGA would show them.
bool render_text_screen(const pc::Machine& machine, const std::string& font_path, IndexedImage& image,
                        std::string& error);

}  // namespace brimshow
