/*
 * Turns the emulated machine's screen and console state into values for pictures, text and files.
 * The functions only read the machine and share no state, so they can be called in any order
 * between runs.
 */
#include "host/capture/screens.h"

#include "host/common/files.h"

namespace brimshow {

IndexedImage graphics_screenshot(const pc::Machine& machine) {
    IndexedImage image;
    image.width = 640;
    image.height = 480;
    const auto& memory = machine.video_memory();
    // Copies at most one screen of video memory; the resize below fills a shorter memory up with
    // index 0.
    image.pixels.assign(memory.begin(), memory.begin() + std::min<size_t>(memory.size(), pc::SCREEN_BYTES));
    image.pixels.resize(pc::SCREEN_BYTES, 0);
    image.palette.resize(768);
    for (int i = 0; i < 768; ++i) {
        uint8_t v = machine.dac()[i] & 0x3F;
        // Repeating the top two bits at the bottom makes full scale reach full scale: 63 gives 252
        // | 3 = 255, and 32 gives 128 | 2 = 130.
        image.palette[i] = static_cast<uint8_t>(v << 2 | v >> 4);
    }
    return image;
}

std::string console_as_text(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t b : bytes) {
        if (b == 0x0A) {
            text += "␊\n";
        } else if (b < 0x20) {
            // U+2400 and on: the control pictures, three bytes of UTF-8 each.
            text += static_cast<char>(0xE2);
            text += static_cast<char>(0x90);
            // CR, 0Dh, becomes E2 90 8D, which is U+240D.
            text += static_cast<char>(0x80 + b);
        } else if (b == 0x7F) {
            text += "␡";
        } else {
            text += pc::cp866_to_utf8(b);
        }
    }
    return text;
}

std::vector<uint8_t> text_dump(const pc::Machine& machine) {
    std::vector<uint8_t> bytes;
    for (const pc::TextCell& cell : machine.text_screen()) {
        bytes.push_back(cell.character);
        bytes.push_back(cell.attribute);
    }
    bytes.push_back(static_cast<uint8_t>(machine.cursor_row()));
    bytes.push_back(static_cast<uint8_t>(machine.cursor_column()));
    return bytes;
}

bool write_text_dump(const std::string& path, const pc::Machine& machine, std::string& error) {
    return write_file_atomically(path, text_dump(machine), error);
}

}  // namespace brimshow
