#include "host/music/tune.h"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>

namespace brimshow::music {

namespace {

// A register outside the chip (26h, 2Eh and the like) goes to WRITE as it is; only the
// operators that exist are reset.
bool operator_register(uint8_t reg) {
    const int group = reg & 0xE0;
    if (group != REG_CHARACTERISTIC && group != REG_LEVEL && group != REG_ATTACK && group != REG_SUSTAIN &&
        group != REG_WAVEFORM)
        return false;
    const int op = reg - group;
    return op < 0x16 && (op & 7) < 6;
}

struct Event {
    uint32_t tick;
    uint8_t code;
    std::vector<uint8_t> operands;
    int instrument = -1;  // INSTRUMENT's index before the table is put in order
};

class Compiler {
public:
    explicit Compiler(const OplStream& stream) : stream_(stream) {
        for (auto [reg, value] : reset_writes()) chip_[reg] = current_[reg] = value;
    }

    bool run(uint32_t end, CompiledTune& tune, std::string& error) {
        size_t i = 0;
        const auto& writes = stream_.writes;
        while (i < writes.size() && writes[i].tick < end) {
            tick_ = writes[i].tick;
            for (; i < writes.size() && writes[i].tick == tick_; ++i) write(writes[i].reg, writes[i].value);
            flush_all();
        }
        tick_ = end;
        for (int v = 0; v < OPL_VOICES; ++v) {
            if (chip_[REG_KEY_BLOCK + v] & KEY_ON) {
                chip_[REG_KEY_BLOCK + v] &= ~KEY_ON;
                emit(TUNE_KEY_OFF | v, {});
            }
        }
        emit(TUNE_END, {});
        return serialise(tune, error);
    }

private:
    void write(uint8_t reg, uint8_t value) {
        if (reg >= 0x02 && reg <= 0x04) return;  // the timers
        const SetPlace place = set_place(reg);
        if (place.voice >= 0) {
            if (current_[reg] != value) dirty_ |= 1u << place.voice;
            current_[reg] = value;
            known_[reg] = true;
            return;
        }
        if (reg >= REG_FNUMBER && reg < REG_FNUMBER + OPL_VOICES) {
            const int v = reg - REG_FNUMBER;
            if (value != chip_[reg]) fnumber_waiting_ |= 1u << v;
            fnumber_[v] = value;
            return;
        }
        if (reg >= REG_KEY_BLOCK && reg < REG_KEY_BLOCK + OPL_VOICES) {
            const int v = reg - REG_KEY_BLOCK;
            flush(v);
            if (fnumber_waiting_ & 1u << v) {
                note(v, value);
            } else if (value != chip_[reg]) {
                if (value == (chip_[reg] & ~KEY_ON))
                    emit(TUNE_KEY_OFF | v, {});
                else
                    emit(TUNE_KEY | v, {value});
                chip_[reg] = value;
            }
            return;
        }
        if (reg == REG_RHYTHM) {
            // The drums of rhythm mode sound with voices 6 to 8's operators and pitches.
            for (int v = 6; v < OPL_VOICES; ++v) {
                flush(v);
                if (fnumber_waiting_ & 1u << v) note(v, chip_[REG_KEY_BLOCK + v]);
            }
            if (value != chip_[reg]) emit(TUNE_KEY | TUNE_RHYTHM_VOICE, {value});
            chip_[reg] = value;
            return;
        }
        if (value != chip_[reg]) emit(TUNE_WRITE, {reg, value});
        chip_[reg] = value;
    }

    void note(int v, uint8_t key_block) {
        const uint8_t a = static_cast<uint8_t>(REG_FNUMBER + v), b = static_cast<uint8_t>(REG_KEY_BLOCK + v);
        emit(TUNE_NOTE | v, {fnumber_[v], key_block});
        chip_[a] = fnumber_[v];
        chip_[b] = key_block;
        fnumber_waiting_ &= ~(1u << v);
    }

    void flush_all() {
        for (int v = 0; v < OPL_VOICES; ++v) {
            flush(v);
            if (fnumber_waiting_ & 1u << v) note(v, chip_[REG_KEY_BLOCK + v]);
        }
    }

    OperatorSet set_in(const uint8_t* regs, int v) const {
        OperatorSet s;
        for (int k = 0; k < 11; ++k) s[k] = regs[set_register(v, k)];
        return s;
    }

