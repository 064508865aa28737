// brimshow bench: what the show costs, counted in instructions on the real binary.
//
// Everything here is counted by the emulator, not timed: instructions per frame of
// the scroll loop (per band pixel, at every sub_offset, where the band shows ink and
// where it is blank), per pixel of the picture decoder, for the whole show at -t1 and
// -t8, and the bytes of the image by kind. Only the side figures are times: the
// emulator's own speed in a counted run, the wall time of the -t8 show in an
// uncounted run, and, on a photo given, the time of brimshow make and of the studio's
// builder. The same show's time in DOSBox is measured by scripts/time-in-dosbox, from
// a source tree. Last come the bytes a minute of music in the show's compact tune,
// for some of Freedoom's tracks. It reads nothing but its arguments (and Freedoom's
// package).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/builder/builder.h"
#include "host/capture/show_probe.h"
#include "host/cli/bench.h"
#include "host/cli/commands.h"
#include "host/cli/options.h"
#include "host/common/com_file.h"
#include "host/common/layout.h"
#include "host/common/machines.h"
#include "host/common/temporaries.h"
#include "host/emulator/emulator.h"
#include "host/pc/machine.h"
#include "show/contract.h"

namespace {

constexpr uint8_t ESC_PRESSED = 0x01;  // the make code of Esc

struct BenchOptions {
    std::string photo, studio_builder;
};

const brimshow::Command<BenchOptions>& bench_command() {
    using namespace brimshow;
    static const Command<BenchOptions> command{
        "bench",
        "count what the show costs: instructions per frame and pixel, bytes",
        {"SHOW.COM [--photo FILE] [--studio-builder FILE.js]"},
        "Runs the show in the emulator and prints what it costs: instructions per frame and per band pixel, per "
        "decoded pixel, for the whole show at -t1 and -t8, and the bytes of code, data and assets. It also times "
        "the emulator (the counted runs, and the -t8 show once more without counts). In a source tree, "
        "scripts/time-in-dosbox times the -t8 show in DOSBox. Last, the bytes a minute of some of Freedoom's tracks "
        "as the show's compact tune, as raw register writes and as MIDI.",
        {{{"photo", 0, "FILE",
           "also time brimshow make of a show from this photo, scaled to 4000 x 3000 with a camera's grain", nullptr},
          set_text<&BenchOptions::photo>},
         {{"studio-builder", 0, "FILE.js",
           "and the studio's WebAssembly builder (studio-wasm/builder.js of a build) on the same photo, under Node "
           "on one core",
           nullptr},
          set_text<&BenchOptions::studio_builder>}},
        ""};
    return command;
}

struct ShowFigures {
    emulator::Result result;
    std::vector<uint64_t> frame_starts;
    std::vector<pc::ServiceCall> calls;
    uint64_t waited = 0;  // of result.instructions, those the processor idled through
    uint32_t frames = 0, polls = 0;
    double seconds = 0;
    double executed_mips() const { return static_cast<double>(result.instructions - waited) / seconds / 1e6; }
};

bool run_show(const std::vector<uint8_t>& image, const std::string& tail, bool counted, ShowFigures& figures) {
    pc::Machine machine;
    probe::count_frames(machine, image);
    // A text that starts again goes on until Esc: one round, and Esc at its last poll.
    if (probe::ShowLength length; probe::show_length(image, tail, length) && length.again) {
        machine.schedule_key({pc::KeyEvent::When::poll, length.polls, ESC_PRESSED});
    }
    emulator::Emulator emu(machine);
    emulator::Options options;
    options.tail = tail;
    options.count_instructions = counted;
    options.time_budget_seconds = 0;  // the show's own length bounds the run
    if (const uint64_t needed = probe::show_budget(image, tail)) options.instruction_budget = needed;
    // A tune that plays on at the closing screen is ended there by a key, as a viewer would.
    if (const uint64_t key_at = probe::closing_key_at(image, tail)) {
        machine.schedule_key({pc::KeyEvent::When::instruction, key_at, probe::CLOSING_KEY});
        options.count_instructions = true;
    }
    std::string error;
    if (!emu.load(image, options, error)) {
        std::fprintf(stderr, "brimshow bench: %s\n", error.c_str());
        return false;
    }
    auto started = std::chrono::steady_clock::now();
    figures.result = emu.run();
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    figures.frame_starts = emu.counted_store_instructions();
    figures.waited = emu.waited_instructions();
    figures.calls = machine.calls();
    figures.frames = probe::frames(machine);
    figures.polls = static_cast<uint32_t>(machine.polls());
    if (figures.result.ending != emulator::Ending::program_end) {
        std::fprintf(stderr, "brimshow bench: the show did not end: %s\n", figures.result.message.c_str());
        return false;
    }
    return true;
}

struct Spread {
    uint64_t min = 0, median = 0, max = 0;
    size_t count = 0;
};

Spread spread(std::vector<uint64_t> values) {
    Spread s;
    s.count = values.size();
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    s.min = values.front();
    s.median = values[values.size() / 2];
    s.max = values.back();
    return s;
}

double per_pixel(uint64_t instructions) { return static_cast<double>(instructions) / BAND_PIXELS; }

// The plain scroll loop at -t1: frame f (from 0) shows position f / GLYPH_WIDTH at
// sub_offset f % GLYPH_WIDTH. Whether the band shows ink follows from the text and
// the font in the image: the glyphs from the position on that reach into the band,
// the last one holding its rightmost pixel.
void print_plain_scroll_loop(const std::vector<uint8_t>& image, const builder::AssetOffsets& at,
                             const ShowFigures& slow) {
    auto carried = [&](uint32_t offset) -> const uint8_t* { return image.data() + (offset - IMAGE_ORIGIN); };
    const uint8_t* text_bytes = carried(at.text);
    const uint8_t* font_bytes = carried(at.font);
    auto blank_code = [&](uint8_t code) {
        const uint8_t* glyph = font_bytes + (code - FIRST_CODE) * GLYPH_BYTES;
        return std::all_of(glyph, glyph + GLYPH_BYTES, [](uint8_t b) { return b == 0; });
    };
    std::vector<uint64_t> inked[GLYPH_WIDTH], blank[GLYPH_WIDTH], all;
    for (size_t f = 0; f + 1 < slow.frame_starts.size(); ++f) {
        const uint64_t cost = slow.frame_starts[f + 1] - slow.frame_starts[f];
        const uint32_t position = static_cast<uint32_t>(f / GLYPH_WIDTH),
                       offset = static_cast<uint32_t>(f % GLYPH_WIDTH);
        bool ink = false;
        for (uint32_t k = 0; k <= (offset + SCREEN_WIDTH - 1) / GLYPH_WIDTH && !ink; ++k) {
            ink = !blank_code(text_bytes[position + k]);
        }
        (ink ? inked : blank)[offset].push_back(cost);
        all.push_back(cost);
    }
    std::printf(
        "scroll loop at -t1, per frame (per band pixel), over %zu whole frames; a poll in every\n"
        "frame at sub_offset 0\n",
        all.size());
    std::printf("  sub_offset   inked: min     median  max                 blank: min     median  max\n");
    double worst = 0;
    for (int s = 0; s < GLYPH_WIDTH; ++s) {
        Spread a = spread(inked[s]), b = spread(blank[s]);
        worst = std::max({worst, per_pixel(a.max), per_pixel(b.max)});
        std::printf("  %2d   %7llu %7llu %7llu (%.3f)   %7llu %7llu %7llu (%.3f)\n", s, (unsigned long long)a.min,
                    (unsigned long long)a.median, (unsigned long long)a.max, per_pixel(a.max),
                    (unsigned long long)b.min, (unsigned long long)b.median, (unsigned long long)b.max,
                    per_pixel(b.max));
    }
    Spread whole = spread(all);
    std::printf("  all frames: min %llu, median %llu, max %llu; at most %.3f instructions per band pixel\n\n",
                (unsigned long long)whole.min, (unsigned long long)whole.median, (unsigned long long)whole.max, worst);
}

}  // namespace

