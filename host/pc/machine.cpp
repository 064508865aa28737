#include "host/pc/machine.h"

namespace pc {

namespace {

VbeSettings vbe_settings(const Settings& settings) {
    VbeSettings vbe;
    vbe.present = settings.vbe_present;
    vbe.controller_status = settings.controller_status;
    vbe.signature_offset = settings.signature_offset;
    vbe.controller_block_bytes = settings.controller_block_bytes;
    vbe.granularity_kb = settings.granularity_kb;
    vbe.mode_101h = settings.mode_101h;
    return vbe;
}

}  // namespace

Machine::Machine(const Settings& settings)
    : settings_(settings),
      video_(settings.video_memory_bytes, settings.granularity_kb),
      vbe_(vbe_settings(settings), video_) {}

void Machine::record_call(const ServiceCall& call) {
    calls_.push_back(call);
    call_count_ = static_cast<uint32_t>(calls_.count());
}

}  // namespace pc
