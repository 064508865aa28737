// The picture encoded for the room it has: the palette and the colour index of every
// pixel chosen together so that the PCX stream fits in a given number of bytes with
// the least error, for pictures (photos, mostly) whose full-quality encoding does not.
//
// What a stream costs is set by its runs, not by its colours: each row is written as
// runs of 1 to 63 pixels, two bytes a run, except a run of one pixel whose colour is
// below C0h, which is its literal byte. Runs end at each row's end, as every PCX reader
// expects (the show's own decoder would take a run across rows, but other programs
// refuse one). So we choose, row by row, where runs start and which palette entry each
// one gets, minimising error + lambda x bytes by dynamic programming over the run
// boundaries, and find lambda by bisection so that the stream just fills the room.
//
// The error is the squared difference, per component weighted 3:4:2 (red, green,
// blue) to follow the eye's sensitivity, between the fitted picture and what the screen
// will show: the DAC keeps six bits a component, so every palette entry is one of the
// 64 levels the screen can show. For a run the best entry is the one nearest to the
// mean of its pixels, and its error is exact from sums of the pixels and of their
// squares, so a run's error needs no look at its pixels.
//
// The palette starts from a median cut of the picture's colours and is then refined
// from what the encoder chose: each entry moves to the mean of the pixels its runs
// cover, the entries that stand alone most often take the indices below C0h, and the
// picture is encoded again. Entries 0 (the band's colour) and 250 (the text's) keep
// their colours exactly.
//
// Everything is integer arithmetic, rows are encoded independently and combined in
// row order, so the result does not depend on the number of threads nor on the
// platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/formats/picture_fit.h"
#include "host/formats/png_io.h"

namespace brimshow {

// The stream bytes that `count` pixels of one row take, written as the PCX encoder
// writes them: each stretch of one colour in runs of at most 63, a lone pixel below
// C0h as its literal byte.
size_t row_stream_bytes(const uint8_t* row, int count);

// The smallest PCX file of a 640 x 480 picture whose runs end at each row: every row
// 10 runs of 63 pixels and one of 10, 22 bytes, with the header, marker and palette.
size_t smallest_pcx_bytes();

struct RoomEncoding {
    IndexedImage image;    // 640 x 480, a palette of 256 entries
    size_t pcx_bytes = 0;  // the whole PCX file
    int colours = 0;       // entries the picture uses
    int64_t lambda = 0;    // the error one byte was worth; 0: nothing given up
};

// Encodes `screen` (640 x 480, as fitted) so that its PCX file takes at most `room`
// bytes, with at most `max_colours` colours (2 to 256: the band's among them, and the
// text's only at 256, below which entry 250 is left to the text). Rows 280 to 303 (or the
// 24 from `band_row`) become colour 0. Fails only when `room` is below
// smallest_pcx_bytes(); the failure names no file, which the caller knows.
Diagnostics encode_for_room(const RgbaImage& screen, size_t room, Rgb band, Rgb text, int max_colours,
                            RoomEncoding& out, int band_row = BAND_TOP_ROW);

// The PSNR in dB, in sRGB with the three components alike, of `image` as the screen
// shows it (six bits a component) against `screen`, outside rows 280 to 303 (or the
// 24 from `band_row`).
double shown_psnr(const RgbaImage& screen, const IndexedImage& image, int band_row = BAND_TOP_ROW);

// What a palette component becomes on the screen: the DAC keeps its top six bits,
// which a capture reads back as eight.
inline uint8_t shown_component(uint8_t c) {
    const uint8_t v = c >> 2;
    return static_cast<uint8_t>(v << 2 | v >> 4);
}

}  // namespace brimshow
