// The recorder: runs the show in our emulator and samples its screen at emulated
// instants. See recording.h for the time model.
#include <cmath>

#include "host/capture/recording.h"
#include "host/capture/screens.h"
#include "host/capture/show_probe.h"
#include "host/capture/text_png.h"
#include "host/emulator/emulator.h"
#include "show/contract.h"

namespace brimshow {

namespace {

constexpr uint8_t VIDEO_INTERRUPT = 0x10;
constexpr uint16_t VBE_SET_MODE = 0x4F02;
constexpr uint8_t ESC_PRESSED = 0x01;
// Before the mode switch we run in short steps, so that we notice it soon after it
// happens (MOST_BEFORE_MODE_SWITCH says how long we wait for it).
constexpr uint64_t STEP_BEFORE_SWITCH = 10'000;
constexpr int TEXT_SCREEN_HEIGHT = 400;

// Looks for the VBE mode set among the calls made since the last look, from `next`
// on, so that each call is looked at once however long the program takes to switch.
bool find_mode_switch(const pc::Machine& machine, size_t& next, uint64_t& at) {
    const std::vector<pc::ServiceCall>& calls = machine.calls();
    for (; next < calls.size(); ++next) {
        if (calls[next].interrupt == VIDEO_INTERRUPT && calls[next].ax == VBE_SET_MODE) {
            at = calls[next].instructions;
            return true;
        }
    }
    return false;
}

bool ended_well(const emulator::Result& result, std::string& error) {
    if (result.ending == emulator::Ending::paused || result.ending == emulator::Ending::program_end) return true;
    error = std::string("the program stopped in the emulator: ") + result.message;
    return false;
}

}  // namespace

bool text_screen_frame(const pc::Machine& machine, const std::string& console_font, IndexedImage& frame,
                       std::string& error) {
    IndexedImage text;
    if (!render_text_screen(machine, console_font, text, error)) return false;
    frame.width = SCREEN_WIDTH;
    frame.height = SCREEN_HEIGHT;
    frame.palette = text.palette;
    // Index 0 of the text palette is black, the colour of the bars.
    frame.pixels.assign(SCREEN_PIXELS, 0);
    const int top = (SCREEN_HEIGHT - TEXT_SCREEN_HEIGHT) / 2;
    for (int y = 0; y < text.height && y + top < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < text.width && x < SCREEN_WIDTH; ++x) {
            frame.pixels[static_cast<size_t>(y + top) * SCREEN_WIDTH + x] = text.at(x, y);
        }
    }
    return true;
}

bool record_show(const std::vector<uint8_t>& program, const RecordingSettings& settings, FrameWriter& writer,
                 const std::function<bool(const RecordingProgress&)>& progress, RecordingSummary& summary,
                 std::string& error) {
    summary = RecordingSummary();
    pc::Machine machine;
    emulator::Emulator emulator(machine);
    emulator::Options options;
    options.tail = settings.tail;
    options.mips = settings.mips;  // the machine's clock: its timer, its retrace
    // The instruction budget is what the show's own length needs (a program that is
    // not one of our shows keeps the default); it bounds the run, however long the
    // show, so no time budget is needed.
    options.time_budget_seconds = 0;
    if (const uint64_t needed = probe::show_budget(program, settings.tail, settings.mips)) {
        options.instruction_budget = needed;
    }
    if (!emulator.load(program, options, error)) return false;

    const double per_second = settings.mips * 1e6;
    const double total = settings.seconds > 0 ? settings.seconds + settings.closing_seconds : 0;
    RecordingProgress state;
    state.total = total;
    // The recording's first frame stands at `zero` seconds of the program's time; the
    // sound before it is rendered (the chip's state builds up) and let go.
    double zero = 0;
    uint64_t frames_written = 0;
    std::vector<int16_t> samples;
    auto start_sound = [&](double at) {
        zero = at;
        if (!settings.sound) return;
        settings.sound->render_to(zero, samples);
        samples.clear();
    };
    auto sound_to = [&](uint64_t frame) -> bool {
        if (!settings.sound) return true;
        settings.sound->render_to(zero + frame / settings.fps, samples);
        const bool added = writer.add_sound(samples, error);
        samples.clear();
        return added;
    };
    auto capture = [&](uint32_t count) -> bool {
        IndexedImage frame;
        if (machine.in_show_mode()) {
            frame = graphics_screenshot(machine);
        } else if (!text_screen_frame(machine, settings.console_font, frame, error)) {
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            // The sound up to this frame's time, which the machine has reached (its
            // writes after it are not made yet), then the frame.
            if (!sound_to(frames_written)) return false;
            if (!writer.add(frame, error)) return false;
            ++frames_written;
            state.recorded += 1 / settings.fps;
            if (progress && !progress(state)) {
                error = "the recording was stopped";
                return false;
            }
        }
        return true;
    };

    // Up to the mode switch; a program that never makes one (no VBE) just ends.
    emulator::Result result;
    uint64_t origin = 0;
    size_t calls_seen = 0;
    bool switched = false;
    for (;;) {
        result = emulator.run(emulator.instructions() + STEP_BEFORE_SWITCH);
        if (!ended_well(result, error)) return false;
        if (find_mode_switch(machine, calls_seen, origin)) {
            switched = true;
            summary.mode_switch_at = origin;
            break;
        }
        if (machine.in_show_mode()) {
            // The switch came after the calls that the machine keeps: it was in this step.
            origin = emulator.instructions();
            switched = true;
            summary.mode_switch_at = origin;
            break;
        }
        if (result.ending == emulator::Ending::program_end) break;
        if (emulator.instructions() >= MOST_BEFORE_MODE_SWITCH) {
            error = "not a show: the program did not switch to a graphics mode in its first " +
                    std::to_string(MOST_BEFORE_MODE_SWITCH / 1'000'000) + " million instructions";
            return false;
        }
    }

    if (switched) {
        start_sound(origin / per_second + settings.from);
        bool esc_sent = false;
        for (uint64_t k = 0;; ++k) {
            const double at = settings.from + static_cast<double>(k) / settings.fps;
            const uint64_t target = origin + static_cast<uint64_t>(std::llround(at * per_second));
            if (result.ending == emulator::Ending::paused && target > emulator.instructions()) {
                result = emulator.run(target);
                if (!ended_well(result, error)) return false;
            }
            if (result.ending == emulator::Ending::program_end) break;
            if (!esc_sent && settings.seconds > 0 && static_cast<double>(k) / settings.fps >= settings.seconds) {
                // Held from the next poll on, as a viewer who has seen enough would.
                machine.schedule_key({pc::KeyEvent::When::poll, machine.polls() + 1ull, ESC_PRESSED});
                esc_sent = true;
                summary.ended_by_esc = true;
            }
            if (!capture(1)) return false;
            ++summary.show_frames;
        }
    } else {
        start_sound(emulator.instructions() / per_second);
        if (!capture(1)) return false;
        ++summary.show_frames;
    }
    // At a low rate the closing screen may be asked for less than a frame: it gets one.
    summary.closing_frames = static_cast<uint32_t>(std::lround(settings.closing_seconds * settings.fps));
    if (summary.closing_frames == 0 && settings.closing_seconds > 0) summary.closing_frames = 1;
    if (!capture(summary.closing_frames)) return false;
    // The sound of the last frame.
    if (!sound_to(frames_written)) return false;
    return writer.finish(error);
}

}  // namespace brimshow
