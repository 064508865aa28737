#include "host/music/midi_file.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace brimshow::music {

namespace {

constexpr int64_t DEFAULT_TEMPO_US = 500'000;  // a quarter note at 120 beats a minute
constexpr int DEFAULT_NUMERATOR = 4, DEFAULT_DENOMINATOR_POWER = 2;
constexpr uint8_t META = 0xFF, SYSEX = 0xF0, SYSEX_CONTINUED = 0xF7;
constexpr uint8_t META_END = 0x2F, META_TEMPO = 0x51, META_TIME_SIGNATURE = 0x58;
// What one file may hold: far more notes than any song has, few enough that a file
// of a few MB cannot make us build a table of gigabytes.
constexpr size_t MOST_EVENTS = 4'000'000;
constexpr size_t MOST_BARS = 1'000'000;

uint32_t be(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
    return v;
}

// An event of a track, in the track's ticks, before the tempo map turns ticks into
// time. Meta events we keep (tempo, time signature) carry their values in `value`.
struct TrackEvent {
    uint64_t tick;
    uint32_t order;  // track, then place in it: what sorting keeps at one tick
    uint8_t kind;    // a channel status byte, or META_TEMPO or META_TIME_SIGNATURE
    uint8_t data1, data2;
    uint32_t value;
};

class Reader {
public:
    Reader(const std::string& bytes, const std::string& name) : b_(bytes), name_(name) {}

    bool fail(size_t at, const std::string& words, Diagnostic& problem,
              DiagnosticCode code = DiagnosticCode::midi_event_malformed) const {
        problem = Diagnostic{.code = code,
                             .file = name_,
                             .offset = static_cast<int64_t>(at),
                             .words = "byte " + std::to_string(at) + ": " + words};
        return false;
    }

    // A variable-length number from `at`, which must stay below `end`.
    bool number(size_t& at, size_t end, uint32_t& value, Diagnostic& problem) const {
        const size_t first = at;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            if (at >= end) return fail(first, "a variable-length number runs past the end of its track", problem);
            const uint8_t c = static_cast<uint8_t>(b_[at++]);
            value = value << 7 | (c & 0x7F);
            if (!(c & 0x80)) return true;
        }
        return fail(first, "a variable-length number of more than four bytes", problem);
    }

    bool track(size_t at, size_t end, uint32_t track_index, std::vector<TrackEvent>& events,
               Diagnostic& problem) const {
        uint64_t tick = 0;
        uint8_t running = 0;
        uint32_t place = 0;
        while (at < end) {
            uint32_t delta;
            if (!number(at, end, delta, problem)) return false;
            tick += delta;
            if (at >= end) return fail(at, "the track ends after a delta time, with no event", problem);
            const size_t event_at = at;
            uint8_t status = static_cast<uint8_t>(b_[at]);
            if (status & 0x80) {
                ++at;
            } else if (running) {
                status = running;
            } else {
                return fail(event_at, "a data byte " + hex(status) + " with no status before it to repeat", problem);
            }
            if (events.size() >= MOST_EVENTS)
                return fail(event_at, "more than 4,000,000 events", problem, DiagnosticCode::midi_too_many_events);
            const uint32_t order = track_index << 24 | std::min<uint32_t>(place++, 0xFFFFFF);
            if (status == META) {
                running = 0;
                if (at >= end) return fail(event_at, "a meta event cut off by the end of its track", problem);
                const uint8_t type = static_cast<uint8_t>(b_[at++]);
                uint32_t size;
                if (!number(at, end, size, problem)) return false;
                if (size > end - at) return fail(event_at, "a meta event longer than the rest of its track", problem);
                if (type == META_END) {
                    events.push_back({tick, order, META_END, 0, 0, 0});
                    return true;
                }
                if (type == META_TEMPO) {
                    if (size < 3) return fail(event_at, "a tempo event of fewer than three bytes", problem);
                    const uint32_t tempo = be(b_, at, 3);
                    if (tempo == 0) return fail(event_at, "a tempo of zero microseconds a quarter note", problem);
                    events.push_back({tick, order, META_TEMPO, 0, 0, tempo});
                } else if (type == META_TIME_SIGNATURE && size >= 2) {
                    const uint8_t numerator = static_cast<uint8_t>(b_[at]), power = static_cast<uint8_t>(b_[at + 1]);
                    // A signature of 0 beats, or of a note shorter than a 1/64th, marks no bars.
                    if (numerator > 0 && power <= 6) {
                        events.push_back({tick, order, META_TIME_SIGNATURE, numerator, power, 0});
                    }
                }
                at += size;
            } else if (status == SYSEX || status == SYSEX_CONTINUED) {
                running = 0;
                uint32_t size;
                if (!number(at, end, size, problem)) return false;
                if (size > end - at)
                    return fail(event_at, "a SysEx message longer than the rest of its track", problem);
                at += size;
            } else if (status >= 0xF0) {
                return fail(event_at, "a system message " + hex(status) + ", which has no place in a MIDI file",
                            problem);
            } else {
                running = status;
                const int count = (status & 0xE0) == 0xC0 ? 1 : 2;  // program and channel pressure: one byte
                uint8_t data[2] = {0, 0};
                for (int i = 0; i < count; ++i) {
                    if (at >= end) return fail(event_at, "a message cut off by the end of its track", problem);
                    data[i] = static_cast<uint8_t>(b_[at]);
                    if (data[i] & 0x80)
                        return fail(at, "a data byte " + hex(data[i]) + " has its top bit set", problem);
                    ++at;
                }
                events.push_back({tick, order, status, data[0], data[1], 0});
            }
        }
        return true;  // no end-of-track event: the track ends with the file
    }

