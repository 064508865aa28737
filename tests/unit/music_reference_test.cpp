// Our music against references none of us wrote.
//  - AdPlug's own rendering of an AdLib file (its player driving its Nuked OPL3 at the
//    player's own ticks, as adplay plays it) against ours of the same file compiled
//    into the show's tune, twice: replayed by the tune's reference player, and made
//    into a show that our emulator runs, its writes to the chip rendered as a
//    recording's sound track is. The loudness envelopes (RMS in 10 ms) correlate, and
//    the log-spectral distance of the spectra (frames of 2,048 samples, 10 ms apart,
//    within 60 dB of the loudest bin) is a few dB.
//  - FluidSynth, another synthesiser with a General MIDI soundfont of Debian's,
//    rendering a Freedoom track, against our driver's rendering of it: timbres differ
//    (a sampled orchestra against two-operator FM), so we compare what they share,
//    where the notes start and which pitches sound. The onset curves (spectral flux,
//    10 ms a step) correlate best at a lag of at most 20 ms, and the chroma (the
//    energy of the twelve pitch classes, 100 ms a frame) correlates best as it is,
//    not transposed.
#include <adplug/adplug.h>
#include <adplug/nemuopl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/builder/make.h"
#include "host/builder/pieces.h"
#include "host/capture/runs.h"
#include "host/capture/text_png.h"
#include "host/common/files.h"
#include "host/music/adplug_reader.h"
#include "host/music/genmidi.h"
#include "host/music/midi_file.h"
#include "host/music/opl_driver.h"
#include "host/music/sound.h"
#include "host/music/tune.h"
#include "tests/unit/folders.h"
#include "tests/unit/music_fixtures.h"

