// Recordings of a show: the screen as a machine of a given speed would show it,
// sampled at a fixed rate and written as an animated GIF or as an MP4 or WebM video.
//
// Time is emulated: a machine that runs N million instructions a second shows, at
// t seconds, what the program has drawn after t * N million instructions. That is
// the speed of the processor alone; the wait states of a real video bus, which make
// a real machine slower at storing into video memory, are not modelled. The machine's
// clock runs at that speed too, so a show paced by the timer or the retrace keeps
// its pace in the recording.
//
// The recording starts at the mode switch (the VBE 02h call), or `from` seconds
// after it, and samples video memory `fps` times a second until the program ends,
// or until `seconds` have been recorded, when it holds Esc down as a viewer would
// and goes on until the program has ended. The closing screen the program leaves
// behind is held for `closing_seconds` at the end. A show whose tune plays on at its
// closing screen is recorded there as it plays, and after `closing_seconds` gets a
// key, as a viewer would press one, which ends it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/common/machines.h"
#include "host/formats/png_io.h"
#include "host/music/sound_track.h"
#include "host/pc/machine.h"

namespace brimshow {

// ---- Writers ---------------------------------------------------------------------

enum class RecordingFormat { gif, mp4, webm, unknown };

// By the file name's extension, in any case.
RecordingFormat recording_format_of(const std::string& path);

// Takes frames of one size, one after the other, each shown for 1/fps seconds.
// The file is written beside its target under a temporary name and renamed into
// place by finish(); a writer destroyed without finish() removes what it wrote, so
// a failed or stopped recording leaves nothing behind.
class FrameWriter {
public:
    virtual ~FrameWriter() = default;
    virtual bool add(const IndexedImage& frame, std::string& error) = 0;
    // The sound that goes with the frames added so far, after them: one channel of
    // 16-bit samples. A writer without sound (a GIF) lets it go.
    virtual bool add_sound(const std::vector<int16_t>& samples, std::string& error) {
        (void)samples;
        (void)error;
        return true;
    }
    virtual bool finish(std::string& error) = 0;
};

// An animated GIF (giflib) that keeps the frames' own palettes exactly, as a
// global colour table taken from the first frame and a local one on any frame whose
// palette differs. Each frame stores only the rectangle that changed, and frames
// that change nothing lengthen the one before. Delays are in hundredths of a second,
// so fps must be 50 or less.
std::unique_ptr<FrameWriter> open_gif_writer(const std::string& path, double fps, std::string& error);

// An MP4 (H.264) or WebM (VP8) video through FFmpeg's libavcodec and libavformat,
// at a constant rate of fps, in YUV 4:2:0, for frames of width x height; with
// `sound_rate` above 0, with a sound track of one channel at that rate: AAC in the
// MP4, Opus in the WebM (which takes 48 kHz alone).
std::unique_ptr<FrameWriter> open_video_writer(const std::string& path, RecordingFormat format, double fps, int width,
                                               int height, std::string& error, int sound_rate = 0);

// ---- The recorder ----------------------------------------------------------------

// A show switches to graphics within a few thousand instructions: a program that has
// not after 50 million (under a second of a 486DX2-66) is no show, and recording it is
// given up.
constexpr uint64_t MOST_BEFORE_MODE_SWITCH = 50'000'000;

struct RecordingSettings {
    double mips = DEFAULT_MACHINE.mips;  // million instructions a second
    double fps = 30;                     // samples a second
    double from = 0;                     // seconds after the mode switch
    double seconds = 0;                  // how much of the show to record; 0: all of it
    double closing_seconds = 3;          // how long the closing screen is held at the end
    std::string tail;                    // the program's command tail, as DOS passes it
    std::string console_font;            // for the text screen (capture/text_png.h)
    // The machine's sound, in its own time from the program's start, laid under the
    // frames in step with them; none: a silent recording.
    music::SoundTrack* sound = nullptr;
    // Or the sound of the recorder's own machine, from what the program writes to its
    // sound devices: a track made of the machine by this (capture/machine_sound.h).
    std::function<std::unique_ptr<music::SoundTrack>(const pc::Machine&)> machine_sound;
};

struct RecordingProgress {
    double recorded = 0;  // seconds of the recording so far
    double total = 0;     // seconds it will last, or 0 while that is not known
};

struct RecordingSummary {
    uint32_t show_frames = 0;     // frames up to the program's end, or to its closing screen
    uint32_t closing_frames = 0;  // frames of the closing screen held at the end
    bool ended_by_esc = false;    // `seconds` ran out and Esc ended the show
    uint64_t mode_switch_at = 0;  // the instruction count of the VBE 02h call, if any
};

// Runs the program in our emulator and hands its frames to `writer`, then
// finishes the writer. `progress` is told after every frame and stops the recording
// by returning false; then, as on any failure, the writer is not finished and
// `error` says why.
bool record_show(const std::vector<uint8_t>& program, const RecordingSettings& settings, FrameWriter& writer,
                 const std::function<bool(const RecordingProgress&)>& progress, RecordingSummary& summary,
                 std::string& error);

// The 640 x 480 frame of the text screen: the 640 x 400 picture of
// capture/text_png.h with black bars of 40 rows above and below, as a VGA monitor
// shows the 400 lines of text mode in a 4:3 picture.
bool text_screen_frame(const pc::Machine& machine, const std::string& console_font, IndexedImage& frame,
                       std::string& error);

}  // namespace brimshow
