// The VESA BIOS Extension of the video BIOS: functions 00h, 01h, 02h and 05h of
// INT 10h AH = 4Fh, for the one mode the model has, 101h (640 x 480, 256 colours).
//
// The information blocks are laid out field by field as the VBE tables lay them out,
// under the tables' own names, so that an offset never has to be written as a number.
#pragma once

#include <cstdint>
#include <vector>

#include "host/pc/video_memory.h"

namespace pc {

// VBE function numbers (AL with AH = 4Fh) and the status words.
constexpr uint8_t VBE_CONTROLLER_INFO = 0x00;
constexpr uint8_t VBE_MODE_INFO = 0x01;
constexpr uint8_t VBE_SET_MODE = 0x02;
constexpr uint8_t VBE_WINDOW_CONTROL = 0x05;
constexpr uint8_t VBE_SET_WINDOW = 0x00;  // BH of function 05h
constexpr uint8_t VBE_GET_WINDOW = 0x01;
constexpr uint16_t VBE_SUCCESS = 0x004F;
constexpr uint16_t VBE_FAILED = 0x014F;

constexpr uint16_t MODE_640X480X256 = 0x101;
constexpr uint16_t MODE_101H_WIDTH = 640;
constexpr uint16_t MODE_101H_HEIGHT = 480;
constexpr uint32_t SCREEN_BYTES = MODE_101H_WIDTH * MODE_101H_HEIGHT;  // one byte a pixel
constexpr uint16_t VBE_MODE_NUMBER = 0x01FF;                           // the mode's number in BX of function 02h
constexpr uint16_t VBE_MODE_LINEAR = 0x4000;                           // BX bit 14: the linear frame buffer
constexpr uint16_t VBE_MODE_KEEP_MEMORY = 0x8000;                      // BX bit 15: do not clear video memory

// ModeAttributes bits.
constexpr uint16_t MODE_SUPPORTED = 0x0001;
constexpr uint16_t MODE_EXTENDED_INFO = 0x0002;  // the fields after WinFuncPtr are filled
constexpr uint16_t MODE_COLOUR = 0x0008;
constexpr uint16_t MODE_GRAPHICS = 0x0010;
constexpr uint16_t MODE_LINEAR_FRAME_BUFFER = 0x0080;
// WinAAttributes bits.
constexpr uint8_t WINDOW_EXISTS = 0x01;
constexpr uint8_t WINDOW_READABLE = 0x02;
constexpr uint8_t WINDOW_WRITABLE = 0x04;
constexpr uint8_t MEMORY_MODEL_PACKED_PIXEL = 0x04;

#pragma pack(push, 1)
// What function 00h writes at ES:DI: 256 bytes, or 512 in the VBE 2.0 form.
struct VbeInfoBlock {
    char VbeSignature[4];
    uint16_t VbeVersion;    // BCD, 0102h for 1.2
    uint32_t OemStringPtr;  // far pointer
    uint32_t Capabilities;
    uint32_t VideoModePtr;    // far pointer to the mode list
    uint16_t TotalMemory;     // in 64 KB blocks
    uint16_t OemSoftwareRev;  // VBE 2.0 from here on
    uint32_t OemVendorNamePtr;
    uint32_t OemProductNamePtr;
    uint32_t OemProductRevPtr;
    uint8_t Reserved[222];
    uint8_t OemData[256];
};
static_assert(sizeof(VbeInfoBlock) == 512);

// What function 01h writes at ES:DI.
struct ModeInfoBlock {
    uint16_t ModeAttributes;
    uint8_t WinAAttributes;
    uint8_t WinBAttributes;
    uint16_t WinGranularity;  // KB
    uint16_t WinSize;         // KB
    uint16_t WinASegment;
    uint16_t WinBSegment;
    uint32_t WinFuncPtr;
    uint16_t BytesPerScanLine;
    uint16_t XResolution;
    uint16_t YResolution;
    uint8_t XCharSize;
    uint8_t YCharSize;
    uint8_t NumberOfPlanes;
    uint8_t BitsPerPixel;
    uint8_t NumberOfBanks;
    uint8_t MemoryModel;
    uint8_t BankSize;
    uint8_t NumberOfImagePages;
    uint8_t Reserved1;
    uint8_t Rest[225];  // colour masks and VBE 2.0 fields, left zero
};
static_assert(sizeof(ModeInfoBlock) == 256);
#pragma pack(pop)

struct VbeSettings {
    bool present = true;
    uint16_t controller_status = VBE_SUCCESS;  // AX that function 00h returns
    uint16_t signature_offset = 0;             // where "VESA" stands in the controller block
    uint16_t controller_block_bytes = 256;     // 256, or 512 as VBE 2.0 BIOSes may write
    uint16_t granularity_kb = 64;              // WinGranularity of mode 101h, any value
    // false: a VBE BIOS without mode 101h, as some display devices' BIOSes are:
    // functions 01h and 02h answer 014Fh for it, as for any mode the BIOS lacks.
    bool mode_101h = true;
};

class VbeBios {
public:
    VbeBios(const VbeSettings& settings, VideoMemory& video) : settings_(settings), video_(video) {}

    // Each returns the status word for AX; a BIOS without VBE leaves AX as it was.
    // Function 00h: `block` gets what the BIOS writes at ES:DI (nothing without VBE).
    uint16_t controller_info(std::vector<uint8_t>& block) const;
    // Function 01h for mode `mode`: the 256-byte mode information block.
    uint16_t mode_info(uint16_t mode, std::vector<uint8_t>& block) const;
    // Function 02h: BX as given. Clears video memory unless bit 15 is set; window A to 0.
    uint16_t set_mode(uint16_t bx);
    // Function 05h, BH = 00h and 01h, for window `window` (BL).
    uint16_t set_window(uint8_t window, uint16_t position);
    uint16_t get_window(uint8_t window, uint16_t& position) const;

    bool in_mode() const { return mode_ != 0; }
    uint16_t mode() const { return mode_; }
    void leave_mode() { mode_ = 0; }

private:
    bool has_mode(uint16_t mode) const;  // the number in the low 9 bits, as BX of 02h carries it

    VbeSettings settings_;
    VideoMemory& video_;
    uint16_t mode_ = 0;  // 0: not in a VBE mode
};

}  // namespace pc
