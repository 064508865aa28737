#include "host/music/adplug_reader.h"

#include <adplug/adplug.h>
#include <adplug/opl.h>
#include <binstr.h>

#include <cmath>
#include <memory>

#include "host/music/opl_driver.h"

namespace brimshow::music {

namespace {

struct TimedWrite {
    uint64_t update;  // the player's tick it came in
    uint8_t reg, value;
};

// The chip AdPlug's player writes to: one OPL2, keeping its writes.
class RecordingOpl : public Copl {
public:
    RecordingOpl() { currType = TYPE_OPL2; }
    void write(int reg, int value) override {
        if (currChip != 0 || reg < 0 || reg > 0xFF) {
            ++left_out;
            return;
        }
        writes.push_back({update, static_cast<uint8_t>(reg), static_cast<uint8_t>(value)});
    }
    void init() override {}

    uint64_t update = 0;
    std::vector<TimedWrite> writes;
    size_t left_out = 0;
};

// The file's bytes, as the one file there is.
class BytesProvider : public CFileProvider {
public:
    BytesProvider(const std::string& bytes, const std::string& name) : bytes_(bytes), name_(name) {}
    binistream* open(std::string filename) const override {
        if (filename != name_) return nullptr;
        // binisstream only reads from the bytes it is given.
        auto* f = new binisstream(const_cast<char*>(bytes_.data()), bytes_.size());
        // As AdPlug opens every file: little-endian, with IEEE floats.
        f->setFlag(binio::BigEndian, false);
        f->setFlag(binio::FloatIEEE);
        return f;
    }
    void close(binistream* f) const override { delete f; }

private:
    const std::string& bytes_;
    const std::string& name_;
};

Diagnostics read_from(const std::string& file, const CFileProvider& provider, const std::string& name,
                      OplStream& stream, std::vector<Diagnostic>& notes) {
    stream = OplStream();
    RecordingOpl opl;
    std::unique_ptr<CPlayer> player(CAdPlug::factory(file, &opl, CAdPlug::players, provider));
    if (!player) {
        return Diagnostic{.code = DiagnosticCode::not_music,
                          .file = name,
                          .words = "not music we read: neither standard MIDI nor a format AdPlug plays"};
    }
    // Each update is one tick of the player's, at its rate then; we keep the time of
    // each and whether the rate ever changed.
    std::vector<double> starts;  // seconds at the start of each update
    std::vector<uint64_t> new_orders;
    double t = 0;
    const float first_rate = player->getrefresh();
    bool steady = true;
    unsigned order = player->getorder();
    bool ended = false;
    while (t < MOST_ADPLUG_SECONDS) {
        opl.update = starts.size();
        starts.push_back(t);
        const bool more = player->update();
        // The time to the next tick is the rate the player asks for after this one:
        // players of timed dumps (IMF, DRO) set it to the delay that follows.
        const float rate = player->getrefresh();
        if (!(rate > 0 && rate < 1e6f)) {
            return Diagnostic{.code = DiagnosticCode::adplug_tick_invalid,
                              .file = name,
                              .words = "AdPlug's player asks for a tick of " + std::to_string(rate) + " Hz"};
        }
        if (rate != first_rate) steady = false;
        t += 1.0 / rate;
        if (player->getorder() != order) {
            order = player->getorder();
            new_orders.push_back(opl.update);
        }
        if (!more) {
            ended = true;
            break;
        }
    }
    if (!ended) {
        notes.push_back(Diagnostic{.code = DiagnosticCode::music_endless,
                                   .severity = Severity::note,
                                   .file = name,
                                   .words = "AdPlug's player went on for " +
                                            std::to_string(static_cast<int>(MOST_ADPLUG_SECONDS / 60)) +
                                            " minutes without an end: the tune is taken as that long"});
    }
    if (opl.left_out) {
        notes.push_back(Diagnostic{
            .code = DiagnosticCode::opl3_writes_left_out,
            .severity = Severity::note,
            .file = name,
            .words = std::to_string(opl.left_out) + " writes to OPL3 registers or a second chip were left out"});
    }
    // A player slower than the 8253's slowest tick (18.2 Hz) gets a tick of a whole
    // multiple of its own.
    const uint32_t multiple = static_cast<uint32_t>(std::ceil(PIT_HZ / 65535.0 / first_rate));
    const bool own_tick = steady && first_rate * multiple <= MOST_OWN_TICK_HZ;
    stream.divisor = divisor_of(own_tick ? first_rate * multiple : DEFAULT_TICK_HZ);
    const double tick_seconds = stream.tick_seconds();
    auto tick_of_update = [&](uint64_t u) {
        if (own_tick) return static_cast<uint32_t>(u * multiple);
        return static_cast<uint32_t>(std::llround(starts[u] / tick_seconds));
    };
    for (const TimedWrite& w : opl.writes) stream.writes.push_back({tick_of_update(w.update), w.reg, w.value});
    stream.length = own_tick ? static_cast<uint32_t>(starts.size() * multiple)
                             : static_cast<uint32_t>(std::llround(t / tick_seconds));
    if (!stream.writes.empty()) stream.length = std::max(stream.length, stream.writes.back().tick + 1);
    for (uint64_t u : new_orders) {
        const uint32_t c = tick_of_update(u);
        if (c > 0 && c < stream.length && (stream.cut_points.empty() || c > stream.cut_points.back())) {
            stream.cut_points.push_back(c);
        }
    }
    if (stream.cut_points.empty()) {
        stream.cut_points_are_bars = false;
        const double per_second = 1 / tick_seconds;
        for (int s = 1; s * per_second < stream.length; ++s) {
            stream.cut_points.push_back(static_cast<uint32_t>(std::lround(s * per_second)));
        }
    }
    stream.kind = player->gettype();
    stream.voices_used = voices_sounding(stream.writes);
    return {};
}

}  // namespace

Diagnostics read_adplug(const std::string& path, const std::string& name, OplStream& stream,
                        std::vector<Diagnostic>& notes) {
    return read_from(path, CProvider_Filesystem(), name, stream, notes);
}

Diagnostics read_adplug_bytes(const std::string& bytes, const std::string& name, OplStream& stream,
                              std::vector<Diagnostic>& notes) {
    return read_from(name, BytesProvider(bytes, name), name, stream, notes);
}

}  // namespace brimshow::music
