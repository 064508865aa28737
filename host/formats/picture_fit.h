// Turning anyone's picture into the show's: any PNG, JPEG, BMP or GIF read through
// stb_image (a JPEG turned as its EXIF orientation says), WebP through libwebp, HEIC
// and AVIF through libheif, each checked first (picture_files.h); scaled to 640 x 480, reduced to at most 256 colours
// by libimagequant, with palette entry 0 the band's colour and entry 250 the text's, and rows 280 to 303 made the band.
// (A picture too rich for its room is encoded by room_encoder.h instead.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/formats/diagnostic.h"
#include "host/formats/picture_files.h"
#include "host/formats/png_io.h"
#include "show/contract.h"

namespace brimshow {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// 8-bit RGBA, row by row.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    int frames = 1;  // in the file it was read from: of an animation, the first is read
};

// Reads the picture in `bytes` (the file `name`, for the diagnostics), once
// check_picture_file has found it of a kind we take, of a size we take, and whole.
Diagnostics decode_picture_file(const std::string& bytes, const std::string& name, RgbaImage& image);

enum class Fit {
    contain,  // the whole picture, centred, the rest in the band colour
    cover,    // the screen filled, the picture's overflow cut off evenly
    stretch,  // both sides scaled to the screen, whatever the aspect
};

// A point of a picture to keep clear of the band, as percentages of its width and
// height from its top left.
struct Focus {
    bool given = false;
    double x = 50, y = 50;
};

// The screen row at which a cover picture's focus stands best: the middle of the
// larger part of the screen that the band leaves, above it or below it.
int focus_row(int band_row);

// Scales `image` to 640 x 480 as `fit` says, on `background` where it leaves room.
// With a focus, a cover picture's overflow is cut so that the focus stands as near
// as the picture allows to the middle of the screen's width and to the focus_row of
// the band at `band_row`; a centred cut otherwise.
RgbaImage fit_to_screen(const RgbaImage& image, Fit fit, Rgb background, const Focus& focus = Focus(),
                        int band_row = BAND_TOP_ROW);

// How many pixels of rows 280 to 303 (or the 24 from `band_row`) hold something other
// than `band`.
size_t band_cover(const RgbaImage& screen, Rgb band, int band_row = BAND_TOP_ROW);

// Reduces a 640 x 480 RGBA picture to at most `colours` colours (2 to 256: the band's
// among them, and the text's only at 256, below which the picture has `colours` of its
// own beside the text's entry), dithered or not. Entry 0 is `band` and entry
// 250 is `text`, both exactly; the other entries are ordered by how often they occur,
// so that the commonest colours get the indices below C0h that a PCX stream stores
// as one byte. Rows 280 to 303 (or the 24 from `band_row`) become colour 0. One
// picture can be tried with several
// counts and with dithering on and off: the palette found for a count is kept, so
// that trying it again without dithering costs only the mapping of the pixels.
class Quantiser {
public:
    Quantiser(const RgbaImage& screen, Rgb band, Rgb text, int band_row = BAND_TOP_ROW);
    ~Quantiser();
    Quantiser(const Quantiser&) = delete;
    Quantiser& operator=(const Quantiser&) = delete;

    // A draft is quantised at libimagequant's fastest speed: some quality lost, many
    // times faster, for trying what fits; the final picture is quantised at full care.
    // A failure names no file: the caller knows the picture's name.
    Diagnostics quantise(int colours, bool dither, IndexedImage& out, bool draft = false);

private:
    struct State;
    State* state_;
};

// The number of distinct colour indices that `image` uses.
int colours_used(const IndexedImage& image);

// Parses "#RRGGBB".
bool parse_colour(const std::string& text, Rgb& colour);

}  // namespace brimshow