    // Voice v's instrument registers as written since the last flush, into events.
    void flush(int v) {
        if (!(dirty_ & 1u << v)) return;
        dirty_ &= ~(1u << v);
        OperatorSet wanted = set_in(chip_, v);
        for (int k = 0; k < 11; ++k) {
            const uint8_t reg = set_register(v, k);
            if (known_[reg]) wanted[k] = current_[reg];
        }
        const OperatorSet now = set_in(chip_, v);
        if (set_key(wanted) != set_key(now)) {
            const OperatorSet key = set_key(wanted);
            auto found = table_index_.find(key);
            int differing = 0;
            for (int k = 0; k < 11; ++k)
                differing += k != SET_MODULATOR_LEVEL && k != SET_CARRIER_LEVEL && wanted[k] != now[k];
            // One or two registers changed on an instrument the voice has are
            // cheaper as writes than as a new instrument; so is any change once the
            // table is full.
            const bool as_writes = found == table_index_.end() &&
                                   ((differing <= 2 && instrument_[v] >= 0) || table_.size() >= TUNE_MOST_INSTRUMENTS);
            if (as_writes) {
                for (int k = 0; k < 11; ++k) {
                    if (k == SET_MODULATOR_LEVEL || k == SET_CARRIER_LEVEL || wanted[k] == now[k]) continue;
                    emit(TUNE_WRITE, {set_register(v, k), wanted[k]});
                    chip_[set_register(v, k)] = wanted[k];
                }
            } else {
                int index;
                if (found == table_index_.end()) {
                    index = static_cast<int>(table_.size());
                    table_.push_back(wanted);
                    table_index_[key] = index;
                } else {
                    index = found->second;
                }
                const OperatorSet& entry = table_[index];
                Event e{tick_, static_cast<uint8_t>(TUNE_INSTRUMENT | v), {0}, index};
                events_.push_back(e);
                instrument_[v] = index;
                for (int k = 0; k < 11; ++k) chip_[set_register(v, k)] = entry[k];
            }
        }
        const uint8_t modulator = set_register(v, SET_MODULATOR_LEVEL), carrier = set_register(v, SET_CARRIER_LEVEL);
        if (wanted[SET_MODULATOR_LEVEL] != chip_[modulator]) emit(TUNE_WRITE, {modulator, wanted[SET_MODULATOR_LEVEL]});
        if (wanted[SET_CARRIER_LEVEL] != chip_[carrier]) emit(TUNE_LEVEL | v, {wanted[SET_CARRIER_LEVEL]});
        chip_[modulator] = wanted[SET_MODULATOR_LEVEL];
        chip_[carrier] = wanted[SET_CARRIER_LEVEL];
    }

    void emit(uint8_t code, std::vector<uint8_t> operands) { events_.push_back({tick_, code, std::move(operands)}); }

    static void put_wait(std::vector<uint8_t>& out, uint32_t wait) {
        if (wait >= 1u << 14) out.push_back(static_cast<uint8_t>(0x80 | wait >> 14));
        if (wait >= 1u << 7) out.push_back(static_cast<uint8_t>(0x80 | (wait >> 7 & 0x7F)));
        out.push_back(static_cast<uint8_t>(wait & 0x7F));
    }

