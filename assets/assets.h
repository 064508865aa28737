// What the program carries inside itself, laid down by assets/embed.S from the files
// that the asset tools make out of assets/ at build time.
#pragma once

#include <stdint.h>

extern "C" {
// The complete PCX file of the picture: 128-byte header, the run-length stream, the
// marker 0Ch and the 768-byte palette. Writable, since the palette is brought into the
// DAC's six-bit form in place.
extern uint8_t ShowPicture[];
extern uint8_t ShowPictureEnd[];
// Its last 768 bytes: the palette, three components per entry.
extern uint8_t ShowPicturePalette[768];
// 113 glyphs of 24 x 24 bits for the codes 30h to A0h, 72 bytes each.
extern const uint8_t ScrollFont[];
// The scroll text in scroller code, ended by "$".
extern const uint8_t ScrollText[];
// The closing screen in code page 866, ended by "$".
extern const char ClosingText[];
}
