#include "show/assets.h"
#include "show/display/display.h"
#include "show/picture/picture.h"
#include "show/platform/platform.h"

void decode_picture() {
    const uint8_t* source = show_assets.picture + PCX_HEADER_BYTES;
    PendingRun pending = {0, 0};
    // Four whole windows, each followed by a step to the next bank, and B000h bytes
    // of a fifth: 307,200 pixels. A refused step ends the picture where it stands.
    for (uint8_t steps = 0;; ++steps) {
        source = video_unpack(source, steps == 4 ? LAST_BANK_END : 0, pending);
        if (steps == 4 || !step_bank()) return;
    }
}
