#include "host/music/opl_driver.h"

#include "host/music/midi_file.h"

#include <algorithm>
#include <cmath>

namespace brimshow::music {

namespace {

constexpr int NO_INSTRUMENT = -1;
constexpr uint8_t CC_DATA_ENTRY = 6, CC_VOLUME = 7, CC_EXPRESSION = 11, CC_SUSTAIN = 64, CC_RPN_LSB = 100,
                  CC_RPN_MSB = 101, CC_ALL_SOUND_OFF = 120, CC_RESET = 121, CC_ALL_NOTES_OFF = 123;
constexpr int LAST_PERCUSSION_NOTE = FIRST_PERCUSSION_NOTE + BANK_PERCUSSION - 1;

struct Channel {
    int program = 0;
    int volume = 100, expression = 127;
    int bend = 8192;
    int bend_range = 2;  // semitones
    bool sustain = false;
    int rpn = 0x3FFF;  // none selected
};

struct Voice {
    bool on = false;    // key-on written
    bool held = false;  // released while the sustain pedal was down
    int channel = -1, note = -1;
    int instrument = NO_INSTRUMENT;  // the bank's, as the chip has it
    int velocity = 0;
    double pitch = 0;  // the note played, before the bend
    uint32_t on_tick = 0;
    uint64_t age = 0;                  // when it was last started or released
    uint8_t levels[2] = {0xFF, 0xFF};  // 40h of the modulator and the carrier as written; FFh: unknown
    uint8_t key_block = 0;
};

class Driver {
public:
    Driver(const Bank& bank, OplStream& out) : bank_(bank), out_(out) {}

    void start() { write(REG_WAVEFORM_ENABLE, WAVEFORM_ENABLE); }

    void at(uint32_t tick) {
        tick_ = tick;
        // Note offs that waited a tick for their note to sound.
        std::vector<int> waiting;
        waiting.swap(deferred_);
        for (int v : waiting) {
            if (voices_[v].on && voices_[v].on_tick < tick_)
                release(v);
            else if (voices_[v].on)
                deferred_.push_back(v);
        }
    }

    void event(const ScoreEvent& e) {
        const int c = e.status & 0x0F;
        Channel& ch = channels_[c];
        switch (e.status & 0xF0) {
            case NOTE_OFF: note_off(c, e.data1); break;
            case NOTE_ON: note_on(c, e.data1, e.data2); break;
            case PROGRAM: ch.program = e.data1; break;
            case PITCH_BEND:
                ch.bend = e.data1 | e.data2 << 7;
                for (int v = 0; v < OPL_VOICES; ++v) {
                    if (voices_[v].on && voices_[v].channel == c) set_pitch(v, true);
                }
                break;
            case CONTROLLER: controller(c, e.data1, e.data2); break;
            default: break;
        }
    }

    bool deferring() const { return !deferred_.empty(); }

    void finish() {
        for (int v = 0; v < OPL_VOICES; ++v) {
            if (voices_[v].on) key_off(v);
        }
    }

private:
    void write(uint8_t reg, uint8_t value) { out_.writes.push_back({tick_, reg, value}); }

    void controller(int c, uint8_t number, uint8_t value) {
        Channel& ch = channels_[c];
        switch (number) {
            case CC_VOLUME:
            case CC_EXPRESSION:
                (number == CC_VOLUME ? ch.volume : ch.expression) = value;
                for (int v = 0; v < OPL_VOICES; ++v) {
                    if (voices_[v].on && voices_[v].channel == c) set_levels(v);
                }
                break;
            case CC_SUSTAIN:
                ch.sustain = value >= 64;
                if (!ch.sustain) {
                    for (int v = 0; v < OPL_VOICES; ++v) {
                        if (voices_[v].on && voices_[v].held && voices_[v].channel == c) off_or_defer(v);
                    }
                }
                break;
            case CC_RPN_LSB: ch.rpn = (ch.rpn & 0x3F80) | value; break;
            case CC_RPN_MSB: ch.rpn = (ch.rpn & 0x7F) | value << 7; break;
            case CC_DATA_ENTRY:
                if (ch.rpn == 0) ch.bend_range = value;
                break;
            case CC_ALL_SOUND_OFF:
            case CC_ALL_NOTES_OFF:
                for (int v = 0; v < OPL_VOICES; ++v) {
                    if (voices_[v].on && voices_[v].channel == c) off_or_defer(v);
                }
                break;
            case CC_RESET:
                ch.expression = 127;
                ch.bend = 8192;
                ch.sustain = false;
                ch.rpn = 0x3FFF;
                for (int v = 0; v < OPL_VOICES; ++v) {
                    if (voices_[v].on && voices_[v].channel == c) {
                        if (voices_[v].held) off_or_defer(v);
                        set_levels(v);
                        set_pitch(v, true);
                    }
                }
                break;
            default: break;
        }
    }