    static std::string hex(uint8_t v) {
        const char* digits = "0123456789ABCDEF";
        return std::string{digits[v >> 4], digits[v & 15], 'h'};
    }

private:
    const std::string& b_;
    const std::string& name_;
};

}  // namespace

namespace {

bool read(const std::string& bytes, const std::string& name, Score& score, Diagnostic& problem) {
    score = Score();
    Reader reader(bytes, name);
    size_t at = 0, file_end = bytes.size();
    if (bytes.size() >= 12 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "RMID") == 0) {
        // The RIFF wrapper: find its "data" chunk.
        size_t c = 12;
        for (;;) {
            if (c + 8 > bytes.size())
                return reader.fail(c, "a RIFF MIDI file with no \"data\" chunk", problem, DiagnosticCode::not_midi);
            const uint32_t size = static_cast<uint8_t>(bytes[c + 4]) | static_cast<uint8_t>(bytes[c + 5]) << 8 |
                                  static_cast<uint8_t>(bytes[c + 6]) << 16 |
                                  static_cast<uint32_t>(static_cast<uint8_t>(bytes[c + 7])) << 24;
            if (bytes.compare(c, 4, "data") == 0) {
                at = c + 8;
                file_end = std::min<size_t>(bytes.size(), at + size);
                break;
            }
            // In 64 bits: a size near 4 GB must not wrap around to a step of nothing.
            const size_t next = c + 8 + static_cast<size_t>(size) + (size & 1);
            if (next > bytes.size())
                return reader.fail(c, "a RIFF MIDI file with no \"data\" chunk", problem, DiagnosticCode::not_midi);
            c = next;
        }
    }
    if (file_end - at < 14 || bytes.compare(at, 4, "MThd") != 0) {
        return reader.fail(at, "not a standard MIDI file (it does not start with \"MThd\")", problem,
                           DiagnosticCode::not_midi);
    }
    const uint32_t header_size = be(bytes, at + 4, 4);
    if (header_size < 6)
        return reader.fail(at + 4, "a MIDI header of " + std::to_string(header_size) + " bytes; it has 6", problem,
                           DiagnosticCode::midi_header_malformed);
    const uint32_t format = be(bytes, at + 8, 2), tracks = be(bytes, at + 10, 2), division = be(bytes, at + 12, 2);
    if (format == 2)
        return reader.fail(at + 8, "a MIDI file of type 2 (separate songs), which we do not play", problem,
                           DiagnosticCode::midi_type_unsupported);
    if (format > 2)
        return reader.fail(at + 8, "a MIDI file of type " + std::to_string(format) + ", which does not exist", problem,
                           DiagnosticCode::midi_type_unsupported);
    if (tracks == 0)
        return reader.fail(at + 10, "a MIDI file with no tracks", problem, DiagnosticCode::midi_header_malformed);
    if ((division & 0x7FFF) == 0 || (division & 0x8000 && (division & 0xFF) == 0)) {
        return reader.fail(at + 12, "a MIDI division of zero ticks", problem, DiagnosticCode::midi_header_malformed);
    }
    if (header_size > file_end - at - 8)
        return reader.fail(at + 4, "a MIDI header longer than the file", problem,
                           DiagnosticCode::midi_header_malformed);

