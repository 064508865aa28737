// What `brimshow run --report` says about the machine's timed devices after a run:
// the clock, the interrupts the PIC handed over and to whom, the BIOS's tick, the
// timer's counters, the writes to the OPL2 and the speaker's changes, the DAC's port
// writes and the text font's loads. Lines of text, each ending in a newline.
#pragma once

#include <string>

#include "host/pc/machine.h"

namespace brimshow {

std::string machine_report(const pc::Machine& machine, uint64_t instructions);

}  // namespace brimshow
