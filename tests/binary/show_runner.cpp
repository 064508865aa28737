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

ShowRun run_show(const RunSpec& spec) {
    ShowRun run;
    run.machine = std::make_unique<pc::Machine>(spec.settings);
    for (const auto& k : spec.keys) run.machine->schedule_key(k);
    run.machine->record_stores(spec.record_stores);
    run.machine->set_frame_marker(BAND_LINEAR);
    run.emulator = std::make_unique<emulator::Emulator>(*run.machine);
    emulator::Options options;
    options.tail = spec.tail;
    std::string error;
    if (!run.emulator->load(com_image(), options, error)) {
        ADD_FAILURE() << error;
        return run;
    }
    if (spec.stop_after_frames) run.emulator->stop_after_frames(spec.stop_after_frames);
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

}  // namespace binary
