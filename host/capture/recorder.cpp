// The recorder: runs the show in our emulator and samples its screen at emulated
// instants. See recording.h for the time model.
#include <cmath>

#include "host/capture/recording.h"
#include "host/capture/screens.h"
#include "host/capture/text_png.h"
#include "show/contract.h"
#include "host/emulator/emulator.h"

namespace brimshow {

namespace {

constexpr uint8_t VIDEO_INTERRUPT = 0x10;
constexpr uint16_t VBE_SET_MODE = 0x4F02;
constexpr uint8_t ESC_PRESSED = 0x01;
// Before the mode switch we run in short steps, so that we notice it soon after it
// happens; everything the program does before it costs a few thousand instructions.
constexpr uint64_t STEP_BEFORE_SWITCH = 10'000;
constexpr int TEXT_SCREEN_HEIGHT = 400;

bool find_mode_switch(const pc::Machine& machine, uint64_t& at) {
    for (const pc::ServiceCall& call : machine.calls()) {
        if (call.interrupt == VIDEO_INTERRUPT && call.ax == VBE_SET_MODE) {
            at = call.instructions;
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
    options.time_budget_seconds = 0;  // a long show is fine; the instruction budget still holds
    if (!emulator.load(program, options, error)) return false;

    const double per_second = settings.mips * 1e6;
    const double total = settings.seconds > 0 ? settings.seconds + settings.closing_seconds : 0;
    RecordingProgress state;
    state.total = total;
    auto capture = [&](uint32_t count) -> bool {
        IndexedImage frame;
        if (machine.in_show_mode()) {
            frame = graphics_screenshot(machine);
        } else if (!text_screen_frame(machine, settings.console_font, frame, error)) {
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            if (!writer.add(frame, error)) return false;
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
    bool switched = false;
    for (;;) {
        result = emulator.run(emulator.instructions() + STEP_BEFORE_SWITCH);
        if (!ended_well(result, error)) return false;
        if (find_mode_switch(machine, origin)) {
            switched = true;
            summary.mode_switch_at = origin;
            break;
        }
        if (result.ending == emulator::Ending::program_end) break;
    }

    if (switched) {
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
        if (!capture(1)) return false;
        ++summary.show_frames;
    }
    summary.closing_frames = static_cast<uint32_t>(std::lround(settings.closing_seconds * settings.fps));
    if (!capture(summary.closing_frames)) return false;
    return writer.finish(error);
}

}  // namespace brimshow
