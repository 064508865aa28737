// Pictures of the emulated machine's screens.
#pragma once

#include <string>
#include <vector>

#include "host/formats/png_io.h"
#include "host/pc/machine.h"

namespace brimshow {

// The 640 x 480 graphics screen: video memory from offset 0, each index shown through
// the DAC (six-bit components widened to eight bits).
IndexedImage graphics_screenshot(const pc::Machine& machine);

// What the program wrote to the console, as UTF-8: code page 866 decoded, and every
// control byte shown by its picture (CR as ␍, LF as ␊ and a line break, BEL as ␇,
// NUL as ␀), so that nothing the program sent is hidden.
std::string console_as_text(const std::vector<uint8_t>& bytes);

// The text screen as the video memory of mode 03h holds it at B800:0000: 80 x 25
// pairs of character and attribute, then the cursor's line and column, a byte each.
// Written to a temporary name and renamed into place.
std::vector<uint8_t> text_dump(const pc::Machine& machine);
bool write_text_dump(const std::string& path, const pc::Machine& machine, std::string& error);

}  // namespace brimshow
