// A recording with a sound track, read back by FFmpeg's own tools: the MP4 and the
// WebM carry an audio stream as long as the frames, and a note that starts a second
// into the show starts a second into the recording.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/capture/recording.h"
#include "host/capture/text_png.h"
#include "host/music/opl.h"
#include "host/music/sound.h"
#include "tests/binary/show_runner.h"
#include "tests/unit/folders.h"

namespace {

using namespace brimshow;

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// A note of an organ-like instrument from `at` seconds of the program's time for half a
// second, then silence.
std::vector<music::SoundWrite> one_note(double at) {
    std::vector<music::SoundWrite> writes;
    auto opl = [&](double t, int reg, int value) {
        writes.push_back({t, music::SoundDevice::opl2, static_cast<uint16_t>(reg), static_cast<uint8_t>(value)});
    };
    for (auto [reg, value] : std::initializer_list<std::pair<int, int>>{{0x20, 0x21},
                                                                        {0x23, 0x21},
                                                                        {0x40, 0x10},
                                                                        {0x43, 0x00},
                                                                        {0x60, 0xF0},
                                                                        {0x63, 0xF0},
                                                                        {0x80, 0x0F},
                                                                        {0x83, 0x0F},
                                                                        {0xC0, 0x00}}) {
        opl(0, reg, value);
    }
    const music::Pitch a = music::pitch_of(440);
    opl(at, 0xA0, a.fnumber_low);
    opl(at, 0xB0, a.key_block | music::KEY_ON);
    opl(at + 0.5, 0xB0, a.key_block);
    return writes;
}

TEST(RecordingSound, LiesUnderTheFramesInStepWithThem) {
    // Every fixture's run of the binary tests takes this test, several at once, and
    // another checkout's tests may run beside ours: each records into a folder of its own.
    const ScratchFolder folder("recording_sound_");
    for (const char* extension : {"mp4", "webm"}) {
        SCOPED_TRACE(extension);
        const std::string path = folder.path() + "/sound_test." + extension;
        std::string error;
        RecordingSettings settings;
        settings.fps = 10;
        settings.seconds = 2;
        settings.closing_seconds = 0.5;
        settings.console_font = DEFAULT_CONSOLE_FONT;
        const std::vector<music::SoundWrite> writes = one_note(1.0);
        music::WrittenSound sound(writes);
        settings.sound = &sound;
        auto writer = open_video_writer(path, recording_format_of(path), settings.fps, 640, 480, error, sound.rate());
        ASSERT_TRUE(writer) << error;
        RecordingSummary summary;
        ASSERT_TRUE(record_show(binary::com_image(), settings, *writer, nullptr, summary, error)) << error;
        const double frames = (summary.show_frames + summary.closing_frames) / settings.fps;

        const std::string streams =
            run("ffprobe -v error -show_entries stream=codec_type,codec_name,duration -of csv=p=0 '" + path + "'");
        double video = 0, audio = 0;
        std::string audio_codec;
        for (size_t at = 0; at < streams.size();) {
            const size_t end = streams.find('\n', at);
            const std::string line = streams.substr(at, end - at);
            at = end == std::string::npos ? streams.size() : end + 1;
            const size_t c1 = line.find(','), c2 = line.find(',', c1 + 1);
            if (c2 == std::string::npos) continue;
            const std::string codec = line.substr(0, c1), type = line.substr(c1 + 1, c2 - c1 - 1);
            const double seconds = std::atof(line.c_str() + c2 + 1);
            if (type == "video") video = seconds;
            if (type == "audio") audio = seconds, audio_codec = codec;
        }
        EXPECT_EQ(audio_codec, std::string(extension) == "mp4" ? "aac" : "opus") << streams;
        // WebM keeps no stream durations: the container's then, the same for both.
        if (video == 0 && audio == 0) {
            video = audio =
                std::atof(run("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'").c_str());
        }
        EXPECT_NEAR(video, frames, 0.11) << streams;
        EXPECT_NEAR(audio, frames, 0.05) << streams;

        // The note's start as FFmpeg decodes the sound: a second in, as in the show.
        const std::string pcm = run("ffmpeg -v error -i '" + path + "' -f s16le -ac 1 -ar 48000 -");
        const auto* samples = reinterpret_cast<const int16_t*>(pcm.data());
        const size_t count = pcm.size() / 2;
        size_t first = count;
        for (size_t i = 0; i < count; ++i) {
            if (std::abs(samples[i]) > 600) {
                first = i;
                break;
            }
        }
        EXPECT_NEAR(first / 48000.0, 1.0, 0.02);
    }
}

}  // namespace
