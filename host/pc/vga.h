// The VGA as the model has it: the DAC, loaded by the BIOS's Set Block of DAC
// Registers (INT 10h AX = 1012h) or through its ports, the text font that INT 10h
// AX = 1110h loads, and the input status register with the retrace that a program
// can pace itself by. Set Video Mode 03h (AH = 00h) is in pc/services.cpp.
//
// The DAC's ports: 3C8h sets the index that writes go to, 3C7h the index that reads
// come from; 3C9h takes or gives three components in turn (red, green, blue, six
// bits each), a register's three writes taking effect together at the third, and the
// index moving on to the next register after each third access (from 255 to 0).
// 3C7h reads 0 after a write index was set and 3 after a read index; 3C8h reads the
// write index; 3C6h, the pixel mask, is kept but not applied to the picture.
//
// The input status register (3DAh): bit 3 is the vertical retrace, bit 0 the
// display's blanking (1 while no pixel is drawn: between lines and during the
// vertical blank), both from the machine's clock and the timing of the mode: 640 x
// 480 at a dot clock of 25.175 MHz, 800 dots and 525 lines a frame (59.94 Hz, the
// retrace on lines 490 and 491), and the 720 x 400 text mode at 28.322 MHz, 900 dots
// and 449 lines (70.09 Hz, the retrace on lines 412 and 413). A mode set starts the
// frame anew. Left out: the attribute controller's flip-flop that a read of 3DAh
// resets, and the light pen.
//
// The text font: 8 blocks of 256 glyphs of up to 32 rows of 8 pixels, as the VGA's
// plane 2 holds them. A mode set loads the ROM's font again, which the model keeps
// as "nothing loaded": the text screen is then drawn in code page 866 from the
// console font (capture/text_png.h). Block 0 is the one shown; AL = 10h's change of
// the character height is left out (the screen stays at 16 lines a row).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/pc/capped_list.h"

namespace pc {

constexpr uint16_t DAC_REGISTERS = 256;
constexpr uint8_t DAC_COMPONENT_MASK = 0x3F;  // the DAC keeps six bits of each component
constexpr uint8_t TEXT_MODE_80X25 = 0x03;
constexpr uint8_t MODE_KEEP_MEMORY = 0x80;  // AL bit 7 of function 00h

constexpr uint16_t DAC_PIXEL_MASK_PORT = 0x3C6;
constexpr uint16_t DAC_READ_INDEX_PORT = 0x3C7;
constexpr uint16_t DAC_WRITE_INDEX_PORT = 0x3C8;
constexpr uint16_t DAC_DATA_PORT = 0x3C9;
constexpr uint16_t INPUT_STATUS_PORT = 0x3DA;
constexpr uint8_t STATUS_BLANKING = 0x01;
constexpr uint8_t STATUS_VERTICAL_RETRACE = 0x08;

// One DAC register written through the ports.
struct DacWrite {
    uint64_t at;  // the instruction count of its third component's OUT
    uint8_t index;
    uint8_t red, green, blue;
};

class Dac {
public:
    // Loads `count` registers from `first` on, 3 bytes each; registers past the last
    // are not there, and what would go into them is lost. Every load is logged as given.
    void set_block(uint16_t first, uint16_t count, const uint8_t* rgb);

    // The ports.
    void set_write_index(uint8_t index);
    void set_read_index(uint8_t index);
    void write_data(uint8_t value, uint64_t now);
    uint8_t read_data();
    uint8_t state() const { return reading_ ? 3 : 0; }
    uint8_t write_index() const { return write_index_; }
    uint8_t pixel_mask = 0xFF;

    const std::array<uint8_t, 3 * DAC_REGISTERS>& registers() const { return registers_; }
    // Every load is counted; the first LOADS_KEPT are kept, each up to 768 bytes.
    static constexpr size_t LOADS_KEPT = 4096;
    const std::vector<std::vector<uint8_t>>& loads() const { return loads_.kept(); }
    uint64_t load_count() const { return loads_.count(); }
    // Every register written through the ports, the first RECORD_LIMIT kept.
    const std::vector<DacWrite>& port_writes() const { return port_writes_.kept(); }
    uint64_t port_write_count() const { return port_writes_.count(); }

private:
    std::array<uint8_t, 3 * DAC_REGISTERS> registers_{};
    CappedList<std::vector<uint8_t>> loads_{LOADS_KEPT};
    CappedList<DacWrite> port_writes_;
    uint8_t write_index_ = 0, read_index_ = 0;
    uint8_t written_[3] = {};
    int write_component_ = 0, read_component_ = 0;
    bool reading_ = false;
};

// The timing of a video mode, in dots of its clock.
struct DisplayTiming {
    uint64_t dot_hz;
    uint32_t dots_per_line, visible_dots;
    uint32_t lines, visible_lines, retrace_first, retrace_end;
};
constexpr DisplayTiming GRAPHICS_TIMING{25'175'000, 800, 640, 525, 480, 490, 492};
constexpr DisplayTiming TEXT_TIMING{28'322'000, 900, 720, 449, 400, 412, 414};

// Bits 0 and 3 of the input status register `dots` into the mode's first frame.
uint8_t input_status(const DisplayTiming& timing, uint64_t dots);

class TextFont {
public:
    static constexpr int BLOCKS = 8, GLYPHS = 256, MAX_ROWS = 32;
    // INT 10h AX = 1100h / 1110h: `count` glyphs of `rows` bytes from character
    // `first` on into `block`; what would pass character 255 is not loaded.
    void load(uint8_t block, uint16_t first, uint16_t count, uint8_t rows, const uint8_t* glyphs);
    // A mode set, or a load of a ROM font: the ROM's glyphs everywhere again.
    void reset();

    // The rows of `character` in the block shown, or nullptr while it is the ROM's;
    // `rows` says how many rows were loaded (the rest are blank).
    const uint8_t* glyph(uint8_t character, int& rows) const;
    uint64_t load_count() const { return loads_; }

private:
    std::array<uint8_t, BLOCKS * GLYPHS * MAX_ROWS> glyphs_{};
    std::array<uint8_t, BLOCKS * GLYPHS> rows_{};  // 0: the ROM's
    uint64_t loads_ = 0;
};

}  // namespace pc
