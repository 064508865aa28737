// The host build carries the assets that the build compiled from assets/, laid down by
// platform/sim/embed.S. Tests reach them by these names, and may write other codes
// into the scroll text.
#pragma once

#include <stdint.h>

extern "C" {
extern uint8_t ShowPicture[];
extern uint8_t ShowPictureEnd[];
extern uint8_t ShowPicturePalette[768];
extern const uint8_t ScrollFont[];
extern uint8_t ScrollText[];
extern const char ClosingText[];
}
