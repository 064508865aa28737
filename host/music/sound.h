// The sound of a machine's AdLib and PC speaker, from the writes made to them with
// their times: the OPL2 through Nuked OPL3 (AdPlug's CNemuopl, which emulates the
// chip cycle by cycle, OPL2 compatibility included), the speaker as the square wave
// that the 8253's channel 2 makes while port 61h's gate and data bits are both set;
// the two mixed into one channel of 16-bit samples, written as a WAV or, with the
// frames, into a video (capture/recording.h).
//
// The speaker's channel 2 is programmed as a program does it: a mode byte to port 43h
// whose top bits select channel 2 (80h; with access bits 30h the counter then takes its
// low byte and then its high byte at port 42h, 10h or 20h one byte of the two), a
// count of 0 standing for 65536. We model mode 3, the square wave, whatever the mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/music/sound_track.h"
#include "host/music/tune.h"

namespace brimshow::music {

enum class SoundDevice : uint8_t { opl2, speaker };

// One write to a sound device at a time in seconds: to the OPL2 a register and its
// value; to the speaker a port (42h, 43h or 61h) and the byte written.
struct SoundWrite {
    double seconds = 0;
    SoundDevice device = SoundDevice::opl2;
    uint16_t reg = 0;
    uint8_t value = 0;
};

constexpr int SOUND_RATE = 48000;  // Opus's own rate; AAC and WAV take it too
constexpr uint16_t PORT_PIT_COUNTER_2 = 0x42, PORT_PIT_MODE = 0x43, PORT_SPEAKER = 0x61;
constexpr uint8_t PIT_CHANNEL_2_SQUARE = 0xB6;  // channel 2, low then high byte, mode 3
constexpr uint8_t SPEAKER_GATE = 0x01, SPEAKER_DATA = 0x02;

// Renders writes into samples as time goes on: each call goes on from where the last
// stopped, so a recording can take its sound frame by frame.
class SoundRenderer {
public:
    explicit SoundRenderer(int rate = SOUND_RATE);
    ~SoundRenderer();
    SoundRenderer(const SoundRenderer&) = delete;
    SoundRenderer& operator=(const SoundRenderer&) = delete;

    // Appends to `out` the samples up to `seconds`, applying each write of `writes`
    // from `next` on, in order, at its own sample; `next` moves past what was applied.
    void render_to(double seconds, const std::vector<SoundWrite>& writes, size_t& next, std::vector<int16_t>& out);
    int rate() const { return rate_; }

private:
    void apply(const SoundWrite& w);
    void generate(size_t count, std::vector<int16_t>& out);

    struct Chip;
    std::unique_ptr<Chip> chip_;
    int rate_;
    uint64_t position_ = 0;  // samples rendered
    // The speaker.
    uint8_t access_ = 0;  // what port 42h's next byte is: 1 low, 2 high
    uint8_t mode_access_ = 3;
    uint16_t latch_ = 0;
    uint32_t count_ = 65536;
    uint8_t port61_ = 0;
    double phase_ = 0;  // of the square wave, in cycles
};

// A sound track of writes with their times, for the recorder: the writes may grow
// between calls (a log the machine fills as it runs), and are read from where the
// last call stopped.
class WrittenSound : public SoundTrack {
public:
    explicit WrittenSound(const std::vector<SoundWrite>& writes, int rate = SOUND_RATE)
        : writes_(writes), renderer_(rate) {}
    void render_to(double seconds, std::vector<int16_t>& samples) override {
        renderer_.render_to(seconds, writes_, next_, samples);
    }
    int rate() const override { return renderer_.rate(); }

private:
    const std::vector<SoundWrite>& writes_;
    SoundRenderer renderer_;
    size_t next_ = 0;
};

// The writes a replayed tune makes, at its ticks' times from `start` seconds on:
// to the OPL2 (with_adlib) or, as the player does without one, to the speaker.
std::vector<SoundWrite> sound_of(const ReplayedTune& replayed, bool with_adlib, double start = 0);

// The whole sound of `writes` for `seconds`.
std::vector<int16_t> render_sound(const std::vector<SoundWrite>& writes, double seconds, int rate = SOUND_RATE);

// A WAV file (PCM, one channel, 16 bits) of `samples`.
std::vector<uint8_t> wav_file(const std::vector<int16_t>& samples, int rate = SOUND_RATE);

}  // namespace brimshow::music
