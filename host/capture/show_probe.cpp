#include "host/capture/show_probe.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "host/builder/builder.h"
#include "host/builder/pieces.h"
#include "host/common/com_file.h"
#include "host/emulator/emulator.h"
#include "host/pc/psp.h"

namespace probe {

static_assert(WINDOW_MOVES_BEFORE_BAND == 5 && SERVICES_BEFORE_SCROLL == 9);

uint32_t frame_marker(const std::vector<uint8_t>& program) {
    return static_cast<uint32_t>(brimshow::band_row_of(program)) * SCREEN_WIDTH;
}

void count_frames(pc::Machine& machine, const std::vector<uint8_t>& program) {
    machine.video().count_stores_at(frame_marker(program), WINDOW_MOVES_BEFORE_BAND);
}

uint32_t frames(const pc::Machine& machine) { return machine.counted_stores(); }

namespace {

constexpr size_t SPEED_AT = SPEED_SETTING_OFFSET - IMAGE_ORIGIN;  // in the file
constexpr size_t TABLE_AT = ASSET_TABLE_OFFSET - IMAGE_ORIGIN;
constexpr size_t TEXT_ENTRY = 3;  // picture, palette, font, scroll text, closing text
constexpr uint8_t SHORT_JUMP = 0xEB;

// The option as the program reads it: the first "-t" whose "-" stands at PSP offsets
// 50h to CDh, and the character after it.
bool option_step(const std::string& tail, uint8_t& step) {
    const auto psp = pc::build_psp(tail);
    for (size_t at = 0x50; at <= 0xCD; ++at) {
        if (psp[at] == '-' && psp[at + 1] == 't') {
            step = static_cast<uint8_t>(psp[at + 2] - '0');
            return true;
        }
    }
    return false;
}

uint32_t get_long(const std::vector<uint8_t>& com, size_t at) {
    return com[at] | com[at + 1] << 8 | com[at + 2] << 16 | static_cast<uint32_t>(com[at + 3]) << 24;
}

// A core show's text as the core reads it: the widths of its glyphs in order, from
// the font's directory; false for a text or font that runs out of the file.
bool core_glyph_widths(const std::vector<uint8_t>& com, std::vector<uint8_t>& widths) {
    const uint32_t font = get_long(com, TABLE_AT + 4 * 2), text = get_long(com, TABLE_AT + 4 * TEXT_ENTRY);
    if (font < IMAGE_ORIGIN || text < IMAGE_ORIGIN || text - IMAGE_ORIGIN >= com.size()) return false;
    for (size_t at = text - IMAGE_ORIGIN; at < com.size();) {
        const uint8_t code = com[at];
        if (code == TEXT_END) return true;
        if (code < FIRST_CODE) {
            at += core_text_code_bytes(code);
            continue;
        }
        const size_t entry = font - IMAGE_ORIGIN + static_cast<size_t>(code - FIRST_CODE) * CORE_GLYPH_ENTRY_BYTES;
        if (entry + CORE_GLYPH_ENTRY_BYTES > com.size() || com[entry + 2] == 0) return false;
        widths.push_back(com[entry + 2]);
        ++at;
    }
    return false;
}

// A core show's text, its codes and all, to its "$", and its glyphs' widths by code.
bool core_text(const std::vector<uint8_t>& com, std::vector<uint8_t>& text, std::vector<uint8_t>& widths_by_code) {
    const uint32_t font = get_long(com, TABLE_AT + 4 * 2), at = get_long(com, TABLE_AT + 4 * TEXT_ENTRY);
    if (font < IMAGE_ORIGIN || at < IMAGE_ORIGIN || at - IMAGE_ORIGIN >= com.size()) return false;
    for (size_t t = at - IMAGE_ORIGIN; t < com.size(); ++t) {
        text.push_back(com[t]);
        if (com[t] == TEXT_END) break;
        if (com[t] < FIRST_CODE) {
            for (uint8_t k = 1; k < core_text_code_bytes(com[t]) && t + 1 < com.size(); ++k) text.push_back(com[++t]);
            continue;
        }
        const size_t entry = font - IMAGE_ORIGIN + static_cast<size_t>(com[t] - FIRST_CODE) * CORE_GLYPH_ENTRY_BYTES;
        if (entry + CORE_GLYPH_ENTRY_BYTES > com.size()) return false;
        const size_t code = com[t] - FIRST_CODE;
        if (widths_by_code.size() <= code) widths_by_code.resize(code + 1, 0);
        widths_by_code[code] = com[entry + 2];
    }
    return !text.empty() && text.back() == TEXT_END;
}

bool core_show_length(const std::vector<uint8_t>& com, uint8_t step, ShowLength& length) {
    CoreTable table;
    std::vector<uint8_t> widths, text, widths_by_code;
    builder::CoreParts effects;
    if (!brimshow::read_core_table(com, table) || !core_glyph_widths(com, widths) ||
        !core_text(com, text, widths_by_code) || !builder::read_effects(com, effects)) {
        return false;
    }
    length.core = true;
    length.frames_per_glyph = 0;
    length.codes = static_cast<uint32_t>(widths.size());
    const bool clock = table.pace != 0 && table.clock_divisor != 0;
    // As the core reads its table: the step held to 16 bits, the clock no faster than
    // its fastest.
    length.step = clock ? std::min<uint32_t>(static_cast<uint32_t>(table.pace) * step, 0xFFFF) : step;
    if (table.clock_divisor != 0) {
        length.tick_rate =
            static_cast<double>(TIMER_INPUT_HZ) / std::max<uint16_t>(table.clock_divisor, CORE_FASTEST_CLOCK_DIVISOR);
    }
    const builder::CoreScrollRun run = builder::run_core_scroll(text, widths_by_code, length.step, clock, step);
    length.text_pixels = run.text_pixels;
    length.frames = run.frames;
    length.polls = run.polls + effects.fade_in_ticks;
    length.ticks = clock ? run.ticks : 0;
    length.pause_ticks = run.pause_ticks;
    length.again = run.again;
    length.fade_in_ticks = effects.fade_in_ticks;
    length.fade_out_ticks = effects.fade_out_ticks;
    return true;
}

}  // namespace

bool show_length(const std::vector<uint8_t>& com, const std::string& tail, ShowLength& length) {
    length = ShowLength();
    std::string error;
    if (com.size() < TABLE_AT + 4 * ASSET_TABLE_ENTRIES || com[0] != SHORT_JUMP ||
        !brimshow::check_stored_speed(com, error)) {
        return false;
    }
    uint8_t step = 0;
    if (option_step(tail, step) && step != 0 && step <= GLYPH_WIDTH && GLYPH_WIDTH % step == 0) {
        length.frames_per_glyph = GLYPH_WIDTH / step;
    } else {
        length.frames_per_glyph = static_cast<uint16_t>(com[SPEED_AT + 1] | com[SPEED_AT + 2] << 8);
    }
    if (brimshow::is_core_show(com)) return core_show_length(com, GLYPH_WIDTH / length.frames_per_glyph, length);
    const uint32_t text = get_long(com, TABLE_AT + 4 * TEXT_ENTRY);
    if (text < IMAGE_ORIGIN || text >= IMAGE_ORIGIN + com.size()) return false;
    size_t at = text - IMAGE_ORIGIN;
    while (at < com.size() && com[at] >= FIRST_CODE) ++at;
    if (at == com.size()) return false;  // a text without its end is no show's
    length.codes = static_cast<uint32_t>(at - (text - IMAGE_ORIGIN));
    length.frames = show_frames(length.codes, length.frames_per_glyph);
    length.polls = show_polls(length.codes);
    return true;
}

bool measure_decoder(const std::vector<uint8_t>& com, DecoderCost& cost) {
    cost = DecoderCost();
    pc::Machine machine;
    machine.video().count_stores_at(SCREEN_PIXELS - 1, PICTURE_BANK_STEPS);
    emulator::Emulator emu(machine);
    emulator::Options options;
    options.instruction_budget = 100'000'000;
    options.time_budget_seconds = 0;
    std::string error;
    if (!emu.load(com, options, error)) return false;
    emu.stop_after_counted_stores(1);
    if (emu.run().ending != emulator::Ending::paused || emu.counted_store_instructions().empty()) return false;
    cost.end = emu.counted_store_instructions()[0];
    builder::CoreParts effects;
    const bool fades_in = builder::read_effects(com, effects) && effects.fade_in_ticks != 0;
    // The band's move follows within the scroller's first lines, far less than this.
    constexpr uint64_t BAND_MOVE_WITHIN = 1'000'000;
    if (!fades_in) emu.run(cost.end + BAND_MOVE_WITHIN);
    const std::vector<pc::ServiceCall>& calls = machine.calls();
    const auto window_move = [](const pc::ServiceCall& call) {
        return call.interrupt == 0x10 && call.ax == 0x4F05 && (call.bx & 0xFF00) == 0;  // BH 0: set, not get
    };
    const auto first_move = std::find_if(calls.begin(), calls.end(), window_move);
    if (first_move == calls.begin() || first_move == calls.end()) return false;
    cost.start = std::prev(first_move)->instructions;
    auto move = first_move;
    for (uint32_t step = 0; step < PICTURE_BANK_STEPS && move != calls.end(); ++step) {
        move = std::find_if(std::next(move), calls.end(), window_move);
    }
    if (!fades_in && move != calls.end()) {
        cost.end = move->instructions;
        cost.to_band = true;
    }
    return true;
}

bool measure_show(const std::vector<uint8_t>& com, const std::string& tail, ShowCost& cost, double mips) {
    cost = ShowCost();
    if (!show_length(com, tail, cost.length)) return false;
    pc::Machine machine;
    count_frames(machine, com);
    emulator::Emulator emu(machine);
    emulator::Options options;
    options.tail = tail;
    // A paced frame waits for its tick, which costs more instructions on a faster machine.
    options.mips = mips;
    // The show reaches its third frame within a million instructions; a program that
    // does not within a hundred is no show of ours.
    options.instruction_budget = 100'000'000;
    options.time_budget_seconds = 0;
    std::string error;
    if (!emu.load(com, options, error)) return false;
    emu.stop_after_counted_stores(3);
    const emulator::Result result = emu.run();
    const std::vector<uint64_t>& starts = emu.counted_store_instructions();
    if (result.ending != emulator::Ending::paused || starts.size() < 3) return false;
    cost.before_first_frame = starts[0];
    cost.per_frame = starts[2] - starts[1];
    // The pauses and the fade-out stand between frames, a tick's worth each tick.
    if (cost.length.tick_rate > 0) {
        cost.waiting = static_cast<uint64_t>((cost.length.pause_ticks + cost.length.fade_out_ticks) *
                                             (options.mips * 1e6) / cost.length.tick_rate);
    }
    return true;
}

uint64_t show_budget(const std::vector<uint8_t>& com, const std::string& tail, double mips) {
    ShowCost cost;
    if (!measure_show(com, tail, cost, mips)) return 0;
    // The closing screen and the polls come on top of the frames; a few million
    // instructions more than a quarter cover them many times over.
    uint64_t budget = cost.instructions() + cost.instructions() / 4 + 10'000'000;
    builder::ShowMusic music;
    if (builder::read_show_music(com, music) && music.loop != builder::MusicLoop::text) {
        budget += static_cast<uint64_t>(music.seconds() * mips * 1e6);
    }
    return budget;
}

uint64_t closing_key_at(const std::vector<uint8_t>& com, const std::string& tail, double mips) {
    builder::ShowMusic music;
    ShowCost cost;
    if (!builder::read_show_music(com, music) || music.loop == builder::MusicLoop::text ||
        !measure_show(com, tail, cost, mips)) {
        return 0;
    }
    return cost.instructions() + static_cast<uint64_t>(0.5 * mips * 1e6);
}

}  // namespace probe