brimshow::CommandText brimshow::bench_text() { return bench_command().text(); }

int brimshow::command_bench(int argc, char** argv) {
    BenchOptions options;
    Words words;
    if (const int done = read_options(bench_command(), argc, argv, options, words); done >= 0) return done;
    const std::string usage = help_text(bench_text());
    if (words.operands.empty()) return usage_error("bench", usage, "no show given");
    if (words.operands.size() > 1) {
        return usage_error("bench", usage, "one program at a time, not " + words.operands[1] + " as well");
    }
    const std::string &photo = options.photo, &studio_builder = options.studio_builder;
    if (!studio_builder.empty() && photo.empty()) {
        return usage_error("bench", usage, "--studio-builder times a make of --photo: give both");
    }
    const std::string& com = words.operands[0];
    std::vector<uint8_t> image;
    std::string error;
    if (!brimshow::read_com_file(com, image, error)) {
        std::fprintf(stderr, "brimshow bench: %s\n", error.c_str());
        return 1;
    }
    if (!brimshow::check_stored_speed(image, error)) {
        std::fprintf(stderr, "brimshow bench: %s: %s\n", com.c_str(), error.c_str());
        return 1;
    }
    // Ctrl-C ends the run in hand, and the bench with it.
    brimshow::StopSignalsDeferred deferred;
    // The sizes come from the show's own asset table; the split of the image into code
    // and data from the layout that the build wrote for the image this program carries.
    builder::AssetOffsets at;
    if (const brimshow::Diagnostics problems = builder::read_asset_offsets(image, at); !problems.ok()) {
        std::fprintf(stderr, "brimshow bench: %s: %s\n", com.c_str(), brimshow::diagnostics_text(problems).c_str());
        return 1;
    }
    auto carried = [&](uint32_t offset) -> const uint8_t* { return image.data() + (offset - IMAGE_ORIGIN); };
    auto string_bytes = [&](uint32_t offset) {
        const uint8_t* begin = carried(offset);
        return static_cast<uint32_t>(
            std::find(begin, static_cast<const uint8_t*>(image.data() + image.size()), uint8_t{TEXT_END}) - begin + 1);
    };
    const uint32_t picture = static_cast<uint32_t>(image.size() - (at.picture - IMAGE_ORIGIN)), font = at.font_bytes(),
                   text = string_bytes(at.text), closing = string_bytes(at.closing);
    const uint32_t assets = picture + font + text + closing;
    const bool core = brimshow::is_core_show(image);
    const builder::ShowLayout layout = core ? builder::core_image_layout() : builder::image_layout();
    const bool our_image =
        !core && image.size() == layout.image_bytes + assets && at.font == IMAGE_ORIGIN + layout.image_bytes;
    const uint32_t bss = static_cast<uint32_t>(layout.bss_bytes);

    std::printf("BRIMSHOW benchmark of %s (instructions as the emulator counts them)\n\n", com.c_str());
    std::printf("bytes\n");
    std::printf("  image                      %6zu\n", image.size());
    if (our_image) {
        std::printf("  code                       %6zu\n", layout.code_bytes);
        std::printf("  small data                 %6zu\n", layout.data_bytes);
    }
    if (core) print_core_bytes(image);
    std::printf("  code and small data        %6zu   (everything but the assets)\n", image.size() - assets);
    std::printf("  assets                     %6u   (picture %u, font %u, scroll text %u, closing text %u)\n", assets,
                picture, font, text, closing);
    std::printf("  BSS                        %6u\n", bss);
    std::printf("  segment headroom           %6ld   (from the end of the image to the BSS, below 2 KB of stack)\n\n",
                core ? brimshow::core_segment_headroom(image.size()) : brimshow::segment_headroom(image.size()));
    std::fflush(stdout);
    print_core_figures(image);
    std::fflush(stdout);

    ShowFigures slow, fast, uncounted;
    if (!run_show(image, "", true, slow) || !run_show(image, " -t8", true, fast) ||
        !run_show(image, " -t8", false, uncounted)) {
        return 1;
    }

    // A core show's frames are counted above, where its pace does not hold them back.
    if (!core) print_plain_scroll_loop(image, at, slow);

    if (probe::DecoderCost decoder; probe::measure_decoder(image, decoder)) {
        std::printf("picture decoder\n  %llu instructions for %u pixels: %.3f per pixel%s\n\n",
                    (unsigned long long)decoder.instructions(), SCREEN_PIXELS,
                    static_cast<double>(decoder.instructions()) / SCREEN_PIXELS,
                    decoder.to_band ? "" : " (to its last pixel: the fade-in follows)");
    }

    std::printf("whole show\n");
    probe::ShowLength paced;
    for (const auto& [tail, run] : {std::pair<const char*, const ShowFigures*>{"", &slow}, {" -t8", &fast}}) {
        std::printf("  -t%c: %llu instructions, %u frames, %u polls", tail[0] == 0 ? '1' : '8',
                    (unsigned long long)run->result.instructions, run->frames, run->polls);
        const bool length = core && probe::show_length(image, tail, paced);
        if (length && paced.ticks != 0) {
            std::printf(", %u ticks of its clock: %.2f s on a %s (the clock idles between frames)", paced.ticks,
                        paced.seconds(), std::string(brimshow::DEFAULT_MACHINE.label).c_str());
        }
        if (length && paced.again) std::printf("; the text's first round, then Esc");
        std::printf("\n");
    }
    std::printf("\n");

    std::printf("side figures (times, which vary with the machine)\n");
    const bool same = uncounted.frames == fast.frames && uncounted.polls == fast.polls;
    const char* unlike = same ? "" : ", BUT NOT THE SAME FRAMES AND POLLS AS THE COUNTED RUN";
    if (slow.waited == 0 && fast.waited == 0) {
        std::printf("  counted run: %.1f million instructions a second (-t1 show, %.1f s; -t8 show, %.1f s)\n",
                    slow.executed_mips(), slow.seconds, fast.seconds);
        std::printf("  uncounted run: -t8 show in %.1f s (%.1f million instructions a second)%s\n", uncounted.seconds,
                    fast.result.instructions / uncounted.seconds / 1e6, unlike);
    } else {
        // A show that waits for its clock's ticks (its pace, its fades and pauses) runs
        // far fewer instructions than its count, which the idle moves on: the emulator
        // skips that at once, so the rate is of the instructions executed alone.
        std::printf(
            "  counted run: %.1f million instructions a second, the clock's idle left out (-t1 show, %.1f "
            "million executed in %.2f s; -t8 show, %.1f million in %.2f s)\n",
            slow.executed_mips(), (slow.result.instructions - slow.waited) / 1e6, slow.seconds,
            (fast.result.instructions - fast.waited) / 1e6, fast.seconds);
        std::printf("  uncounted run: -t8 show in %.2f s (%.1f million instructions a second, the idle left out)%s\n",
                    uncounted.seconds, (fast.result.instructions - fast.waited) / uncounted.seconds / 1e6, unlike);
    }
    std::fflush(stdout);
    if (!photo.empty()) {
        std::printf("  brimshow make of %s at 4000 x 3000: %s\n", photo.c_str(), time_make_of_a_photo(photo).c_str());
        std::fflush(stdout);
    }
    if (!studio_builder.empty()) {
        std::printf("  the studio's builder, the same photo: %s\n",
                    time_studio_make_of_a_photo(studio_builder, photo).c_str());
    }
    std::vector<std::pair<std::string, brimshow::music::OplStream>> tunes;
    std::printf("\nmusic: Freedoom's tracks through our OPL2 driver at 140 ticks a second\n%s",
                brimshow::music_figures(&tunes).c_str());
    std::fflush(stdout);
    std::printf("%s", brimshow::player_figures(tunes).c_str());
    if (!same) return 1;
    return 0;
}
