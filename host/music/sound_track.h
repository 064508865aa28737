// The sound under a recording, handed over as time goes on: what the recorder
// (capture/recording.h) asks of whatever renders the machine's sound, so that the
// recorder needs nothing of the renderer itself.
#pragma once

#include <cstdint>
#include <vector>

namespace brimshow::music {

class SoundTrack {
public:
    virtual ~SoundTrack() = default;
    // Appends the samples (one channel, 16 bits, at rate()) from where the last call
    // stopped up to `seconds` of the program's own time (instructions / MIPS).
    virtual void render_to(double seconds, std::vector<int16_t>& samples) = 0;
    virtual int rate() const = 0;
};

}  // namespace brimshow::music
