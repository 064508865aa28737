// A model of the PC that the show runs on: a VGA card with a VESA BIOS, its video
// memory behind the 64 KB window A, the keyboard controller's data port and the parts
// of DOS that a .COM program meets.
//
// One member function per service. Registers are not known here: emulator/ (and
// platform/sim for the host build) read them out and pass plain values, and write the
// results back. Every service is recorded, so that tests can compare what a program
// did with what they expect. Settings vary the machine: VBE present or absent, the
// status word and signature offset of the controller block, its size, the window
// granularity, the amount of video memory.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

// Geometry of the text screen of mode 03h.
constexpr int TEXT_COLUMNS = 80;
constexpr int TEXT_ROWS = 25;
constexpr uint8_t TEXT_ATTRIBUTE = 0x07;  // light grey on black

// VBE function numbers (AL with AH = 4Fh) and the status word of success.
constexpr uint8_t VBE_CONTROLLER_INFO = 0x00;
constexpr uint8_t VBE_MODE_INFO = 0x01;
constexpr uint8_t VBE_SET_MODE = 0x02;
constexpr uint8_t VBE_WINDOW_CONTROL = 0x05;
constexpr uint16_t VBE_SUCCESS = 0x004F;
constexpr uint16_t VBE_FAILED = 0x014F;

constexpr uint16_t MODE_640X480X256 = 0x101;
constexpr uint32_t WINDOW_SIZE = 0x10000;
constexpr uint32_t SCREEN_BYTES = 640 * 480;

// The release code of Enter: what the port holds when a program has just been started
// from the prompt.
constexpr uint8_t ENTER_RELEASED = 0x9C;

struct Settings {
    bool vbe_present = true;
    uint16_t controller_status = VBE_SUCCESS;  // AX that function 00h returns
    uint16_t signature_offset = 0;             // where "VESA" stands in the controller block
    uint16_t controller_block_bytes = 256;     // 256, or 512 as VBE 2.0 BIOSes may write
    uint16_t granularity_kb = 64;              // WinGranularity of mode 101h, any value
    uint32_t video_memory_bytes = 1024 * 1024;
};

// One service call as the program made it.
struct ServiceCall {
    uint8_t interrupt = 0;
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, di = 0, es = 0;
    std::string name;  // e.g. "VBE 01h mode information"
    uint64_t instructions = 0;  // the instruction count when it was called
};

// One store into window A, when stores are recorded.
struct Store {
    uint32_t linear;         // video memory offset, window position * granule + offset
    uint16_t window_offset;  // offset within window A
    uint8_t value;
    uint32_t services_before;  // how many services had been called when it happened
};

// A key event for the keyboard schedule: the byte the keyboard sends (make code, or
// make code | 80h for a release), either when the emulated instruction count reaches
// `at_instruction`, or just before the poll numbered `at_poll` (1 = the first read of
// port 60h) is answered.
struct KeyEvent {
    enum class When { instruction, poll } when = When::poll;
    uint64_t at = 0;
    uint8_t byte = 0;
};

struct TextCell {
    uint8_t character = ' ';
    uint8_t attribute = TEXT_ATTRIBUTE;
};

class Machine {
public:
    explicit Machine(const Settings& settings = Settings());

    const Settings& settings() const { return settings_; }

    // ---- INT 10h, VBE (AH = 4Fh) ----
    // Function 00h. Returns the status word for AX, and fills `block` with what the
    // BIOS writes at ES:DI (nothing at all when there is no VBE BIOS).
    uint16_t vbe_controller_info(std::vector<uint8_t>& block);
    // Function 01h for mode `mode`: the 256-byte mode information block.
    uint16_t vbe_mode_info(uint16_t mode, std::vector<uint8_t>& block);
    // Function 02h: BX as given. Clears video memory unless bit 15 is set; window A to 0.
    uint16_t vbe_set_mode(uint16_t bx);
    // Function 05h, BH = 00h: moves window `window` (BL) to `position` granules.
    uint16_t vbe_set_window(uint8_t window, uint16_t position);
    // Function 05h, BH = 01h: the position of window `window`.
    uint16_t vbe_get_window(uint8_t window, uint16_t& position);

    // ---- INT 10h, VGA BIOS ----
    // AX = 1012h: loads `count` DAC registers from `first` on, 3 bytes each.
    void vga_set_dac_block(uint16_t first, uint16_t count, const uint8_t* rgb);
    // AH = 00h: sets a video mode. Only 03h (80 x 25 colour text) is modelled; returns
    // false for any other mode.
    bool vga_set_mode(uint8_t mode);

    // ---- DOS ----
    // INT 21h AH = 09h: writes `text` up to its "$" to the console.
    void dos_display_string(const std::vector<uint8_t>& text);
    // Writes one byte to the console as DOS does: CR, LF, BEL, wrap at column 80, scroll.
    void console_put(uint8_t byte);

    // ---- Keyboard controller ----
    void schedule_key(const KeyEvent& event);
    // IN AL, 60h at `instruction_count` (0 when counts are not kept).
    uint8_t read_keyboard_port(uint64_t instruction_count);
    uint32_t polls() const { return polls_; }
    const std::vector<uint8_t>& polled_bytes() const { return polled_bytes_; }
    // The instruction count at each poll (0s when counts are not kept).
    const std::vector<uint64_t>& poll_instructions() const { return poll_instructions_; }

