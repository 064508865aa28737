// The sound a run of our PC model makes: what the program wrote to the AdLib's OPL2
// and to the PC speaker (the machine's logs, pc/machine.h), as the writes with their
// times that the sound renderer takes (music/sound.h), for a recording's sound track
// and for play's WAV.
//
// The speaker's log holds its states (counter 2's divisor and mode, port 61h's gate
// and data bits); each becomes the writes that make it: counter 2 programmed in mode 3,
// its low then high byte, then port 61h.
#pragma once

#include <cstddef>
#include <vector>

#include "host/music/sound.h"
#include "host/music/sound_track.h"
#include "host/pc/machine.h"

namespace brimshow {

// Every write the machine has logged so far, in the order of their times.
std::vector<music::SoundWrite> machine_sound_writes(const pc::Machine& machine);

// The machine's sound as it runs: each call takes the writes logged since the last.
class MachineSound : public music::SoundTrack {
public:
    explicit MachineSound(const pc::Machine& machine) : machine_(machine) {}
    void render_to(double seconds, std::vector<int16_t>& samples) override;
    int rate() const override { return renderer_.rate(); }

private:
    const pc::Machine& machine_;
    music::SoundRenderer renderer_;
    std::vector<music::SoundWrite> writes_;  // taken from the logs and not yet rendered
    size_t opl_taken_ = 0, speaker_taken_ = 0, next_ = 0;
};

}  // namespace brimshow
