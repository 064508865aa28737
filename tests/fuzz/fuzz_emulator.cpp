// Any small .COM image, run by the emulator against the PC model with a small
// instruction budget: whatever the bytes do, the run ends with one of its named
// endings and a message, and never takes the emulator or the model down.
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "host/emulator/emulator.h"
#include "host/pc/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096) return 0;
    // The first byte picks the machine: with or without VBE, a granularity, counted
    // or not; the rest is the program.
    const uint8_t choice = data[0];
    const std::vector<uint8_t> image(data + 1, data + size);
    if (image.empty()) return 0;
    pc::Settings settings;
    settings.vbe_present = (choice & 1) == 0;
    static const uint16_t GRANULARITIES[] = {64, 4, 1, 256};
    settings.granularity_kb = GRANULARITIES[(choice >> 1) & 3];
    pc::Machine machine(settings);
    machine.video().count_stores_at(0, 0);
    emulator::Emulator emu(machine);
    emulator::Options options;
    options.count_instructions = (choice & 8) == 0;
    options.instruction_budget = 20'000;
    options.time_budget_seconds = 0.05;
    std::string error;
    if (!emu.load(image, options, error)) {
        fuzz::require(!error.empty(), "a refused program is refused with a reason");
        return 0;
    }
    if (options.count_instructions) emu.stop_after_counted_stores(1000);
    const emulator::Result result = emu.run();
    fuzz::require(!result.message.empty(), "every ending is named");
    fuzz::require(!options.count_instructions || result.instructions <= options.instruction_budget,
                  "a run stops at its budget");
    return 0;
}
