#include "show_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "host/builder/builder.h"
#include "host/common/com_file.h"
#include "show/contract.h"

namespace binary {

std::string show_path() {
    const char* other = std::getenv("BRIMSHOW_TEST_SHOW");
    return other != nullptr && *other != 0 ? other : BRIMSHOW_COM;
}

const std::vector<uint8_t>& com_image() {
    // Read on the first call only: a failed read is reported in the test that asked first, and
    // later calls get the same bytes without a new failure.
    static const std::vector<uint8_t> image = [] {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!brimshow::read_com_file(show_path(), bytes, error)) ADD_FAILURE() << error;
        return bytes;
    }();
    return image;
}

ShowRun run_show(const ShowSetup& setup) {
    ShowRun run;
    run.machine = std::make_unique<pc::Machine>(setup.settings);
    for (const auto& k : setup.keys) run.machine->schedule_key(k);
    run.machine->record_stores(setup.record_stores && setup.record_from_frame == 0);
    probe::count_frames(*run.machine, setup.image.empty() ? com_image() : setup.image);
    run.emulator = std::make_unique<emulator::Emulator>(*run.machine);
    emulator::Options options;
    options.tail = setup.tail;
    options.count_instructions = setup.count_instructions;
    options.mips = setup.mips;
    // The instruction budget bounds the run, and the test's own timeout the time: a
    // sanitizer build takes minutes over the whole show.
    options.time_budget_seconds = 0;
    std::string error;
    if (!run.emulator->load(setup.image.empty() ? com_image() : setup.image, options, error)) {
        ADD_FAILURE() << error;
        return run;
    }
    if (setup.record_stores && setup.record_from_frame) {
        run.emulator->stop_after_counted_stores(setup.record_from_frame);
        run.result = run.emulator->run();
        if (run.result.ending != emulator::Ending::paused) return run;
        run.machine->record_stores(true);
    }
    run.emulator->stop_after_counted_stores(setup.stop_after_frames);
    run.result = run.emulator->run();
    return run;
}

std::pair<uint8_t, uint16_t> ShowRun::speed() const {
    // Segment times 16 gives the linear address, and the image starts 100h into the segment. The
    // default bytes 01 18 00 read as step 1 and, low byte first, 0018h = 24 frames.
    auto bytes = emulator->read_memory(emulator::PSP_SEGMENT * 16 + 0x100 + SPEED_SETTING_AT, 3);
    return {bytes[0], static_cast<uint16_t>(bytes[1] | bytes[2] << 8)};
}

std::vector<std::string> service_names(const pc::Machine& machine) {
    std::vector<std::string> names;
    for (const auto& c : machine.calls()) names.push_back(c.name);
    return names;
}

std::vector<std::vector<pc::Store>> stores_by_frame(const pc::Machine& machine) {
    std::vector<std::vector<pc::Store>> frames;
    for (const pc::Store& store : machine.stores()) {
        // The picture stores into this pixel too, so the service count is needed to keep that
        // store from opening a frame.
        if (store.linear == BAND_LINEAR && store.services_before >= SERVICES_BEFORE_SCROLL) frames.emplace_back();
        if (!frames.empty()) frames.back().push_back(store);
    }
    return frames;
}

namespace {

// An asset as the .COM carries it: from where its table entry points, `size` bytes or
// up to and including its "$".
std::vector<uint8_t> carried_asset(uint32_t builder::AssetOffsets::*entry, size_t size) {
    const auto& image = com_image();
    builder::AssetOffsets offsets;
    if (const brimshow::Diagnostics problems = builder::read_asset_offsets(image, offsets); !problems.ok()) {
        ADD_FAILURE() << brimshow::diagnostics_text(problems);
        return {};
    }
    auto begin = image.begin() + (offsets.*entry - IMAGE_ORIGIN);
    auto end =
        size != 0 ? begin + std::min<ptrdiff_t>(size, image.end() - begin) : std::find(begin, image.end(), '$') + 1;
    return {begin, end};
}

// The font runs from its offset to the text's, 72 bytes for each code from 30h on.
size_t com_font_bytes() {
    builder::AssetOffsets offsets;
    return builder::read_asset_offsets(com_image(), offsets).ok() ? offsets.font_bytes() : FONT_BYTES;
}

}  // namespace

std::vector<uint8_t> asset_bytes(const std::string& name) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!brimshow::read_com_file(std::string(ASSET_DIR) + "/" + name, bytes, error)) ADD_FAILURE() << error;
    return bytes;
}

const std::vector<uint8_t>& font_bytes() {
    static const std::vector<uint8_t> bytes = carried_asset(&builder::AssetOffsets::font, com_font_bytes());
    return bytes;
}

const std::vector<uint8_t>& scroll_text_bytes() {
    // Size 0 selects the search for "$", which stays as the last byte: the number of codes is
    // size() - 1.
    static const std::vector<uint8_t> bytes = carried_asset(&builder::AssetOffsets::text, 0);
    return bytes;
}

const std::vector<uint8_t>& closing_text_bytes() {
    static const std::vector<uint8_t> bytes = carried_asset(&builder::AssetOffsets::closing, 0);
    return bytes;
}

std::vector<std::pair<uint8_t, uint8_t>> colour_closing_cells(const std::vector<uint8_t>& runs) {
    // Three bytes of header (iCE colours, the cursor's row, 0), then runs to a 0: 80h+n
    // for n cells of one attribute and character, or n, the attribute and n characters.
    std::vector<std::pair<uint8_t, uint8_t>> cells;
    for (size_t i = 3; i < runs.size() && runs[i] != 0;) {
        const uint8_t n = runs[i];
        if (n & 0x80) {
            cells.insert(cells.end(), n & 0x7F, {runs[i + 2], runs[i + 1]});
            i += 3;
        } else {
            for (uint8_t k = 0; k < n; ++k) cells.emplace_back(runs[i + 2 + k], runs[i + 1]);
            i += 2 + n;
        }
    }
    return cells;
}

}  // namespace binary