    void note_on(int c, int note, int velocity) {
        int index = channels_[c].program;
        if (c == PERCUSSION_CHANNEL) {
            if (note < FIRST_PERCUSSION_NOTE || note > LAST_PERCUSSION_NOTE) return;  // GENMIDI has no such drum
            index = BANK_MELODIC + note - FIRST_PERCUSSION_NOTE;
        }
        const BankInstrument& instrument = bank_.instruments[index];
        // The same note again on its channel ends the one before.
        for (int v = 0; v < OPL_VOICES; ++v) {
            if (voices_[v].on && voices_[v].channel == c && voices_[v].note == note) key_off(v);
        }
        const int v = choose_voice(index);
        Voice& voice = voices_[v];
        if (voice.on) key_off(v);
        if (voice.instrument != index) {
            const OperatorSet set = instrument_set(instrument);
            for (int k = 0; k < 11; ++k) {
                if (k != SET_MODULATOR_LEVEL && k != SET_CARRIER_LEVEL) write(set_register(v, k), set[k]);
            }
            voice.instrument = index;
            voice.levels[0] = voice.levels[1] = 0xFF;
            if (c == PERCUSSION_CHANNEL) note_drum(set);
        }
        voice.channel = c;
        voice.note = note;
        voice.velocity = velocity;
        voice.held = false;
        voice.pitch = (instrument.fixed_pitch ? instrument.fixed_note : note) + instrument.note_offset;
        voice.on_tick = tick_;
        voice.age = ++clock_;
        set_levels(v);
        voice.on = true;
        set_pitch(v, false);
    }

    void note_off(int c, int note) {
        for (int v = 0; v < OPL_VOICES; ++v) {
            Voice& voice = voices_[v];
            if (!voice.on || voice.channel != c || voice.note != note || voice.held) continue;
            if (channels_[c].sustain)
                voice.held = true;
            else
                off_or_defer(v);
        }
    }

    void off_or_defer(int v) {
        if (voices_[v].on_tick == tick_) {
            if (std::find(deferred_.begin(), deferred_.end(), v) == deferred_.end()) deferred_.push_back(v);
        } else {
            release(v);
        }
    }

    void release(int v) {
        key_off(v);
        voices_[v].age = ++clock_;
    }

    void key_off(int v) {
        Voice& voice = voices_[v];
        voice.on = false;
        voice.held = false;
        voice.note = -1;
        deferred_.erase(std::remove(deferred_.begin(), deferred_.end(), v), deferred_.end());
        write(static_cast<uint8_t>(REG_KEY_BLOCK + v), voice.key_block & ~KEY_ON);
    }

    int choose_voice(int index) {
        int best = -1;
        // A free voice with the instrument already in place, else the free one
        // released longest ago, else the note that started first.
        for (int v = 0; v < OPL_VOICES; ++v) {
            if (!voices_[v].on && voices_[v].instrument == index && (best < 0 || voices_[v].age < voices_[best].age)) {
                best = v;
            }
        }
        if (best >= 0) return best;
        for (int v = 0; v < OPL_VOICES; ++v) {
            if (!voices_[v].on && (best < 0 || voices_[v].age < voices_[best].age)) best = v;
        }
        if (best >= 0) return best;
        for (int v = 0; v < OPL_VOICES; ++v) {
            if (best < 0 || voices_[v].age < voices_[best].age) best = v;
        }
        return best;
    }

    static OperatorSet instrument_set(const BankInstrument& n) {
        return {n.modulator.characteristic,
                static_cast<uint8_t>(n.modulator.scale | n.modulator.level),
                n.carrier.characteristic,
                static_cast<uint8_t>(n.carrier.scale | n.carrier.level),
                n.modulator.attack_decay,
                n.carrier.attack_decay,
                n.modulator.sustain_release,
                n.carrier.sustain_release,
                n.modulator.waveform,
                n.carrier.waveform,
                n.feedback};
    }

    void note_drum(const OperatorSet& set) {
        const OperatorSet key = set_key(set);
        if (std::find(out_.drums.begin(), out_.drums.end(), key) == out_.drums.end()) out_.drums.push_back(key);
    }

    // 40 log10(x / 127), General MIDI's loudness of a velocity or volume, in 0.75 dB
    // steps of attenuation.
    static double steps_of(int x) { return x <= 0 ? 64 : -40 * std::log10(x / 127.0) / 0.75; }