    // Appends the tokens of `body` (token k from starts[k] to starts[k + 1]; the last,
    // END, runs to the end) to `out`, each run of them that stands earlier in `out` as
    // it is replaced by a REPEAT of it where that is shorter: greedily, the longest run
    // found among the last places where the same three tokens began. A token that a
    // REPEAT plays stands where that REPEAT's events stand, so that a later REPEAT may
    // take it again from there. Returns the number of REPEATs.
    static size_t with_repeats(const std::vector<uint8_t>& body, const std::vector<size_t>& starts,
                               std::vector<uint8_t>& out) {
        const size_t count = starts.size();
        auto length = [&](size_t k) { return (k + 1 < count ? starts[k + 1] : body.size()) - starts[k]; };
        auto same = [&](size_t a, size_t b) {
            return length(a) == length(b) && std::equal(body.begin() + static_cast<long>(starts[a]),
                                                        body.begin() + static_cast<long>(starts[a] + length(a)),
                                                        body.begin() + static_cast<long>(starts[b]));
        };
        auto key = [&](size_t k) {
            uint64_t h = 1469598103934665603ull;
            for (size_t t = k; t < k + 3; ++t) {
                for (size_t i = starts[t]; i < starts[t] + length(t); ++i) h = (h ^ body[i]) * 1099511628211ull;
                h = (h ^ 0xFF) * 1099511628211ull;
            }
            return h;
        };
        std::vector<size_t> at(count, SIZE_MAX);  // where each token's bytes stand in `out`
        // Whether token k's bytes follow token k - 1's in `out`, so that a REPEAT may
        // play on from the one into the other.
        auto follows = [&](size_t k) { return at[k] == at[k - 1] + length(k - 1); };
        std::unordered_map<uint64_t, std::vector<size_t>> seen;
        const size_t last = count - 1;  // END, never repeated
        auto note = [&](size_t k) {     // token k is placed: the three ending with it may be taken
            if (k >= 2 && k < last && follows(k - 1) && follows(k)) seen[key(k - 2)].push_back(k - 2);
        };
        size_t repeats = 0;
        for (size_t k = 0; k < count;) {
            size_t best = 0, from = 0;
            if (k + 3 <= last) {
                auto found = seen.find(key(k));
                if (found != seen.end()) {
                    const std::vector<size_t>& places = found->second;
                    for (size_t p = places.size() > 32 ? places.size() - 32 : 0; p < places.size(); ++p) {
                        const size_t j = places[p];
                        size_t n = 0;
                        while (n < TUNE_MOST_REPEATED && k + n < last && j + n < k && (n == 0 || follows(j + n)) &&
                               same(j + n, k + n)) {
                            ++n;
                        }
                        if (n > best) best = n, from = j;
                    }
                }
            }
            size_t saved = 0;
            for (size_t n = 0; n < best; ++n) saved += length(k + n);
            if (best >= 3 && saved > TUNE_REPEAT_BYTES && at[from] <= 0xFFFF) {
                out.push_back(TUNE_REPEAT);
                out.push_back(static_cast<uint8_t>(at[from]));
                out.push_back(static_cast<uint8_t>(at[from] >> 8));
                out.push_back(static_cast<uint8_t>(best));
                ++repeats;
                for (size_t n = 0; n < best; ++n) {
                    at[k + n] = at[from + n];
                    note(k + n);
                }
                k += best;
                continue;
            }
            at[k] = out.size();
            out.insert(out.end(), body.begin() + static_cast<long>(starts[k]),
                       body.begin() + static_cast<long>(starts[k] + length(k)));
            note(k);
            ++k;
        }
        return repeats;
    }

