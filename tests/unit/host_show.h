// The show's code on the host: a fresh PC model attached to platform/sim and the
// show's variables back at their start values for every test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>

#include "host/pc/machine.h"
#include "show/control/control.h"
#include "show/display/display.h"
#include "show/platform/platform.h"
#include "show/platform/sim/embedded_assets.h"
#include "show/platform/sim/services.h"
#include "show/scroller/scroller.h"

class HostShow : public ::testing::Test {
protected:
    void SetUp() override {
        std::memcpy(saved_palette_.data(), ShowPicturePalette, saved_palette_.size());
        use_machine(pc::Settings());
        speed_setting = {1, 24};
        std::memset(AdapterBuffer, 0, sizeof AdapterBuffer);
        bank_geometry = {};
        BankCursor = 0;
        scroll_state = {};
        scroll_state.slot_countdown = SLOTS_AFTER_FIRST_TWO;
        sim::set_command_tail("");
    }
    void TearDown() override { std::memcpy(ShowPicturePalette, saved_palette_.data(), saved_palette_.size()); }

    void use_machine(const pc::Settings& settings) {
        machine_ = std::make_unique<pc::Machine>(settings);
        sim::attach(*machine_);
    }
    pc::Machine& machine() { return *machine_; }

    // The geometry of a granularity, as compute_bank_geometry derives it.
    void geometry_for(uint16_t granularity_kb) {
        pc::Settings settings;
        settings.granularity_kb = granularity_kb;
        use_machine(settings);
        EXPECT_TRUE(compute_bank_geometry());
    }

private:
    std::unique_ptr<pc::Machine> machine_;
    std::array<uint8_t, 768> saved_palette_{};
};