namespace brimshow::music {
namespace {

using testing::ok;

constexpr int RATE = SOUND_RATE;
constexpr size_t HOP = RATE / 100;  // 10 ms
constexpr size_t FRAME = 2048;
constexpr char SOUNDFONT[] = "/usr/share/sounds/sf2/TimGM6mb.sf2";

using Signal = std::vector<double>;

Signal to_signal(const std::vector<int16_t>& samples) { return Signal(samples.begin(), samples.end()); }

// The show's sound of a stream: compiled, replayed by the reference player, rendered.
Signal ours(const OplStream& stream) {
    CompiledTune tune;
    ReplayedTune replayed;
    std::string error;
    EXPECT_TRUE(ok(compile_tune(stream, stream.length, tune), error)) << error;
    EXPECT_TRUE(ok(replay_tune(tune.bytes, 1, replayed), error)) << error;
    return to_signal(render_sound(sound_of(replayed, true), replayed.ticks * stream.tick_seconds()));
}

// The show's sound of a stream as a made show plays it: laid down under a picture and a
// short text (so that the closing screen stands while the tune plays on), run in our
// emulator to its end, the chip's writes rendered from the player's first on.
Signal ours_in_a_show(const OplStream& stream, const std::string& name) {
    builder::MakeRequest request;
    std::string error, picture;
    EXPECT_TRUE(read_file(CREDITS_PNG, picture, error)) << error;
    request.picture = {"credits.png", picture};
    request.text = {"text.txt", "MUSIC."};
    request.music_name = name;
    request.music = stream;
    builder::MakeResult made;
    const Diagnostics d = builder::make_show(request, made);
    EXPECT_TRUE(d.ok()) << diagnostics_text(d);
    ShowPictures shown;
    EXPECT_TRUE(show_pictures(made.com, "", true, DEFAULT_CONSOLE_FONT, shown, error, true)) << error;
    // The tune's first tick is the clock's first after the player's reset of the chip
    // (before which the show looked for the AdLib by its timers, registers 2 to 4).
    builder::ShowMusic carried;
    EXPECT_TRUE(builder::read_show_music(made.com, carried));
    double start = shown.seconds;
    for (const SoundWrite& w : shown.sound) {
        if (w.device == SoundDevice::opl2 && (w.reg < 0x02 || w.reg > 0x04)) {
            start = w.seconds + carried.divisor / static_cast<double>(TIMER_INPUT_HZ);
            break;
        }
    }
    std::vector<SoundWrite> writes;
    for (SoundWrite w : shown.sound) {
        w.seconds = std::max(0.0, w.seconds - start);
        writes.push_back(w);
    }
    return to_signal(render_sound(writes, shown.seconds - start));
}

// AdPlug's own: its player on its Nuked OPL3, each tick's samples after its writes.
Signal adplugs(const std::string& path) {
    CNemuopl opl(RATE);
    std::unique_ptr<CPlayer> player(CAdPlug::factory(path, &opl));
    EXPECT_TRUE(player);
    Signal out;
    if (!player) return out;
    double carry = 0;
    std::vector<short> stereo;
    for (bool more = true; more && out.size() < 600u * RATE;) {
        more = player->update();
        const double due = RATE / player->getrefresh() + carry;
        const size_t count = static_cast<size_t>(due);
        carry = due - count;
        stereo.resize(2 * count);
        opl.update(stereo.data(), static_cast<int>(count));
        for (size_t i = 0; i < count; ++i) out.push_back(stereo[2 * i]);
    }
    return out;
}

Signal read_wav(const std::string& path) {
    std::string bytes, error;
    EXPECT_TRUE(read_file(path, bytes, error)) << error;
    Signal out;
    // RIFF chunks: find "fmt " and "data".
    int channels = 1;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = static_cast<uint8_t>(bytes[at + 4]) | static_cast<uint8_t>(bytes[at + 5]) << 8 |
                              static_cast<uint8_t>(bytes[at + 6]) << 16 | static_cast<uint8_t>(bytes[at + 7]) << 24;
        if (bytes.compare(at, 4, "fmt ") == 0) channels = static_cast<uint8_t>(bytes[at + 10]);
        if (bytes.compare(at, 4, "data") == 0) {
            const auto* s = reinterpret_cast<const int16_t*>(bytes.data() + at + 8);
            const size_t count = std::min<size_t>(size, bytes.size() - at - 8) / 2 / channels;
            for (size_t i = 0; i < count; ++i) {
                double sum = 0;
                for (int c = 0; c < channels; ++c) sum += s[i * channels + c];
                out.push_back(sum / channels);
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return out;
}

void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * M_PI / len);
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wn = 1;
            for (size_t k = 0; k < len / 2; ++k, wn *= w) {
                const auto u = a[i + k], v = a[i + k + len / 2] * wn;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// Power spectra of Hann-windowed frames, `hop` samples apart.
std::vector<Signal> spectra(const Signal& s, size_t hop) {
    std::vector<Signal> frames;
    std::vector<std::complex<double>> a(FRAME);
    for (size_t at = 0; at + FRAME <= s.size(); at += hop) {
        for (size_t i = 0; i < FRAME; ++i) a[i] = s[at + i] * (0.5 - 0.5 * std::cos(2 * M_PI * i / FRAME));
        fft(a);
        Signal p(FRAME / 2);
        for (size_t i = 0; i < FRAME / 2; ++i) p[i] = std::norm(a[i]);
        frames.push_back(std::move(p));
    }
    return frames;
}

double correlation(const Signal& a, const Signal& b, long lag = 0) {
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const long j = static_cast<long>(i) + lag;
        if (j < 0 || j >= static_cast<long>(b.size())) continue;
        sa += a[i], sb += b[j], saa += a[i] * a[i], sbb += b[j] * b[j], sab += a[i] * b[j];
        ++n;
    }
    const double cov = sab - sa * sb / n, va = saa - sa * sa / n, vb = sbb - sb * sb / n;
    return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0;
}

Signal envelope(const Signal& s) {
    Signal e;
    for (size_t at = 0; at + HOP <= s.size(); at += HOP) {
        double sum = 0;
        for (size_t i = 0; i < HOP; ++i) sum += s[at + i] * s[at + i];
        e.push_back(std::sqrt(sum / HOP));
    }
    return e;
}

// The mean over frames of the RMS difference of their spectra in dB, each floored 60 dB
// below the loudest bin of both; frames where both are silent are left out.
double log_spectral_distance(const std::vector<Signal>& a, const std::vector<Signal>& b) {
    double loudest = 0;
    for (const auto* frames : {&a, &b}) {
        for (const Signal& f : *frames) {
            for (double p : f) loudest = std::max(loudest, p);
        }
    }
    const double floor = loudest * 1e-6;
    double total = 0;
    size_t counted = 0;
    for (size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
        double sum = 0;
        bool heard = false;
        for (size_t i = 0; i < a[k].size(); ++i) {
            const double x = std::max(a[k][i], floor), y = std::max(b[k][i], floor);
            heard |= x > floor || y > floor;
            const double d = 10 * std::log10(x / y);
            sum += d * d;
        }
        if (!heard) continue;
        total += std::sqrt(sum / a[k].size());
        ++counted;
    }
    return counted ? total / counted : 0;
}

// Spectral flux: how much louder each bin got since the frame before, in log power.
Signal onsets(const std::vector<Signal>& frames) {
    Signal flux(frames.size(), 0);
    for (size_t k = 1; k < frames.size(); ++k) {
        for (size_t i = 1; i < frames[k].size(); ++i) {
            const double rise = std::log1p(frames[k][i] * 1e-6) - std::log1p(frames[k - 1][i] * 1e-6);
            if (rise > 0) flux[k] += rise;
        }
    }
    return flux;
}

// The energy of each pitch class, from the bins between 80 Hz and 2 kHz.
std::vector<std::array<double, 12>> chroma(const std::vector<Signal>& frames) {
    std::vector<std::array<double, 12>> out;
    for (const Signal& f : frames) {
        std::array<double, 12> c{};
        for (size_t i = 1; i < f.size(); ++i) {
            const double hz = static_cast<double>(i) * RATE / FRAME;
            if (hz < 80 || hz > 2000) continue;
            const long pitch = std::lround(12 * std::log2(hz / 440) + 69);
            c[static_cast<size_t>(pitch % 12)] += f[i];
        }
        out.push_back(c);
    }
    return out;
}

TEST(Reference, OurTuneSoundsAsAdPlugPlaysTheFile) {
    ScratchFolder folder("reference");
    struct Case {
        const char* name;
        std::string bytes;
        double least_correlation, most_distance_db;
    } cases[] = {
        // The HSC keeps its own tick (twice its 18.2 Hz); the IMF's 560 Hz is put on 140.
        {"song.hsc", testing::hsc_file(), 0.99, 3},
        {"scale.imf", testing::imf_file(48), 0.95, 3},
    };
    for (const Case& c : cases) {
        const std::string path = folder.path() + "/" + c.name;
        testing::write_bytes(path, c.bytes);
        OplStream stream;
        std::vector<Diagnostic> notes;
        std::string error;
        ASSERT_TRUE(ok(read_adplug(path, c.name, stream, notes), error)) << error;
        const Signal a = adplugs(path);
        ASSERT_GT(a.size(), static_cast<size_t>(RATE));
        // AdPlug's first note is at its start, as the tune's is, and the show's once its
        // player has begun; the lag at which they agree best is looked for close by.
        for (const bool in_a_show : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (in_a_show ? ", as a made show plays it" : ", replayed"));
            Signal b = in_a_show ? ours_in_a_show(stream, c.name) : ours(stream);
            const Signal ea = envelope(a), eb = envelope(b);
            long best_lag = 0;
            double r = -1;
            for (long lag = -3; lag <= 3; ++lag) {  // 30 ms either way
                const double at = correlation(ea, eb, lag);
                if (at > r) r = at, best_lag = lag;
            }
            const double lsd = log_spectral_distance(spectra(a, HOP), spectra(b, HOP));
            std::printf("%s%s: %.1f s, envelopes correlate %.4f (at %ld ms), log-spectral distance %.2f dB\n", c.name,
                        in_a_show ? " in a show" : "", a.size() / double(RATE), r, best_lag * 10, lsd);
            EXPECT_GT(r, c.least_correlation);
            EXPECT_LT(lsd, c.most_distance_db);
        }
    }
}

TEST(Reference, OurDriverPlaysTheNotesFluidSynthPlays) {
    ASSERT_EQ(access(SOUNDFONT, R_OK), 0) << SOUNDFONT << " is missing: Debian's timgm6mb-soundfont has it";
    ScratchFolder folder("fluidsynth");
    Bank bank;
    std::string error;
    ASSERT_TRUE(ok(read_default_bank(bank), error)) << error;
    for (const char* lump : {"D_RUNNIN", "D_DM2TTL"}) {
        SCOPED_TRACE(lump);
        const std::string midi = testing::freedoom_track(lump);
        const std::string mid = folder.path() + "/" + lump + ".mid", wav = folder.path() + "/" + lump + ".wav";
        testing::write_bytes(mid, midi);
        const std::string command = std::string("fluidsynth -ni -q -g 1 -r 48000 -F '") + wav + "' " + SOUNDFONT +
                                    " '" + mid + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        Score score;
        OplStream stream;
        ASSERT_TRUE(ok(read_midi(midi, lump, score), error)) << error;
        ASSERT_TRUE(ok(drive_opl(score, bank, divisor_of(DEFAULT_TICK_HZ), lump, stream), error)) << error;
        // The first minute, or all of a shorter track.
        Signal a = read_wav(wav), b = ours(stream);
        const size_t length = std::min({a.size(), b.size(), static_cast<size_t>(60 * RATE)});
        a.resize(length);
        b.resize(length);
        const Signal fa = onsets(spectra(a, HOP)), fb = onsets(spectra(b, HOP));
        long best_lag = 0;
        double best = -1;
        for (long lag = -20; lag <= 20; ++lag) {  // 200 ms either way
            const double r = correlation(fa, fb, lag);
            if (r > best) best = r, best_lag = lag;
        }
        // The pitch classes frame by frame, as a correlation across the twelve, ours
        // transposed by 0 to 11 semitones: a driver that plays the right notes agrees
        // best untransposed.
        const auto ca = chroma(spectra(a, RATE / 10)), cb = chroma(spectra(b, RATE / 10));
        auto agreement = [&](int semitones) {
            double sum = 0;
            size_t frames = 0;
            for (size_t k = 0; k < std::min(ca.size(), cb.size()); ++k) {
                Signal x(ca[k].begin(), ca[k].end()), y(12);
                for (int i = 0; i < 12; ++i) y[i] = cb[k][(i + semitones) % 12];
                sum += correlation(x, y);
                ++frames;
            }
            return frames ? sum / frames : 0;
        };
        const double pitches = agreement(0);
        double transposed = -1;
        for (int r = 1; r < 12; ++r) transposed = std::max(transposed, agreement(r));
        std::printf(
            "%s: onsets correlate %.3f at a lag of %ld ms (%.3f at 0); pitch classes %.3f (transposed, %.3f "
            "at best)\n",
            lump, best, best_lag * 10, correlation(fa, fb), pitches, transposed);
        EXPECT_LE(std::abs(best_lag), 2);
        EXPECT_GT(best, 0.5);
        EXPECT_GT(pitches, 0.2);
        EXPECT_GT(pitches, transposed + 0.05);
    }
}

}  // namespace
}  // namespace brimshow::music
