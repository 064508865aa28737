#include "host/capture/show_probe.h"

#include <cstring>

#include "host/common/com_file.h"
#include "host/emulator/emulator.h"
#include "host/pc/psp.h"

namespace probe {

static_assert(WINDOW_MOVES_BEFORE_BAND == 5 && SERVICES_BEFORE_SCROLL == 9);

void count_frames(pc::Machine& machine) { machine.video().count_stores_at(FRAME_MARKER, WINDOW_MOVES_BEFORE_BAND); }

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

bool measure_show(const std::vector<uint8_t>& com, const std::string& tail, ShowCost& cost) {
    cost = ShowCost();
    if (!show_length(com, tail, cost.length)) return false;
    pc::Machine machine;
    count_frames(machine);
    emulator::Emulator emu(machine);
    emulator::Options options;
    options.tail = tail;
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
    return true;
}

uint64_t show_budget(const std::vector<uint8_t>& com, const std::string& tail) {
    ShowCost cost;
    if (!measure_show(com, tail, cost)) return 0;
    // The closing screen and the polls come on top of the frames; a few million
    // instructions more than a quarter cover them many times over.
    return cost.instructions() + cost.instructions() / 4 + 10'000'000;
}

}  // namespace probe
