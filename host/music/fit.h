// A tune fitted to the room the show can give it: whole when it fits, else cut at the
// last bar line (or pattern end) that fits, else at the last whole second; refused,
// with the figures, when not even the first few seconds fit. And what the tune's
// bytes cost the picture that shares the room.
#pragma once

#include <cstddef>
#include <string>

#include "host/formats/diagnostic.h"
#include "host/formats/picture_fit.h"
#include "host/music/opl.h"
#include "host/music/tune.h"

namespace brimshow::music {

// Less than this of a tune is no tune: a cut that keeps less is refused.
constexpr double FEWEST_SECONDS_KEPT = 4;

struct FittedTune {
    CompiledTune tune;
    bool cut = false;
    bool cut_at_bar = false;  // at a bar line or a pattern's end, else a whole second
    double kept_seconds = 0, whole_seconds = 0;
    size_t whole_bytes = 0;  // what the whole tune takes
};

// Compiles `stream` whole, or cut so that it takes at most `room` bytes.
Diagnostics fit_tune(const OplStream& stream, size_t room, FittedTune& fitted);

// Bytes a minute of a compiled tune, and of the same music as a raw dump of its
// register writes (4 bytes a write: register, value, and a 2-byte wait, as the
// plainest AdLib formats store it).
double tune_bytes_a_minute(const CompiledTune& tune, const OplStream& stream);
double raw_bytes_a_minute(const OplStream& stream);

// What the picture loses to the tune: the picture `screen` (640 x 480, as fitted)
// encoded for `room` bytes and for `room` - `tune_bytes`, as make encodes it, each
// as its PSNR against `screen` (shown_psnr: infinite where it is exact).
struct PictureCost {
    double without_tune_db = 0, with_tune_db = 0;
};
Diagnostics picture_cost(const RgbaImage& screen, size_t room, size_t tune_bytes, Rgb band, Rgb text, int colours,
                         PictureCost& cost);

// The same without encoding the picture twice: about 0.1 dB a KB, as photos in the
// room of a show lose it.
constexpr double PICTURE_DB_A_KB = 0.1;

}  // namespace brimshow::music
