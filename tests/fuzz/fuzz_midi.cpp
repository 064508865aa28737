// Standard MIDI files through the reader, our OPL2 driver, the tune compiler and the
// tune's reference player: every file is read or refused with a message, and what is
// read plays, compiles and replays to the length it has.
#include <algorithm>

#include "fuzz_input.h"
#include "host/music/genmidi.h"
#include "host/music/midi_file.h"
#include "host/music/opl_driver.h"
#include "host/music/tune.h"

namespace {

// Freedoom's bank where the package is there, else one of silent instruments.
const brimshow::music::Bank& bank() {
    static brimshow::music::Bank bank;
    static bool read = brimshow::music::read_default_bank(bank).ok();
    (void)read;
    return bank;
}

}  // namespace

// Whether a library call did what was asked, with its words in `error` when not.
static bool ok(const brimshow::Diagnostics& d, std::string& error) {
    error = brimshow::diagnostics_text(d);
    return d.ok();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brimshow::music;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Score score;
    std::string error;
    if (!ok(read_midi(bytes, "f.mid", score), error)) {
        fuzz::require(!error.empty() && error.find('\0') == std::string::npos, "a refusal has a message");
        return 0;
    }
    fuzz::require(std::is_sorted(score.events.begin(), score.events.end(),
                                 [](const ScoreEvent& a, const ScoreEvent& b) { return a.time_us < b.time_us; }),
                  "events in time order");
    fuzz::require(std::is_sorted(score.bar_lines.begin(), score.bar_lines.end()), "bar lines in order");
    fuzz::require(score.bar_lines.empty() || score.bar_lines.back() < score.length_us, "bar lines within the music");
    OplStream stream;
    if (!ok(drive_opl(score, bank(), divisor_of(DEFAULT_TICK_HZ), "f.mid", stream), error)) return 0;
    for (uint32_t end : {stream.length, stream.length / 2}) {
        CompiledTune tune;
        if (!ok(compile_tune(stream, end, tune), error)) {
            fuzz::require(tune.bytes.size() > 60'000, "a tune is refused only when too large");
            continue;
        }
        ReplayedTune replayed;
        fuzz::require(ok(replay_tune(tune.bytes, 2, replayed), error), "a compiled tune replays");
        fuzz::require(replayed.ticks == 2 * end && tune.ticks == end, "a tune lasts as long as its music");
    }
    return 0;
}
