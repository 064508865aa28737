#include "assets/assets.h"
#include "display/display.h"
#include "picture/picture.h"
#include "platform/platform.h"

void decode_picture() {
    video_select();
    const uint8_t* source = ShowPicture + PCX_HEADER_BYTES;
    uint16_t offset = 0;
    // Four full banks and B000h bytes of a fifth: the offset at which we stop is the
    // wrap (0) until the fourth step, then B000h. One compare per pixel does both.
    uint16_t stop_at = 0;
    uint8_t steps_left = 4;
    for (;;) {
        uint8_t colour = *source++;
        uint8_t count = 1;
        if (colour >= PCX_RUN) {
            // A run byte: the next byte is the colour, whatever its value. A count of
            // 0 writes nothing.
            count = colour & 0x3F;
            colour = *source++;
        }
        for (; count != 0; --count) {
            video_store(offset, colour);
            if (++offset != stop_at) continue;
            if (steps_left == 0) return;
            if (!step_bank()) return;
            if (--steps_left == 0) stop_at = LAST_BANK_END;
        }
    }
}
