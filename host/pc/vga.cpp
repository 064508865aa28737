#include "host/pc/vga.h"

#include <algorithm>

namespace pc {

void Dac::set_block(uint16_t first, uint16_t count, const uint8_t* rgb) {
    loads_.emplace_back(rgb, rgb + 3 * count);
    for (uint32_t i = 0; i < 3u * count && 3u * first + i < registers_.size(); ++i) {
        registers_[3 * first + i] = rgb[i] & DAC_COMPONENT_MASK;
    }
}

void Dac::set_write_index(uint8_t index) {
    write_index_ = index;
    write_component_ = 0;
    reading_ = false;
}

void Dac::set_read_index(uint8_t index) {
    read_index_ = index;
    read_component_ = 0;
    reading_ = true;
}

void Dac::write_data(uint8_t value, uint64_t now) {
    written_[write_component_++] = value & DAC_COMPONENT_MASK;
    if (write_component_ < 3) return;
    write_component_ = 0;
    std::copy(written_, written_ + 3, registers_.begin() + 3 * write_index_);
    port_writes_.push_back({now, write_index_, written_[0], written_[1], written_[2]});
    ++write_index_;
}

uint8_t Dac::read_data() {
    const uint8_t value = registers_[3 * read_index_ + read_component_];
    if (++read_component_ == 3) {
        read_component_ = 0;
        ++read_index_;
    }
    return value;
}

uint8_t input_status(const DisplayTiming& timing, uint64_t dots) {
    const uint64_t line = dots / timing.dots_per_line % timing.lines;
    const uint64_t dot = dots % timing.dots_per_line;
    uint8_t status = 0;
    if (line >= timing.retrace_first && line < timing.retrace_end) status |= STATUS_VERTICAL_RETRACE;
    if (line >= timing.visible_lines || dot >= timing.visible_dots) status |= STATUS_BLANKING;
    return status;
}

void TextFont::load(uint8_t block, uint16_t first, uint16_t count, uint8_t rows, const uint8_t* glyphs) {
    ++loads_;
    block &= BLOCKS - 1;
    const int kept_rows = std::min<int>(rows, MAX_ROWS);
    for (uint32_t i = 0; i < count && first + i < GLYPHS; ++i) {
        const size_t at = block * GLYPHS + first + i;
        uint8_t* glyph = glyphs_.data() + at * MAX_ROWS;
        std::fill(glyph, glyph + MAX_ROWS, 0);
        std::copy(glyphs + i * rows, glyphs + i * rows + kept_rows, glyph);
        rows_[at] = static_cast<uint8_t>(kept_rows);
    }
}

void TextFont::reset() { rows_.fill(0); }

const uint8_t* TextFont::glyph(uint8_t character, int& rows) const {
    rows = rows_[character];
    return rows == 0 ? nullptr : glyphs_.data() + static_cast<size_t>(character) * MAX_ROWS;
}

}  // namespace pc
