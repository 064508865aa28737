#include "host/capture/machine_sound.h"

#include <algorithm>

namespace brimshow {

namespace {

// The writes of the logs' entries from `opl` and `speaker` on, in time order.
void append_writes(const pc::Machine& machine, size_t opl, size_t speaker, std::vector<music::SoundWrite>& out) {
    const size_t first = out.size();
    const pc::Clock& clock = machine.clock();
    const std::vector<pc::OplWrite>& writes = machine.opl_writes();
    for (size_t i = opl; i < writes.size(); ++i) {
        out.push_back({clock.seconds(writes[i].at), music::SoundDevice::opl2, writes[i].reg, writes[i].value});
    }
    const std::vector<pc::SpeakerChange>& changes = machine.speaker_changes();
    for (size_t i = speaker; i < changes.size(); ++i) {
        const pc::SpeakerChange& c = changes[i];
        const double t = clock.seconds(c.at);
        const uint16_t count = static_cast<uint16_t>(c.divisor);  // 65536 is written as 0
        out.push_back({t, music::SoundDevice::speaker, music::PORT_PIT_MODE, music::PIT_CHANNEL_2_SQUARE});
        out.push_back({t, music::SoundDevice::speaker, music::PORT_PIT_COUNTER_2, static_cast<uint8_t>(count)});
        out.push_back({t, music::SoundDevice::speaker, music::PORT_PIT_COUNTER_2, static_cast<uint8_t>(count >> 8)});
        out.push_back({t, music::SoundDevice::speaker, music::PORT_SPEAKER,
                       static_cast<uint8_t>((c.gate ? music::SPEAKER_GATE : 0) | (c.data ? music::SPEAKER_DATA : 0))});
    }
    std::stable_sort(out.begin() + static_cast<long>(first), out.end(),
                     [](const music::SoundWrite& a, const music::SoundWrite& b) { return a.seconds < b.seconds; });
}

}  // namespace

std::vector<music::SoundWrite> machine_sound_writes(const pc::Machine& machine) {
    std::vector<music::SoundWrite> writes;
    append_writes(machine, 0, 0, writes);
    return writes;
}

void MachineSound::render_to(double seconds, std::vector<int16_t>& samples) {
    append_writes(machine_, opl_taken_, speaker_taken_, writes_);
    opl_taken_ = machine_.opl_writes().size();
    speaker_taken_ = machine_.speaker_changes().size();
    renderer_.render_to(seconds, writes_, next_, samples);
    // What is rendered is let go, a batch at a time.
    if (next_ > 4096) {
        writes_.erase(writes_.begin(), writes_.begin() + static_cast<long>(next_));
        next_ = 0;
    }
}

}  // namespace brimshow
