// What a run of the show is made of, read off the generic PC model with the constants
// that the show and its tools share: where a frame begins and which service calls
// stand where. `brimshow run`, `brimshow bench` and the binary tests all take these
// from here, so that pc/ and emulator/ stay free of anything the show alone does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/common/machines.h"
#include "host/pc/machine.h"
#include "show/contract.h"

namespace probe {

// The picture fills 307,200 bytes of video memory, so it steps the window four times
// past the first 64 KB; the scroller then moves it once more, onto the band.
constexpr uint32_t PICTURE_BANK_STEPS = (SCREEN_PIXELS - 1) / pc::WINDOW_SIZE;
constexpr uint32_t WINDOW_MOVES_BEFORE_BAND = PICTURE_BANK_STEPS + 1;

// A frame of the band begins with the store into its first pixel, once the window has
// made all those moves: the picture's own stores never reach that pixel after them.
// That pixel is the plain image's, or at the row of a core show's band.
constexpr uint32_t FRAME_MARKER = BAND_LINEAR_OFFSET;
uint32_t frame_marker(const std::vector<uint8_t>& program);

// The plain image's services in order: 4F00h, 4F01h, 4F02h, the DAC load, then the
// window moves; the first frame follows them. A core show's clock and tune set their
// vectors among them, and a fade-in loads no DAC block: measure_decoder finds its way
// by the window's moves instead.
constexpr size_t DAC_LOAD_CALL = 3;
constexpr size_t BAND_MOVE_CALL = DAC_LOAD_CALL + WINDOW_MOVES_BEFORE_BAND;
constexpr uint32_t SERVICES_BEFORE_SCROLL = BAND_MOVE_CALL + 1;

// Sets the machine's store counter on the frame marker of `program`; frames() reads it.
void count_frames(pc::Machine& machine, const std::vector<uint8_t>& program);
uint32_t frames(const pc::Machine& machine);

// What the picture decoder costs: from the last service call before the window's
// first move (the DAC load; a tune's player sets up before it) to the window's move
// onto the band after its bank steps, which takes in the scroller's first lines too.
// A show that fades its picture in does so before that move: its decoding ends at the
// store into the picture's last pixel instead. The clock's interrupts that come during
// the decoding are in it.
struct DecoderCost {
    uint64_t start = 0, end = 0;  // instruction counts
    bool to_band = false;         // `end` is the band's move, not the last pixel's store
    uint64_t instructions() const { return end - start; }
};
// False for a program that does not decode a whole picture within a hundred million
// instructions.
bool measure_decoder(const std::vector<uint8_t>& com, DecoderCost& cost);

// ---- How long a show lasts, from the show itself ----------------------------------

struct ShowLength {
    uint32_t codes = 0;             // scroll text codes before its end
    uint16_t frames_per_glyph = 0;  // as the tail and the stored setting give it; 0 for a core show
    uint32_t frames = 0;            // of the whole show, run to the end of its text
    uint32_t polls = 0;
    // A core show: its text's width, the step (8.8 pixels a tick with a clock, whole
    // pixels a frame without), and with a clock its rate and the ticks the scroll
    // takes. Its frames and polls are those of a machine that draws a frame in every
    // tick that moves the text.
    bool core = false;
    uint32_t text_pixels = 0;
    uint32_t step = 0;
    double tick_rate = 0;
    uint32_t ticks = 0;
    // Its effects: the fades' ticks, the pauses' (in `ticks` too with a pace), and
    // whether the text starts again: then the figures are those of one round, and the
    // show goes on until Esc. The polls count one a tick of the fade-in and the pauses.
    uint32_t fade_in_ticks = 0, fade_out_ticks = 0, pause_ticks = 0;
    bool again = false;
    double seconds() const { return tick_rate > 0 ? ticks / tick_rate : 0; }
    // From the mode switch to the closing screen, but for the picture's decoding.
    double timed_seconds() const {
        return tick_rate > 0
                   ? (fade_in_ticks + (step != 0 && tick_rate > 0 ? ticks : pause_ticks) + fade_out_ticks) / tick_rate
                   : 0;
    }
};

// The length of the show in `com` when started with `tail`, found as the program
// finds it: the "-tX" in the tail, or else the stored setting. False for a program
// that carries no show's header and asset table, or a stored setting that cannot be
// drawn.
bool show_length(const std::vector<uint8_t>& com, const std::string& tail, ShowLength& length);

// What a run of the whole show costs, measured: the show is run in the emulator to
// its third frame, which gives the instructions before the first frame and those of
// one frame, and the rest follows from its length. On a machine of `mips`: a paced
// show's frame includes the clock's idle, so a faster machine runs more instructions
// in the same seconds.
struct ShowCost {
    ShowLength length;
    uint64_t before_first_frame = 0;  // instructions, from the start
    uint64_t per_frame = 0;           // instructions of the second frame
    uint64_t waiting = 0;             // the pauses' and the fade-out's, at the clock's rate
    uint64_t instructions() const { return before_first_frame + uint64_t{length.frames} * per_frame + waiting; }
};
bool measure_show(const std::vector<uint8_t>& com, const std::string& tail, ShowCost& cost,
                  double mips = brimshow::DEFAULT_MACHINE.mips);

// The instruction budget for a run of the whole show on a machine of `mips`: its
// measured cost and a quarter more, so that nothing the show does runs out of it, and
// no program can run much longer than the show it claims to be; with a tune that plays
// on at the closing screen, one play of it more. 0 when the program is not a show
// whose length can be measured: the caller keeps its default.
uint64_t show_budget(const std::vector<uint8_t>& com, const std::string& tail,
                     double mips = brimshow::DEFAULT_MACHINE.mips);

// A show with a tune that plays on at its closing screen waits there for a key: the
// instruction count on a machine of `mips` by which it surely stands there (its
// measured length and half a second), for a run that is to go on to the show's end
// to press one then. 0 for a show that does not wait.
uint64_t closing_key_at(const std::vector<uint8_t>& com, const std::string& tail,
                        double mips = brimshow::DEFAULT_MACHINE.mips);
// The key such a run presses: the space bar.
constexpr uint8_t CLOSING_KEY = 0x39;

}  // namespace probe
