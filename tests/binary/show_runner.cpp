#include "show_runner.h"

#include <gtest/gtest.h>

namespace binary {

const std::vector<uint8_t>& com_image() {
    static const std::vector<uint8_t> image = [] {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!emulator::read_com_file(BRIMSHOW_COM, bytes, error)) ADD_FAILURE() << error;
        return bytes;
    }();
    return image;
}

ShowRun run_show(const ShowSetup& setup) {
    ShowRun run;
    run.machine = std::make_unique<pc::Machine>(setup.settings);
    for (const auto& k : setup.keys) run.machine->schedule_key(k);
    run.machine->record_stores(setup.record_stores && setup.record_from_frame == 0);
    probe::count_frames(*run.machine);
    run.emulator = std::make_unique<emulator::Emulator>(*run.machine);
    emulator::Options options;
    options.tail = setup.tail;
    options.count_instructions = setup.count_instructions;
    std::string error;
    if (!run.emulator->load(com_image(), options, error)) {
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
        if (store.linear == BAND_LINEAR && store.services_before >= SERVICES_BEFORE_SCROLL) frames.emplace_back();
        if (!frames.empty()) frames.back().push_back(store);
    }
    return frames;
}

namespace {

std::vector<uint8_t> read_asset(const std::string& name) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!emulator::read_com_file(std::string(ASSET_DIR) + "/" + name, bytes, error)) ADD_FAILURE() << error;
    return bytes;
}

}  // namespace

const std::vector<uint8_t>& font_bytes() {
    static const std::vector<uint8_t> bytes = read_asset("font.bin");
    return bytes;
}

const std::vector<uint8_t>& scroll_text_bytes() {
    static const std::vector<uint8_t> bytes = read_asset("scroll_text.bin");
    return bytes;
}

const std::vector<uint8_t>& closing_text_bytes() {
    static const std::vector<uint8_t> bytes = read_asset("closing_text.bin");
    return bytes;
}

}  // namespace binary
