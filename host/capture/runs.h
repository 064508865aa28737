// The runs of a program that the commands make in our emulator, as library calls, so
// that a command only reads its options and reports: `run`'s run of any program on a
// machine of the settings given; the pictures of a show that headless play takes; the
// show of make with its preview and its length; and how long a show lasts, which
// record needs first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/builder/make.h"
#include "host/common/machines.h"
#include "host/emulator/emulator.h"
#include "host/formats/png_io.h"
#include "host/music/sound.h"
#include "host/pc/machine.h"

namespace brimshow {

// ---- brimshow run ------------------------------------------------------------------

struct ProgramRun {
    pc::Settings settings;               // the machine: its BIOS, its video memory
    std::vector<pc::KeyEvent> keys;      // what the keyboard sends, and when
    std::string tail;                    // the command tail, as DOS passes it
    double mips = DEFAULT_MACHINE.mips;  // the machine's speed, for its clock: the timer, the retrace
    uint64_t budget = 0;                 // instructions; 0: a show's own length, else the emulator's default
    double time_limit = 0;               // seconds; 0: as long as a show's length needs, else the default
    uint64_t frames = 0;                 // stop after this many frames of the band; 0: at the end
    uint64_t screenshot_at = 0;          // the graphics screen once this many instructions have run ...
    uint64_t screenshot_frame = 0;       // ... or when this frame begins; 0: neither
    bool screenshot_at_end = false;      // the graphics screen when the run ends, where neither is asked
};

struct ProgramOutcome {
    emulator::Result result;
    std::unique_ptr<pc::Machine> machine;  // as the run left it: console, text screen, calls, polls
    uint32_t frames = 0;                   // of the band
    uint64_t frames_asked = 0;             // ProgramRun::frames
    bool shot = false;                     // the screenshot was taken
    IndexedImage screenshot;
    // The program ended, or ran the frames asked for: what `run` calls a clean run.
    bool clean() const;
};

// Runs `com` as `run` does: counted, on a machine of `run.settings` with its keys, a
// show within what its own length needs (however long) and anything else within the
// emulator's defaults, each unless given; it stops after the frames asked for and
// takes the screenshot where asked. A stop signal ends it, as its ending says. False
// with the reason when the program cannot even be loaded.
bool run_program(const std::vector<uint8_t>& com, const ProgramRun& run, ProgramOutcome& outcome, std::string& error);

// ---- A show's pictures ---------------------------------------------------------------

struct ShowPictures {
    bool scrolled = false;   // the run reached the first whole frame of the busiest position
    IndexedImage scrolling;  // the screen then: the band full of text
    IndexedImage closing;    // the text screen the show left, when run to its end
    emulator::Result result;
    uint32_t frames = 0;
    uint64_t polls = 0;
    // Run to its end: what it wrote to the AdLib and the speaker, and how long it ran.
    std::vector<music::SoundWrite> sound;
    double seconds = 0;
};

// Runs the show with `tail` in our emulator, uncounted and within its own length, to
// the first whole frame of the position where its band holds the most ink, and takes
// the screen; with `to_end`, on to its end, and takes the text screen it leaves (in
// `console_font`). A tune that plays on at the closing screen gets a key there at
// once, or with `whole_tune` once it has played through. False with the reason when
// the show cannot be loaded or (with `to_end`) does not end.
bool show_pictures(const std::vector<uint8_t>& com, const std::string& tail, bool to_end,
                   const std::string& console_font, ShowPictures& pictures, std::string& error,
                   bool whole_tune = false);

// ---- brimshow make -----------------------------------------------------------------

struct MadeShow {
    builder::MakeResult show;
    std::vector<uint8_t> preview;    // a PNG file's bytes, when asked for
    double slowest_seconds = 0;      // the show at -t1 on the default machine; 0: not measured, or paced
    uint32_t frames = 0, polls = 0;  // of the whole show at -t1, when measured
};

// builder::make_show, then the preview when `preview` names one (a PNG of the show as
// DOS shows it, the band full of text, named so in messages), and how long the show
// lasts at -t1 on the default machine: its frames from its text, the cost of a frame
// measured on the show itself.
Diagnostics make_show_with_preview(const builder::MakeRequest& request, const std::string& preview, MadeShow& made);

// ---- How long a show lasts on a machine ------------------------------------------

// From the mode switch to the program's end, in seconds on a machine of `mips`, found
// by a run in our emulator, which costs a fraction of a recording. The run stops
// `horizon` seconds after the mode switch (0: never) with `ended` false, since nothing
// later is needed. False with the reason when the program stops badly, makes no mode
// switch within MOST_BEFORE_MODE_SWITCH instructions, or a stop signal comes.
bool shown_length(const std::vector<uint8_t>& program, const std::string& tail, double mips, double horizon,
                  double& seconds, bool& ended, std::string& error);

}  // namespace brimshow
