// What the program carries inside itself: the picture, the font, the scroll text and
// the closing screen. They are not part of the compiled image: the builder lays them
// down behind it and writes where each one stands into the table in the image's
// header, so one image serves every show.
#pragma once

#include <stdint.h>

struct ShowAssets {
    // The complete PCX file: 128-byte header, the run-length stream, the marker 0Ch and
    // the 768-byte palette. Writable, since the palette is brought into the DAC's
    // six-bit form in place.
    uint8_t* picture;
    // The picture's last 768 bytes: the palette, three components per entry.
    uint8_t* palette;
    // 113 glyphs of 24 x 24 bits for the codes 30h to A0h, 72 bytes each.
    const uint8_t* font;
    // The scroll text in scroller code, ended by "$".
    const uint8_t* text;
    // The closing screen in code page 866, ended by "$".
    const char* closing;
};

// In the DOS build, the table in the image's header (platform/dos/start.S); in the
// host build, the assets that the build compiled (platform/sim).
extern "C" const ShowAssets show_assets;
