// What a run of the show is made of, read off the generic PC model with the constants
// that the show and its tools share: where a frame begins and which service calls
// stand where. `brimshow run`, `brimshow bench` and the binary tests all take these
// from here, so that pc/ and emulator/ stay free of anything the show alone does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "show/contract.h"
#include "host/pc/machine.h"

namespace probe {

// The picture fills 307,200 bytes of video memory, so it steps the window four times
// past the first 64 KB; the scroller then moves it once more, onto the band.
constexpr uint32_t PICTURE_BANK_STEPS = (SCREEN_PIXELS - 1) / pc::WINDOW_SIZE;
constexpr uint32_t WINDOW_MOVES_BEFORE_BAND = PICTURE_BANK_STEPS + 1;

// A frame of the band begins with the store into its first pixel, once the window has
// made all those moves: the picture's own stores never reach that pixel after them.
constexpr uint32_t FRAME_MARKER = BAND_LINEAR_OFFSET;

// The services in order: 4F00h, 4F01h, 4F02h, the DAC load, then the window moves;
// the first frame follows them.
constexpr size_t DAC_LOAD_CALL = 3;
constexpr size_t BAND_MOVE_CALL = DAC_LOAD_CALL + WINDOW_MOVES_BEFORE_BAND;
constexpr uint32_t SERVICES_BEFORE_SCROLL = BAND_MOVE_CALL + 1;

// Sets the machine's store counter on the frame marker; frames() reads it.
void count_frames(pc::Machine& machine);
uint32_t frames(const pc::Machine& machine);

}  // namespace probe
