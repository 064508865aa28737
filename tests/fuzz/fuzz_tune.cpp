// The tune compiler on any stream of register writes, and the reference player on any
// bytes. The input's first part is the stream, three bytes a write (ticks to wait,
// register, value); its compiled tune must leave the chip as the stream does at the
// end of every tick. The second part is played as a tune: it plays or is refused.
#include <array>

#include "fuzz_input.h"
#include "host/music/tune.h"

// Whether a library call did what was asked, with its words in `error` when not.
static bool ok(const brimshow::Diagnostics& d, std::string& error) {
    error = brimshow::diagnostics_text(d);
    return d.ok();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brimshow::music;
    const std::vector<std::string> parts = fuzz::split(data, size, 2);
    OplStream stream;
    stream.divisor = divisor_of(140);
    uint32_t tick = 0;
    const std::string& s = parts[0];
    for (size_t i = 0; i + 2 < s.size(); i += 3) {
        tick += static_cast<uint8_t>(s[i]) >> 4;
        stream.writes.push_back({tick, static_cast<uint8_t>(s[i + 1]), static_cast<uint8_t>(s[i + 2])});
    }
    stream.length = tick + 1;
    CompiledTune tune;
    std::string error;
    fuzz::require(ok(compile_tune(stream, stream.length, tune), error), "a small stream compiles");
    ReplayedTune replayed;
    fuzz::require(ok(replay_tune(tune.bytes, 1, replayed), error), "a compiled tune replays");
    std::array<uint8_t, 256> source{}, player{};
    for (auto [reg, value] : reset_writes()) source[reg] = value;
    auto timer = [](uint8_t reg) { return reg >= 2 && reg <= 4; };
    size_t a = 0, b = 0;
    for (uint32_t t = 0; t < stream.length; ++t) {
        for (; a < stream.writes.size() && stream.writes[a].tick == t; ++a) {
            if (!timer(stream.writes[a].reg)) source[stream.writes[a].reg] = stream.writes[a].value;
        }
        for (; b < replayed.writes.size() && replayed.writes[b].tick == t; ++b)
            player[replayed.writes[b].reg] = replayed.writes[b].value;
        fuzz::require(source == player, "the chip as the stream leaves it, at every tick");
    }
    if (parts.size() > 1) {
        const std::vector<uint8_t> bytes(parts[1].begin(), parts[1].end());
        ReplayedTune any;
        if (!ok(replay_tune(bytes, 2, any), error)) {
            fuzz::require(!error.empty(), "a refusal has a message");
        }
    }
    return 0;
}
