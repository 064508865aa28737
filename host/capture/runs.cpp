#include "host/capture/runs.h"

#include <algorithm>

#include "host/builder/builder.h"
#include "host/capture/recording.h"
#include "host/capture/screens.h"
#include "host/capture/show_probe.h"
#include "host/capture/text_png.h"
#include "host/common/com_file.h"
#include "host/common/temporaries.h"
#include "show/contract.h"

namespace brimshow {

namespace {

// A show's time limit: its instructions at a quarter of the speed that even a
// sanitizer build of ours keeps (about 20 million a second).
constexpr double SLOWEST_INSTRUCTIONS_A_SECOND = 5e6;

}  // namespace

bool ProgramOutcome::clean() const {
    return result.ending == emulator::Ending::program_end ||
           (result.ending == emulator::Ending::paused && frames_asked > 0 && frames >= frames_asked);
}

bool run_program(const std::vector<uint8_t>& com, const ProgramRun& run, ProgramOutcome& outcome, std::string& error) {
    emulator::Options options;
    options.tail = run.tail;
    options.mips = run.mips;
    // Counting costs the interpreter nothing, so a run of ours is always counted.
    options.count_instructions = true;
    if (run.budget) options.instruction_budget = run.budget;
    if (run.time_limit > 0) options.time_budget_seconds = run.time_limit;
    // A show gets what its own length needs, however long; anything else the defaults.
    if (!run.budget || run.time_limit <= 0) {
        if (const uint64_t needed = probe::show_budget(com, run.tail, run.mips)) {
            if (!run.budget) options.instruction_budget = needed;
            if (run.time_limit <= 0) {
                options.time_budget_seconds =
                    std::max(options.time_budget_seconds, static_cast<double>(needed) / SLOWEST_INSTRUCTIONS_A_SECOND);
            }
        }
    }
    outcome.machine = std::make_unique<pc::Machine>(run.settings);
    pc::Machine& machine = *outcome.machine;
    for (const pc::KeyEvent& k : run.keys) machine.schedule_key(k);
    probe::count_frames(machine, com);
    outcome.frames_asked = run.frames;
    // Ctrl-C ends the run, which then ends as stopped.
    StopSignalsDeferred deferred;
    emulator::Emulator emu(machine);
    if (!emu.load(com, options, error)) return false;
    const bool frame_shot_first = run.screenshot_frame && (!run.frames || run.screenshot_frame < run.frames);
    if (frame_shot_first) {
        emu.stop_after_counted_stores(static_cast<uint32_t>(run.screenshot_frame));
    } else if (run.frames) {
        emu.stop_after_counted_stores(static_cast<uint32_t>(run.frames));
    }
    outcome.result = emu.run(run.screenshot_at);
    const auto take = [&] {
        outcome.shot = true;
        outcome.screenshot = graphics_screenshot(machine);
    };
    if (outcome.result.ending == emulator::Ending::paused && run.screenshot_at &&
        emu.instructions() >= run.screenshot_at) {
        take();
        outcome.result = emu.run();
    } else if (outcome.result.ending == emulator::Ending::paused && frame_shot_first) {
        take();
        emu.stop_after_counted_stores(static_cast<uint32_t>(run.frames));
        outcome.result = emu.run();
    }
    if (run.screenshot_at_end && !run.screenshot_at && !run.screenshot_frame &&
        outcome.result.ending != emulator::Ending::stopped) {
        take();
    }
    outcome.frames = probe::frames(machine);
    return true;
}

bool show_pictures(const std::vector<uint8_t>& com, const std::string& tail, bool to_end,
                   const std::string& console_font, ShowPictures& pictures, std::string& error) {
    // Ctrl-C ends the run, and nothing is taken.
    StopSignalsDeferred deferred;
    pc::Machine machine;
    probe::count_frames(machine, com);
    emulator::Emulator emu(machine);
    emulator::Options options;
    options.count_instructions = false;  // nobody needs the counts
    options.tail = tail;
    if (const uint64_t needed = probe::show_budget(com, tail)) {
        options.instruction_budget = needed;  // however long the show, and no longer
        options.time_budget_seconds = 0;
    }
    if (!emu.load(com, options, error)) return false;
    if (is_core_show(com)) {
        // A core show is drawn from its own picture, font and text, as its scroller
        // draws them, where the text shows the most; a paced show's frames are the
        // clock's, so no frame count finds that place.
        pictures.scrolled = builder::core_screen(com, builder::busiest_core_position(com), pictures.scrolling);
        if (!pictures.scrolled) pictures.result.message = "its picture or text cannot be read back";
        if (to_end && pictures.scrolled) pictures.result = emu.run();
    } else {
        // The first frame of position p is frame p * frames_per_glyph + 1; the run stops
        // at the first store of the frame after it, when that one is whole. The frames a
        // glyph are the show's own reading of the tail (-tH too: one a glyph).
        probe::ShowLength length;
        const uint32_t per_glyph = probe::show_length(com, tail, length)
                                       ? length.frames_per_glyph
                                       : GLYPH_WIDTH / builder::speed_of_run(com, tail);
        emu.stop_after_counted_stores(builder::busiest_position(com) * per_glyph + 2);
        pictures.result = emu.run();
        pictures.scrolled = pictures.result.ending == emulator::Ending::paused;
        if (pictures.scrolled) pictures.scrolling = graphics_screenshot(machine);
        if (to_end && pictures.scrolled) {
            emu.stop_after_counted_stores(0);
            pictures.result = emu.run();
        }
    }
    pictures.frames = probe::frames(machine);
    pictures.polls = machine.polls();
    if (!to_end) {
        if (!pictures.scrolled) error = "the show did not reach its busiest frame: " + pictures.result.message;
        return pictures.scrolled;
    }
    if (pictures.result.ending != emulator::Ending::program_end) {
        error = "the show did not end: " + pictures.result.message;
        return false;
    }
    return render_text_screen(machine, console_font, pictures.closing, error);
}

Diagnostics make_show_with_preview(const builder::MakeRequest& request, const std::string& preview, MadeShow& made) {
    if (Diagnostics problems = builder::make_show(request, made.show); !problems.ok()) return problems;
    if (!preview.empty()) {
        // At one glyph a frame, the busiest position's first frame is soon reached.
        ShowPictures pictures;
        std::string error;
        if (!show_pictures(made.show.com, " -tH", false, "", pictures, error)) {
            Diagnostic problem;
            problem.code = DiagnosticCode::preview_not_reached;
            problem.words = error;
            return problem;
        }
        if (Diagnostics problems = encode_indexed_png(preview, pictures.scrolling, made.preview); !problems.ok()) {
            return problems;
        }
    }
    // A paced show lasts as long on every machine; one without a clock as its frames
    // cost on the default machine, and a core one says its frames and polls.
    probe::ShowCost slowest;
    if (made.show.pace_step == 0 && probe::measure_show(made.show.com, " -t1", slowest)) {
        made.slowest_seconds = static_cast<double>(slowest.instructions()) / (DEFAULT_MACHINE.mips * 1e6);
        made.frames = slowest.length.frames;
        made.polls = slowest.length.polls;
    }
    return {};
}

bool shown_length(const std::vector<uint8_t>& program, const std::string& tail, double mips, double horizon,
                  double& seconds, bool& ended, std::string& error) {
    constexpr uint64_t STEP = 50'000'000;  // a fraction of a second, so that Ctrl-C is heard
    constexpr uint8_t VIDEO_INTERRUPT = 0x10;
    constexpr uint16_t VBE_SET_MODE = 0x4F02;
    pc::Machine machine;
    emulator::Emulator emu(machine);
    emulator::Options options;
    options.tail = tail;
    options.mips = mips;              // the machine's clock: its timer, its retrace
    options.time_budget_seconds = 0;  // the instruction budget, the show's own, still holds
    if (const uint64_t needed = probe::show_budget(program, tail, mips)) options.instruction_budget = needed;
    if (!emu.load(program, options, error)) return false;
    const double per_second = mips * 1e6;
    bool switched = false;
    uint64_t switch_at = 0;
    size_t calls_seen = 0;  // each call is looked at once
    emulator::Result result;
    for (;;) {
        if (stop_requested()) {
            error = "stopped";
            return false;
        }
        for (; !switched && calls_seen < machine.calls().size(); ++calls_seen) {
            const pc::ServiceCall& call = machine.calls()[calls_seen];
            if (call.interrupt == VIDEO_INTERRUPT && call.ax == VBE_SET_MODE) {
                switched = true;
                switch_at = call.instructions;
            }
        }
        if (!switched && machine.in_show_mode()) {
            switched = true;  // after the calls the machine keeps: in the last step
            switch_at = emu.instructions();
        }
        if (!switched && emu.instructions() >= MOST_BEFORE_MODE_SWITCH) {
            error = "not a show: the program did not switch to a graphics mode in its first " +
                    std::to_string(MOST_BEFORE_MODE_SWITCH / 1'000'000) + " million instructions";
            return false;
        }
        const uint64_t done = emu.instructions();
        if (switched && horizon > 0 && static_cast<double>(done - switch_at) >= horizon * per_second) {
            seconds = static_cast<double>(done - switch_at) / per_second;
            ended = false;
            return true;
        }
        result = emu.run(done + STEP);
        if (result.ending != emulator::Ending::paused) break;
    }
    if (result.ending != emulator::Ending::program_end) {
        error = "the program stopped in the emulator: " + result.message;
        return false;
    }
    ended = true;
    seconds = switched ? static_cast<double>(emu.instructions() - switch_at) / per_second : 0;
    return true;
}

}  // namespace brimshow