    // ---- Window A and video memory ----
    uint32_t granule_bytes() const;
    uint16_t window_position() const { return window_position_; }
    // Linear video memory offset that window offset `offset` reaches now.
    uint32_t window_linear(uint16_t offset) const;
    // A store and a load through window A; beyond video memory a store is lost and a
    // load reads FFh, as an open bus does. Every store of a program passes here.
    void window_store(uint16_t offset, uint8_t value) {
        const uint32_t linear = window_base_ + offset;
        if (linear < video_memory_.size()) video_memory_[linear] = value;
        if (watching_stores_) note_store(linear, offset, value);
    }
    uint8_t window_load(uint16_t offset) const {
        const uint32_t linear = window_base_ + offset;
        return linear < video_memory_.size() ? video_memory_[linear] : 0xFF;
    }

    void record_stores(bool on) {
        recording_stores_ = on;
        watch_stores();
    }
    bool recording_stores() const { return recording_stores_; }
    const std::vector<Store>& stores() const { return stores_; }
    void clear_stores() { stores_.clear(); }

    // Counts the stores into the linear offset `linear` made once window A has been
    // moved `after_window_moves` times, as a cheap frame counter: in the show, the
    // band's first pixel after the four bank steps of the picture and the move onto
    // the band. UINT32_MAX switches it off.
    void set_frame_marker(uint32_t linear, uint32_t after_window_moves) {
        frame_marker_ = linear;
        frame_marker_after_ = after_window_moves;
        watch_stores();
    }
    uint32_t frame_marker() const { return frame_marker_; }
    uint32_t frames() const { return frames_; }

    // ---- State for tests and snapshots ----
    const std::vector<uint8_t>& video_memory() const { return video_memory_; }
    std::vector<uint8_t>& video_memory() { return video_memory_; }
    const std::array<uint8_t, 768>& dac() const { return dac_; }
    bool in_show_mode() const { return graphics_mode_; }
    uint16_t current_vbe_mode() const { return vbe_mode_; }
    const std::array<TextCell, TEXT_COLUMNS * TEXT_ROWS>& text_screen() const { return text_; }
    int cursor_row() const { return cursor_row_; }
    int cursor_column() const { return cursor_column_; }
    void set_cursor(int row, int column);

    // Records of what the program did.
    std::vector<ServiceCall>& calls() { return calls_; }
    const std::vector<ServiceCall>& calls() const { return calls_; }
    const std::vector<uint8_t>& console_bytes() const { return console_; }
    uint32_t bells() const { return bells_; }
    const std::vector<uint16_t>& window_positions_set() const { return window_log_; }
    const std::vector<std::vector<uint8_t>>& dac_loads() const { return dac_loads_; }
    void record_call(const ServiceCall& call) { calls_.push_back(call); }

private:
    void note_store(uint32_t linear, uint16_t offset, uint8_t value);
    void watch_stores() { watching_stores_ = recording_stores_ || frame_marker_ != UINT32_MAX; }
    void scroll_text_up();
    void apply_key_events(uint64_t instruction_count);

    Settings settings_;
    std::vector<uint8_t> video_memory_;
    uint16_t window_position_ = 0;
    uint32_t window_base_ = 0;  // window_position_ in bytes
    bool watching_stores_ = false;
    bool graphics_mode_ = false;
    uint16_t vbe_mode_ = 0x0003;
    std::array<uint8_t, 768> dac_{};
    std::array<TextCell, TEXT_COLUMNS * TEXT_ROWS> text_{};
    int cursor_row_ = 0;
    int cursor_column_ = 0;
    uint8_t port_60h_ = ENTER_RELEASED;
    std::vector<KeyEvent> keys_;
    size_t next_key_ = 0;
    uint32_t polls_ = 0;
    std::vector<uint8_t> polled_bytes_;
    std::vector<uint64_t> poll_instructions_;

    bool recording_stores_ = false;
    std::vector<Store> stores_;
    uint32_t frame_marker_ = UINT32_MAX;
    uint32_t frame_marker_after_ = 0;
    uint32_t frames_ = 0;

    std::vector<ServiceCall> calls_;
    std::vector<uint8_t> console_;
    uint32_t bells_ = 0;
    std::vector<uint16_t> window_log_;
    std::vector<std::vector<uint8_t>> dac_loads_;
};

// Builds the 256-byte Program Segment Prefix that DOS lays down for a .COM started
// with command tail `tail` (the text after the program's name, usually beginning with
// a blank): INT 20h at 0, the two default FCBs filled from the first two arguments in
// upper case, the tail's length at 80h and its text from 81h ending in CR. Bytes of the
// tail beyond 126 are cut, as DOS does. `filler` sets every other byte of the PSP.
std::array<uint8_t, 256> build_psp(const std::string& tail, uint8_t filler = 0);

// The 80 x 25 text screen as UTF-8 lines, code page 866 decoded, trailing blanks cut.
std::vector<std::string> text_screen_lines(const Machine& machine);

// A code page 866 byte as UTF-8 (control bytes 00h..1Fh as their CP437 pictures, as
// the screen would show them).
std::string cp866_to_utf8(uint8_t byte);

}  // namespace pc