    void set_levels(int v) {
        Voice& voice = voices_[v];
        const Channel& ch = channels_[voice.channel];
        const BankInstrument& n = bank_.instruments[voice.instrument];
        const int steps =
            static_cast<int>(std::lround(steps_of(voice.velocity) + steps_of(ch.volume) + steps_of(ch.expression)));
        auto level = [&](const OplOperator& op) {
            return static_cast<uint8_t>(op.scale | std::min<int>(MOST_ATTENUATION, op.level + steps));
        };
        const uint8_t carrier = level(n.carrier);
        const uint8_t modulator =
            n.feedback & 1 ? level(n.modulator) : static_cast<uint8_t>(n.modulator.scale | n.modulator.level);
        if (voice.levels[0] != modulator) write(set_register(v, SET_MODULATOR_LEVEL), voice.levels[0] = modulator);
        if (voice.levels[1] != carrier) write(set_register(v, SET_CARRIER_LEVEL), voice.levels[1] = carrier);
    }

    void set_pitch(int v, bool bend_only) {
        Voice& voice = voices_[v];
        const Channel& ch = channels_[voice.channel];
        const double note = voice.pitch + (ch.bend - 8192) / 8192.0 * ch.bend_range;
        const Pitch p = pitch_of(440 * std::pow(2.0, (note - 69) / 12));
        const uint8_t key_block = p.key_block | KEY_ON;
        if (bend_only && key_block == voice.key_block && p.fnumber_low == voice_fnumber_[v]) return;
        write(static_cast<uint8_t>(REG_FNUMBER + v), p.fnumber_low);
        write(static_cast<uint8_t>(REG_KEY_BLOCK + v), key_block);
        voice.key_block = key_block;
        voice_fnumber_[v] = p.fnumber_low;
    }

    const Bank& bank_;
    OplStream& out_;
    Channel channels_[16];
    Voice voices_[OPL_VOICES];
    uint8_t voice_fnumber_[OPL_VOICES] = {};
    std::vector<int> deferred_;
    uint32_t tick_ = 0;
    uint64_t clock_ = 0;
};

}  // namespace

Diagnostics drive_opl(const Score& score, const Bank& bank, uint16_t divisor, const std::string& name,
                      OplStream& stream) {
    stream = OplStream();
    stream.divisor = divisor;
    const double seconds = score.length_us / 1e6;
    if (seconds > MOST_MUSIC_SECONDS) {
        return Diagnostic{.code = DiagnosticCode::music_too_long,
                          .file = name,
                          .words = std::to_string(static_cast<long>(seconds / 60)) +
                                   " minutes of music; a show takes an hour at most"};
    }
    const double ticks_a_us = PIT_HZ / (divisor * 1e6);
    auto tick_of = [&](int64_t us) { return static_cast<uint32_t>(std::llround(us * ticks_a_us)); };
    Driver driver(bank, stream);
    driver.at(0);
    driver.start();
    uint32_t last = 0;
    for (const ScoreEvent& e : score.events) {
        const uint32_t tick = tick_of(e.time_us);
        // Offs that wait a tick come in the next, whenever the next event is.
        if (tick > last + 1 && driver.deferring()) driver.at(last + 1);
        if (tick != last) driver.at(tick);
        last = tick;
        driver.event(e);
    }
    // Whatever still sounds stops at the end, a tick after the last note started.
    const uint32_t end = std::max(tick_of(score.length_us), last + 1);
    if (driver.deferring() && last + 1 < end) driver.at(last + 1);
    driver.at(end);
    driver.finish();
    stream.length = end;
    for (int64_t bar : score.bar_lines) {
        const uint32_t t = tick_of(bar);
        if (t > 0 && t < end && (stream.cut_points.empty() || t > stream.cut_points.back()))
            stream.cut_points.push_back(t);
    }
    if (score.bar_lines.empty()) {
        // No bars to cut at (SMPTE time): whole seconds.
        stream.cut_points_are_bars = false;
        const double per_second = PIT_HZ / static_cast<double>(divisor);
        for (int s = 1; s * per_second < end; ++s)
            stream.cut_points.push_back(static_cast<uint32_t>(std::lround(s * per_second)));
    }
    stream.voices_used = voices_sounding(stream.writes);
    return {};
}

Diagnostics drive_midi_file(const std::string& bytes, const std::string& name, OplStream& stream,
                            std::vector<Diagnostic>& notes) {
    if (!is_midi_file(bytes)) {
        return Diagnostic{.code = DiagnosticCode::not_midi,
                          .file = name,
                          .offset = 0,
                          .words = "not a standard MIDI file (it starts with neither MThd nor RIFF's RMID)"};
    }
    Score score;
    Bank bank;
    if (Diagnostics d = read_midi(bytes, name, score); !d.ok()) return d;
    notes.insert(notes.end(), score.notes.begin(), score.notes.end());
    if (Diagnostics d = read_default_bank(bank); !d.ok()) return d;
    if (Diagnostics d = drive_opl(score, bank, divisor_of(DEFAULT_TICK_HZ), name, stream); !d.ok()) return d;
    stream.kind = score.kind;
    return {};
}

}  // namespace brimshow::music
