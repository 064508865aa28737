#include "host/capture/show_probe.h"

namespace probe {

static_assert(WINDOW_MOVES_BEFORE_BAND == 5 && SERVICES_BEFORE_SCROLL == 9);

void count_frames(pc::Machine& machine) { machine.video().count_stores_at(FRAME_MARKER, WINDOW_MOVES_BEFORE_BAND); }

uint32_t frames(const pc::Machine& machine) { return machine.counted_stores(); }

}  // namespace probe
