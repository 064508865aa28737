#include "host/music/sound.h"

#include <adplug/nemuopl.h>

#include <algorithm>
#include <cmath>

namespace brimshow::music {

namespace {

constexpr int SPEAKER_AMPLITUDE = 6000;
constexpr int SPEAKER_OVERSAMPLING = 8;  // steps a sample, so the square's edges are not all on samples

}  // namespace

struct SoundRenderer::Chip {
    explicit Chip(int rate) : opl(rate) {}
    CNemuopl opl;
    std::vector<int16_t> stereo;
};

SoundRenderer::SoundRenderer(int rate) : chip_(std::make_unique<Chip>(rate)), rate_(rate) {}

SoundRenderer::~SoundRenderer() = default;

void SoundRenderer::apply(const SoundWrite& w) {
    if (w.device == SoundDevice::opl2) {
        if (w.reg <= 0xFF) chip_->opl.write(w.reg, w.value);
        return;
    }
    switch (w.reg) {
        case PORT_PIT_MODE:
            if ((w.value & 0xC0) == 0x80 && (w.value & 0x30)) {
                mode_access_ = w.value >> 4 & 3;
                access_ = mode_access_ == 2 ? 2 : 1;
            }
            break;
        case PORT_PIT_COUNTER_2:
            if (access_ == 1) {
                latch_ = (latch_ & 0xFF00) | w.value;
                if (mode_access_ == 3) {
                    access_ = 2;
                    break;
                }
            } else {
                latch_ = static_cast<uint16_t>((latch_ & 0x00FF) | w.value << 8);
                if (mode_access_ == 2) latch_ &= 0xFF00;
                if (mode_access_ == 3) access_ = 1;
            }
            count_ = latch_ ? latch_ : 65536;
            break;
        case PORT_SPEAKER: port61_ = w.value; break;
        default: break;
    }
}

void SoundRenderer::generate(size_t count, std::vector<int16_t>& out) {
    if (count == 0) return;
    chip_->stereo.resize(2 * count);
    chip_->opl.update(chip_->stereo.data(), static_cast<int>(count));
    const bool speaking = (port61_ & (SPEAKER_GATE | SPEAKER_DATA)) == (SPEAKER_GATE | SPEAKER_DATA);
    const double step = PIT_HZ / static_cast<double>(count_) / rate_ / SPEAKER_OVERSAMPLING;
    for (size_t i = 0; i < count; ++i) {
        int speaker = 0;
        if (speaking) {
            int high = 0;
            for (int k = 0; k < SPEAKER_OVERSAMPLING; ++k) {
                phase_ += step;
                high += phase_ - std::floor(phase_) < 0.5 ? 1 : -1;
            }
            phase_ -= std::floor(phase_);
            speaker = SPEAKER_AMPLITUDE * high / SPEAKER_OVERSAMPLING;
        }
        const int mixed = chip_->stereo[2 * i] + speaker;
        out.push_back(static_cast<int16_t>(std::clamp(mixed, -32768, 32767)));
    }
}

void SoundRenderer::render_to(double seconds, const std::vector<SoundWrite>& writes, size_t& next,
                              std::vector<int16_t>& out) {
    const uint64_t end = static_cast<uint64_t>(std::max<long long>(0, std::llround(seconds * rate_)));
    while (position_ < end) {
        uint64_t until = end;
        if (next < writes.size()) {
            const uint64_t at =
                static_cast<uint64_t>(std::max<long long>(0, std::llround(writes[next].seconds * rate_)));
            if (at <= position_) {
                apply(writes[next++]);
                continue;
            }
            until = std::min(until, at);
        }
        generate(until - position_, out);
        position_ = until;
    }
    // Writes at the very end take effect for what follows.
    while (next < writes.size() && std::llround(writes[next].seconds * rate_) <= static_cast<long long>(end)) {
        apply(writes[next++]);
    }
}

std::vector<SoundWrite> sound_of(const ReplayedTune& replayed, bool with_adlib, double start) {
    std::vector<SoundWrite> writes;
    const double tick = static_cast<double>(replayed.divisor) / PIT_HZ;
    if (with_adlib) {
        for (const OplWrite& w : replayed.writes)
            writes.push_back({start + w.tick * tick, SoundDevice::opl2, w.reg, w.value});
        return writes;
    }
    for (const SpeakerChange& c : replayed.speaker) {
        const double at = start + c.tick * tick;
        if (c.divisor == 0) {
            writes.push_back({at, SoundDevice::speaker, PORT_SPEAKER, 0});
            continue;
        }
        writes.push_back({at, SoundDevice::speaker, PORT_PIT_MODE, PIT_CHANNEL_2_SQUARE});
        writes.push_back({at, SoundDevice::speaker, PORT_PIT_COUNTER_2, static_cast<uint8_t>(c.divisor & 0xFF)});
        writes.push_back({at, SoundDevice::speaker, PORT_PIT_COUNTER_2, static_cast<uint8_t>(c.divisor >> 8)});
        writes.push_back({at, SoundDevice::speaker, PORT_SPEAKER, SPEAKER_GATE | SPEAKER_DATA});
    }
    return writes;
}

std::vector<int16_t> render_sound(const std::vector<SoundWrite>& writes, double seconds, int rate) {
    SoundRenderer renderer(rate);
    std::vector<int16_t> samples;
    samples.reserve(static_cast<size_t>(seconds * rate) + 1);
    size_t next = 0;
    renderer.render_to(seconds, writes, next, samples);
    return samples;
}

std::vector<uint8_t> wav_file(const std::vector<int16_t>& samples, int rate) {
    std::vector<uint8_t> out;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> 8 * i));
    };
    auto u16 = [&](uint16_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    u32(36 + data);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16);
    u16(1);  // PCM
    u16(1);  // one channel
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate) * 2);
    u16(2);
    u16(16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    u32(data);
    for (int16_t s : samples) u16(static_cast<uint16_t>(s));
    return out;
}

}  // namespace brimshow::music