    std::vector<TrackEvent> events;
    size_t c = at + 8 + header_size;
    uint32_t found = 0;
    bool cut = false;
    while (found < tracks && c + 8 <= file_end) {
        const uint32_t size = be(bytes, c + 4, 4);
        const size_t body = c + 8;
        const size_t end = size > file_end - body ? file_end : body + size;
        if (bytes.compare(c, 4, "MTrk") == 0) {
            if (!reader.track(body, end, found, events, problem)) return false;
            ++found;
            cut |= size > file_end - body;
        }
        c = end;
    }
    if (found == 0)
        return reader.fail(c, "a MIDI file whose header promises tracks but holds none", problem,
                           DiagnosticCode::midi_header_malformed);
    // Players take what a file cut short holds, and so do we; but it may sound nothing
    // like the song, so people are told.
    if (cut || found < tracks) {
        score.notes.push_back(Diagnostic{
            .code = DiagnosticCode::midi_cut_short,
            .severity = Severity::note,
            .file = name,
            .offset = static_cast<int64_t>(file_end),
            .words = "the file ends " +
                     (cut ? "inside track " + std::to_string(found) + " of " + std::to_string(tracks)
                          : "after " + std::to_string(found) + " of its " + std::to_string(tracks) + " tracks") +
                     ": it may be cut short; what it holds is played"});
    }

    std::stable_sort(events.begin(), events.end(), [](const TrackEvent& a, const TrackEvent& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    // Ticks to microseconds through the tempo map (or the fixed SMPTE rate), and
    // the bar lines through the time signatures.
    const bool smpte = division & 0x8000;
    const int64_t per_quarter = smpte ? 0 : division;
    const int64_t smpte_ticks_a_second = smpte ? int64_t(256 - (division >> 8)) * (division & 0xFF) : 0;
    uint64_t tempo_tick = 0;
    int64_t tempo_us = 0, tempo = DEFAULT_TEMPO_US;
    // Held below a thousand years, so that no sum of them overflows; the driver
    // refuses anything that long.
    constexpr __int128 MOST_US = int64_t(1) << 55;
    auto time_of = [&](uint64_t tick) -> int64_t {
        const __int128 us = smpte ? __int128(tick) * 1'000'000 / smpte_ticks_a_second
                                  : tempo_us + __int128(tick - tempo_tick) * tempo / per_quarter;
        return static_cast<int64_t>(std::min(us, MOST_US));
    };
    uint64_t bar_tick = 0;
    uint64_t bar_length = static_cast<uint64_t>(per_quarter) * 4 * DEFAULT_NUMERATOR >> DEFAULT_DENOMINATOR_POWER;
    auto bars_up_to = [&](uint64_t tick) {
        if (smpte || bar_length == 0) return;
        while (bar_tick + bar_length <= tick && score.bar_lines.size() < MOST_BARS) {
            bar_tick += bar_length;
            score.bar_lines.push_back(time_of(bar_tick));
        }
    };
    uint64_t last_tick = 0;
    for (const TrackEvent& e : events) {
        bars_up_to(e.tick);
        if (e.kind == META_TEMPO) {
            if (!smpte) {
                tempo_us = time_of(e.tick);
                tempo_tick = e.tick;
                tempo = e.value;
            }
        } else if (e.kind == META_TIME_SIGNATURE) {
            // A new signature starts a new bar where it stands (the usual place).
            if (e.tick > bar_tick) {
                bar_tick = e.tick;
                score.bar_lines.push_back(time_of(bar_tick));
            }
            bar_length = static_cast<uint64_t>(per_quarter) * 4 * e.data1 >> e.data2;
        } else if (e.kind != META_END) {
            uint8_t status = e.kind, velocity = e.data2;
            if ((status & 0xF0) == NOTE_ON && velocity == 0) status = NOTE_OFF | (status & 0x0F);
            score.events.push_back({time_of(e.tick), status, e.data1, velocity});
        }
        last_tick = std::max(last_tick, e.tick);
    }
    score.length_us = time_of(last_tick);
    score.kind = "standard MIDI, type " + std::to_string(format) + ", " + std::to_string(found) +
                 (found == 1 ? " track" : " tracks");
    while (!score.bar_lines.empty() && score.bar_lines.back() >= score.length_us) score.bar_lines.pop_back();
    return true;
}

}  // namespace

Diagnostics read_midi(const std::string& bytes, const std::string& name, Score& score) {
    Diagnostic problem;
    if (!read(bytes, name, score, problem)) return problem;
    return {};
}

}  // namespace brimshow::music
