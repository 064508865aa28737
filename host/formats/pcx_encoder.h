// The PCX encoder: turns the show's picture, a 640 x 480 indexed image, into the PCX
// file that the program carries.
//
// What the file holds, in four consecutive pieces:
//  - a 128-byte header, words little-endian: manufacturer 0Ah, version 5, encoding 1
//    (run-length), 8 bits per pixel, x min 0, y min 0, x max 639, y max 479, 72 x 72
//    dpi, a zero 16-colour palette (48 bytes), reserved 0, 1 plane, 640 bytes per line,
//    palette type 1 (colour), screen sizes 0, and zero filler up to byte 127;
//  - the run-length pixel stream, the rows top to bottom, each left to right, one colour
//    index per pixel with no pad byte. A byte 00h to BFh is one pixel of that colour; a
//    byte C0h to FFh carries a count in its low 6 bits and is followed by the colour,
//    written that many times. We write runs of 1 to 63 pixels, never the count 0, and
//    end every run at the end of its row. A colour of C0h or more can only be written
//    as a run, so a lone pixel of one is the pair C1h, colour; a lone pixel below C0h
//    is its literal byte;
//  - the marker 0Ch;
//  - the 256-entry palette, 768 bytes of red, green, blue with 8-bit components, entry
//    0 first; a shorter palette is padded with zeros.
//
// The show reads only the stream, as one linear sequence of 307,200 pixels from byte
// 128 on, and the last 768 bytes. The rules it relies on, each checked here:
//  - the picture is 640 x 480 pixels, every pixel an index into a palette of at most
//    256 entries;
//  - rows 280 to 303, where the scroller paints its text on colour 0, are colour 0
//    from edge to edge, so the text's background joins the picture. Whatever colour
//    entry 0 is, the band then matches its surroundings, so we do not ask for black;
//    entry 250 is the text's colour, and we leave it to the picture's author too.
// After encoding we decode our own stream the show's way and require exactly the
// image's pixels, with the last run ending on the byte before the marker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/formats/diagnostic.h"
#include "host/formats/png_io.h"
#include "show/contract.h"

namespace brimshow {

constexpr int PICTURE_WIDTH = SCREEN_WIDTH;
constexpr int PICTURE_HEIGHT = SCREEN_HEIGHT;
constexpr size_t PICTURE_PIXELS = SCREEN_PIXELS;  // 307,200
constexpr int PICTURE_BAND_TOP = BAND_TOP_ROW;    // the scroller's band, rows 280 to 303
constexpr int PICTURE_BAND_BOTTOM = BAND_BOTTOM_ROW;
constexpr int PICTURE_MAX_COLOURS = PALETTE_ENTRIES;

constexpr size_t PCX_HEADER_SIZE = PCX_HEADER_BYTES;
constexpr uint8_t PCX_MANUFACTURER = 0x0A;
constexpr uint8_t PCX_VERSION = 5;  // a 256-colour palette follows the stream
constexpr uint8_t PCX_RLE_ENCODING = 1;
constexpr uint16_t PCX_DPI = 72;
constexpr uint8_t PCX_RUN_FLAG = 0xC0;  // bytes from here on are run bytes
constexpr int PCX_MAX_RUN = 63;         // the largest count 6 bits hold
constexpr uint8_t PCX_PALETTE_MARKER = 0x0C;
constexpr size_t PCX_PALETTE_SIZE = PALETTE_BYTES;

// Encodes `image` as a complete PCX file into `pcx`. `source_name` names the picture in
// the diagnostics. On the first broken rule says which, and at which pixel, e.g.
//   assets/credits.png: pixel (17, 291) has colour 5: rows 280 to 303 carry the scroll
//   text and must be colour 0
// and leaves `pcx` empty. A show whose band stands at another row (the core image's)
// needs that row's 24 to be colour 0 instead.
Diagnostics encode_pcx(const IndexedImage& image, const std::string& source_name, std::vector<uint8_t>& pcx,
                       int band_row = PICTURE_BAND_TOP);

// Decodes a run-length stream the way the show does: from byte `start` of `data`, one
// linear sequence of pixels with no regard for rows, until at least `pixel_count`
// pixels are out. A run that goes beyond `pixel_count` is expanded in full, so a caller
// sees the excess in `pixels`. `end` is the index of the byte after the last one read.
// Fails, naming the byte, on a run byte C0h (a count of 0, which no writer should
// make) and on a stream that ends before `pixel_count` pixels.
Diagnostics decode_pcx_stream(const std::vector<uint8_t>& data, size_t start, size_t pixel_count,
                              std::vector<uint8_t>& pixels, size_t& end);

}  // namespace brimshow
