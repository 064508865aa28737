// What a picture file's own bytes say before any decoder reads its pixels: which of
// the kinds we take it is, the size its header claims, and whether the file holds
// the whole of that picture.
//
// stb_image, libwebp and libheif are handed only files that pass. stb_image also
// decodes TGA, PNM, PSD, HDR and PIC, and some of its loaders take a file that ends
// early, leaving what is missing as whatever the heap held; it would also allocate
// whatever size a header claims. So we take PNG, JPEG, BMP, GIF, WebP, HEIC and AVIF
// alone, each told by its first bytes, and refuse before any allocation:
// - a size past MAX_PICTURE_SIDE or MAX_PICTURE_PIXELS;
// - a size that the file's bytes cannot hold: a PNG's deflate stream gives at most
//   1,032 bytes of rows a byte, a JPEG at least one bit to every 8 x 8 block, a
//   GIF's LZW codes at most 4,096 pixels each and at least one bit;
// - a file that ends before its picture does: a PNG before IEND, a BMP before its
//   rows, a GIF before its first picture's data ends, a WebP before its RIFF size, a
//   JPEG whose entropy-coded data run out (libjpeg reads them; stb_image would fill
//   the rest with zeros) or whose progressive scans stop before every coefficient
//   has its last bit, a HEIC or AVIF before its last box.
#pragma once

#include <cstdint>
#include <string>

#include "host/formats/diagnostic.h"

namespace brimshow {

// The largest picture we take, a side and in all (200 MB as RGBA).
constexpr int MAX_PICTURE_SIDE = 20000;
constexpr uint64_t MAX_PICTURE_PIXELS = 50'000'000;

enum class PictureKind { png, jpeg, bmp, gif, webp, heif };

// What the checks read from the file.
struct PictureFile {
    PictureKind kind = PictureKind::png;
    int frames = 1;       // of a GIF, its whole pictures, the first among them
    int orientation = 1;  // of a JPEG, as its EXIF block gives it (1 when there is none)
};

// Tells the kind of the picture in `bytes` (the file `name`, for the diagnostics) and
// checks its header and its length as above. Of HEIC and AVIF only the boxes are
// walked: libheif reads what they hold, and decode_picture_file checks the size they
// give (their ispe) before anything is decoded.
Diagnostics check_picture_file(const std::string& bytes, const std::string& name, PictureFile& file);

// What kind of picture the bytes start as, said for a message ("a JPEG picture"),
// also of the kinds we do not take ("a TIFF picture"); empty for none.
std::string picture_kind_name(const std::string& bytes);

// Nothing when a picture of `width` x `height` is one we take; else why not.
Diagnostics check_picture_size(int64_t width, int64_t height, const std::string& name);

}  // namespace brimshow