    bool serialise(CompiledTune& tune, std::string& error) {
        // Melody first, drums after: the speaker leaves out instruments from d on.
        std::vector<int> order(table_.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
        auto is_drum = [&](int i) {
            return std::find(stream_.drums.begin(), stream_.drums.end(), set_key(table_[i])) != stream_.drums.end();
        };
        std::stable_partition(order.begin(), order.end(), [&](int i) { return !is_drum(i); });
        std::vector<int> place(table_.size());
        for (size_t i = 0; i < order.size(); ++i) place[order[i]] = static_cast<int>(i);
        const int drums = static_cast<int>(std::count_if(order.begin(), order.end(), is_drum));
        // The pitches notes start at, the most played first, as many as an index holds.
        std::map<std::pair<uint8_t, uint8_t>, size_t> uses;
        for (const Event& e : events_) {
            if (e.code >> 4 == TUNE_NOTE >> 4 && (e.operands[1] & KEY_ON))
                ++uses[{e.operands[0], e.operands[1] & ~KEY_ON}];
        }
        std::vector<std::pair<size_t, std::pair<uint8_t, uint8_t>>> by_use;
        for (const auto& [pitch, count] : uses) by_use.push_back({count, pitch});
        std::stable_sort(by_use.begin(), by_use.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        if (by_use.size() > TUNE_MOST_PITCHES) by_use.resize(TUNE_MOST_PITCHES);
        std::map<std::pair<uint8_t, uint8_t>, uint8_t> pitch_index;
        for (size_t i = 0; i < by_use.size(); ++i) pitch_index[by_use[i].second] = static_cast<uint8_t>(i);

        std::vector<uint8_t>& out = tune.bytes;
        out.clear();
        out.push_back(static_cast<uint8_t>(stream_.divisor));
        out.push_back(static_cast<uint8_t>(stream_.divisor >> 8));
        out.push_back(static_cast<uint8_t>(table_.size()));
        out.push_back(static_cast<uint8_t>(table_.size() - drums));
        out.push_back(static_cast<uint8_t>(by_use.size()));
        for (int i : order) out.insert(out.end(), table_[i].begin(), table_[i].end());
        for (const auto& [count, pitch] : by_use) {
            out.push_back(pitch.first);
            out.push_back(pitch.second);
        }
        // The events one after the other, each with its wait: the tokens that REPEAT
        // takes again.
        std::vector<uint8_t> body;
        std::vector<size_t> starts;
        uint32_t at = 0;
        auto wait_to = [&](uint32_t tick, size_t code_at) {
            // The wait goes on the event before; a long one takes NOTHING events too.
            while (tick > at) {
                const uint32_t wait = std::min(tick - at, TUNE_MOST_WAIT);
                if (code_at == SIZE_MAX) {
                    starts.push_back(body.size());
                    body.push_back(TUNE_NOTHING | TUNE_WAIT);
                } else {
                    body[code_at] |= TUNE_WAIT;
                    code_at = SIZE_MAX;
                }
                put_wait(body, wait);
                at += wait;
            }
        };
        size_t last_code = SIZE_MAX;
        for (const Event& e : events_) {
            if (e.tick > at) wait_to(e.tick, last_code);
            last_code = body.size();
            starts.push_back(body.size());
            if (e.code >> 4 == TUNE_NOTE >> 4 && (e.operands[1] & KEY_ON)) {
                auto found = pitch_index.find({e.operands[0], e.operands[1] & ~KEY_ON});
                if (found != pitch_index.end()) {
                    body.push_back(static_cast<uint8_t>(TUNE_PLAY | (e.code & 0x0F)));
                    body.push_back(found->second);
                    continue;
                }
            }
            body.push_back(e.code);
            if (e.instrument >= 0)
                body.push_back(static_cast<uint8_t>(place[e.instrument]));
            else
                body.insert(body.end(), e.operands.begin(), e.operands.end());
        }
        tune.repeats = with_repeats(body, starts, out);
        tune.ticks = at;
        tune.instruments = static_cast<int>(table_.size());
        tune.drums = drums;
        tune.pitches = static_cast<int>(by_use.size());
        tune.events = events_.size();
        if (out.size() > TUNE_MOST_BYTES) {
            error = "the tune takes " + std::to_string(out.size()) + " bytes, more than the " +
                    std::to_string(TUNE_MOST_BYTES) + " a show can carry";
            return false;
        }
        return true;
    }

    const OplStream& stream_;
    uint32_t tick_ = 0;
    uint8_t chip_[256] = {};     // what the player's writes have made of the chip
    uint8_t current_[256] = {};  // instrument registers as the stream wrote them
    bool known_[256] = {};
    uint8_t fnumber_[OPL_VOICES] = {};
    unsigned dirty_ = 0, fnumber_waiting_ = 0;
    int instrument_[OPL_VOICES] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::vector<OperatorSet> table_;
    std::map<OperatorSet, int> table_index_;
    std::vector<Event> events_;
};

class Player {
public:
    Player(const std::vector<uint8_t>& tune, ReplayedTune& out) : t_(tune), out_(out) {}

    bool run(int plays, Diagnostic& problem) {
        if (t_.size() < TUNE_HEADER_BYTES) {
            return fail(0, "a tune of " + std::to_string(t_.size()) + " bytes has no header", problem);
        }
        out_.divisor = static_cast<uint16_t>(t_[0] | t_[1] << 8);
        if (out_.divisor == 0) return fail(0, "a divisor of 0", problem);
        count_ = t_[2];
        first_drum_ = t_[3];
        pitches_ = TUNE_HEADER_BYTES + TUNE_INSTRUMENT_BYTES * count_;
        pitch_count_ = t_[4];
        if (first_drum_ > count_) return fail(3, "the first drum lies beyond the instruments", problem);
        events_ = pitches_ + 2 * pitch_count_;
        if (events_ > t_.size()) return fail(2, "the instruments and pitches run past the end of the tune", problem);
        reset();
        at_ = events_;
        for (int played = 0; played < plays;) {
            // The events of this tick, up to the one that carries a wait, or the last END.
            uint32_t wait = 0;
            while (wait == 0 && played < plays) {
                if (at_ >= t_.size()) return fail(at_, "the tune ends without END", problem);
                const size_t code_at = at_;
                const uint8_t code = t_[at_++];
                if ((code == TUNE_END || code == TUNE_REPEAT) && repeat_left_) {
                    return fail(code_at, "an END or a REPEAT among the events a REPEAT plays", problem);
                }
                if (code == TUNE_END) {
                    reset();
                    ++played;
                    out_.ticks = tick_;
                    at_ = events_;
                    continue;
                }
                if (code == TUNE_REPEAT) {
                    uint8_t low, high, n;
                    if (!operand(low) || !operand(high) || !operand(n))
                        return fail(code_at, "a REPEAT cut short", problem);
                    const size_t from = low | high << 8;
                    if (from < events_ || from >= code_at || n == 0) {
                        return fail(code_at,
                                    "a REPEAT of " + std::to_string(n) + " events from byte " + std::to_string(from) +
                                        ", not among the events before it",
                                    problem);
                    }
                    return_to_ = at_;
                    at_ = from;
                    repeat_left_ = n;
                    continue;
                }
                if (code != (TUNE_NOTHING | TUNE_WAIT) && !event(code, code_at, problem)) return false;
                if (code & TUNE_WAIT) {
                    for (int n = 0;; ++n) {
                        uint8_t c;
                        if (n == 3 || !operand(c)) {
                            return fail(code_at, "a wait cut short or of more than three bytes", problem);
                        }
                        wait = wait << 7 | (c & 0x7F);
                        if (!(c & 0x80)) break;
                    }
                    if (wait == 0 || wait > TUNE_MOST_WAIT) {
                        return fail(code_at, "a wait of " + std::to_string(wait) + " ticks", problem);
                    }
                }
                if (repeat_left_ && --repeat_left_ == 0) at_ = return_to_;
            }
            speaker();
            tick_ += wait;
        }
        return true;
    }

private:
    bool fail(size_t at, const std::string& words, Diagnostic& problem) {
        problem = Diagnostic{.code = DiagnosticCode::tune_malformed,
                             .offset = static_cast<int64_t>(at),
                             .words = "the tune's byte " + std::to_string(at) + ": " + words};
        return false;
    }

    bool operand(uint8_t& x) {
        if (at_ >= t_.size()) return false;
        x = t_[at_++];
        return true;
    }

    // One event but END and a wait alone, with its operands.
    bool event(uint8_t code, size_t code_at, Diagnostic& problem) {
        const int v = code & 0x0F;
        const uint8_t type = code & 0x70;
        uint8_t x = 0, y = 0;
        if (type == TUNE_END) return fail(code_at, "no such event", problem);
        if (type == TUNE_WRITE) {
            if (v != 0 || !operand(x) || !operand(y))
                return fail(code_at, "a WRITE cut short or with a voice", problem);
            write(x, y);
            return true;
        }
        if (type == TUNE_KEY && v == TUNE_RHYTHM_VOICE) {
            if (!operand(x)) return fail(code_at, "an event cut short", problem);
            write(REG_RHYTHM, x);
            return true;
        }
        if (v >= OPL_VOICES) return fail(code_at, "voice " + std::to_string(v) + " of nine", problem);
        const uint8_t a = static_cast<uint8_t>(REG_FNUMBER + v), b = static_cast<uint8_t>(REG_KEY_BLOCK + v);
        switch (type) {
            case TUNE_KEY_OFF: write(b, key_[v] & ~KEY_ON); break;
            case TUNE_PLAY:
                if (!operand(x)) return fail(code_at, "a PLAY cut short", problem);
                if (x >= pitch_count_) {
                    return fail(code_at, "pitch " + std::to_string(x) + " of " + std::to_string(pitch_count_), problem);
                }
                write(a, t_[pitches_ + 2 * x]);
                write(b, t_[pitches_ + 2 * x + 1] | KEY_ON);
                break;
            case TUNE_NOTE:
                if (!operand(x) || !operand(y)) return fail(code_at, "a NOTE cut short", problem);
                write(a, x);
                write(b, y);
                break;
            case TUNE_INSTRUMENT:
                if (!operand(x)) return fail(code_at, "an INSTRUMENT cut short", problem);
                if (x >= count_) {
                    return fail(code_at, "instrument " + std::to_string(x) + " of " + std::to_string(count_), problem);
                }
                for (int k = 0; k < 11; ++k) {
                    write(set_register(v, k), t_[TUNE_HEADER_BYTES + TUNE_INSTRUMENT_BYTES * x + k]);
                }
                instrument_[v] = x;
                break;
            case TUNE_LEVEL:
                if (!operand(x)) return fail(code_at, "a LEVEL cut short", problem);
                write(set_register(v, SET_CARRIER_LEVEL), x);
                break;
            case TUNE_KEY:
                if (!operand(x)) return fail(code_at, "a KEY cut short", problem);
                write(b, x);
                break;
        }
        return true;
    }

    void write(uint8_t reg, uint8_t value) {
        out_.writes.push_back({tick_, reg, value});
        if (reg >= REG_KEY_BLOCK && reg < REG_KEY_BLOCK + OPL_VOICES) key_[reg - REG_KEY_BLOCK] = value;
        if (reg >= REG_FNUMBER && reg < REG_FNUMBER + OPL_VOICES) fnumber_[reg - REG_FNUMBER] = value;
        if (reg == REG_RHYTHM) rhythm_ = value;
    }

    void reset() {
        for (auto [reg, value] : reset_writes()) write(reg, value);
        for (int v = 0; v < OPL_VOICES; ++v) instrument_[v] = -1;
    }

    void speaker() {
        uint32_t best = 0;
        uint16_t divisor = 0;
        for (int v = 0; v < OPL_VOICES; ++v) {
            if (!(key_[v] & KEY_ON) || instrument_[v] < 0 || instrument_[v] >= first_drum_) continue;
            if (v >= 6 && (rhythm_ & RHYTHM_MODE)) continue;
            const uint32_t f = fnumber_[v] | (key_[v] & 3) << 8, block = key_[v] >> 2 & 7;
            if (f == 0 || f << block <= best) continue;
            best = f << block;
            divisor = static_cast<uint16_t>(std::min<uint32_t>((SPEAKER_DIVIDEND >> block) / f, 65535));
        }
        if (divisor != speaker_) {
            out_.speaker.push_back({tick_, divisor});
            speaker_ = divisor;
        }
    }

    const std::vector<uint8_t>& t_;
    ReplayedTune& out_;
    size_t events_ = 0, pitches_ = 0, at_ = 0;
    size_t return_to_ = 0;  // after the REPEAT being played
    int repeat_left_ = 0;   // events it has still to play
    int count_ = 0, first_drum_ = 0, pitch_count_ = 0;
    uint32_t tick_ = 0;
    uint8_t key_[OPL_VOICES] = {}, fnumber_[OPL_VOICES] = {}, rhythm_ = 0;
    int instrument_[OPL_VOICES] = {};
    uint16_t speaker_ = 0;
};

}  // namespace

std::vector<std::pair<uint8_t, uint8_t>> reset_writes() {
    std::vector<std::pair<uint8_t, uint8_t>> writes;
    for (int v = 0; v < OPL_VOICES; ++v) writes.push_back({static_cast<uint8_t>(REG_KEY_BLOCK + v), 0});
    for (int r = REG_LEVEL; r < REG_LEVEL + 0x16; ++r) {
        if (operator_register(static_cast<uint8_t>(r))) writes.push_back({static_cast<uint8_t>(r), MOST_ATTENUATION});
    }
    for (uint8_t r : {uint8_t{0x01}, uint8_t{0x08}, REG_RHYTHM}) writes.push_back({r, 0});
    for (int group : {REG_CHARACTERISTIC, REG_ATTACK, REG_SUSTAIN, REG_WAVEFORM}) {
        for (int r = group; r < group + 0x16; ++r) {
            if (operator_register(static_cast<uint8_t>(r))) writes.push_back({static_cast<uint8_t>(r), 0});
        }
    }
    for (int v = 0; v < OPL_VOICES; ++v) writes.push_back({static_cast<uint8_t>(REG_FNUMBER + v), 0});
    for (int v = 0; v < OPL_VOICES; ++v) writes.push_back({static_cast<uint8_t>(REG_FEEDBACK + v), 0});
    return writes;
}

Diagnostics compile_tune(const OplStream& stream, uint32_t end, CompiledTune& tune) {
    tune = CompiledTune();
    Compiler compiler(stream);
    std::string error;
    const bool compiled = compiler.run(end, tune, error);
    std::vector<OplWrite> before;
    for (const OplWrite& w : stream.writes) {
        if (w.tick >= end) break;
        before.push_back(w);
    }
    tune.voices = voices_sounding(before);
    if (!compiled) return Diagnostic{.code = DiagnosticCode::tune_too_large, .words = error};
    return {};
}

Diagnostics replay_tune(const std::vector<uint8_t>& tune, int plays, ReplayedTune& replayed) {
    replayed = ReplayedTune();
    Player player(tune, replayed);
    Diagnostic problem;
    if (!player.run(plays, problem)) return problem;
    return {};
}

}  // namespace brimshow::music
