#include "host/pc/vbe.h"

#include <cstring>

namespace pc {

namespace {

template <typename Block>
void copy_out(const Block& from, size_t bytes, std::vector<uint8_t>& block) {
    const auto* raw = reinterpret_cast<const uint8_t*>(&from);
    block.assign(raw, raw + bytes);
}

}  // namespace

uint16_t VbeBios::controller_info(std::vector<uint8_t>& block) const {
    block.clear();
    if (!settings_.present) return 0x4F00;
    // A block that names no vendor: version 1.2, no capabilities, no mode list, the
    // amount of memory. The signature goes in last, wherever the settings put it.
    VbeInfoBlock info{};
    info.VbeVersion = 0x0102;
    info.TotalMemory = static_cast<uint16_t>(video_.bytes().size() >> 16);
    // The VBE 2.0 form carries OEM data in its second half; we fill it so that a
    // program whose buffer is too small loses something visible.
    for (size_t i = 0; i < sizeof info.OemData; ++i) info.OemData[i] = static_cast<uint8_t>(0xA5 ^ i);
    copy_out(info, settings_.controller_block_bytes == 512 ? 512 : 256, block);
    if (settings_.signature_offset + 4u <= block.size()) std::memcpy(&block[settings_.signature_offset], "VESA", 4);
    return settings_.controller_status;
}

uint16_t VbeBios::mode_info(uint16_t mode, std::vector<uint8_t>& block) const {
    block.clear();
    if (!settings_.present) return 0x4F01;
    ModeInfoBlock info{};
    copy_out(info, sizeof info, block);
    if (!has_mode(mode)) return VBE_FAILED;
    info.ModeAttributes = MODE_SUPPORTED | MODE_EXTENDED_INFO | MODE_COLOUR | MODE_GRAPHICS | MODE_LINEAR_FRAME_BUFFER;
    info.WinAAttributes = WINDOW_EXISTS | WINDOW_READABLE | WINDOW_WRITABLE;
    info.WinGranularity = settings_.granularity_kb;
    info.WinSize = WINDOW_SIZE / 1024;
    info.WinASegment = 0xA000;
    info.BytesPerScanLine = MODE_101H_WIDTH;
    info.XResolution = MODE_101H_WIDTH;
    info.YResolution = MODE_101H_HEIGHT;
    info.NumberOfPlanes = 1;
    info.BitsPerPixel = 8;
    info.MemoryModel = MEMORY_MODEL_PACKED_PIXEL;
    copy_out(info, sizeof info, block);
    return VBE_SUCCESS;
}

uint16_t VbeBios::set_mode(uint16_t bx) {
    if (!settings_.present) return 0x4F02;
    if (!has_mode(bx) || (bx & VBE_MODE_LINEAR) != 0) return VBE_FAILED;
    mode_ = bx & VBE_MODE_NUMBER;
    if ((bx & VBE_MODE_KEEP_MEMORY) == 0) video_.clear();
    video_.reset_window();
    return VBE_SUCCESS;
}

bool VbeBios::has_mode(uint16_t mode) const {
    return settings_.mode_101h && (mode & VBE_MODE_NUMBER) == MODE_640X480X256;
}

uint16_t VbeBios::set_window(uint8_t window, uint16_t position) {
    if (!settings_.present) return 0x4F05;
    if (window != 0) return VBE_FAILED;  // only window A is modelled
    // A position past the end of video memory is refused with a status, as VBE BIOSes
    // do, and the window stays where it was.
    return video_.move_window(position) ? VBE_SUCCESS : VBE_FAILED;
}

uint16_t VbeBios::get_window(uint8_t window, uint16_t& position) const {
    if (!settings_.present) return 0x4F05;
    if (window != 0) return VBE_FAILED;
    position = video_.window_position();
    return VBE_SUCCESS;
}

}  // namespace pc
