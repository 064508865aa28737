#include "host/music/fit.h"

#include <cmath>

#include "host/formats/room_encoder.h"

namespace brimshow::music {

namespace {

std::string seconds_text(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", s);
    return text;
}

}  // namespace

Diagnostics fit_tune(const OplStream& stream, size_t room, FittedTune& fitted) {
    fitted = FittedTune();
    fitted.whole_seconds = stream.seconds();
    CompiledTune whole;
    const bool compiled = compile_tune(stream, stream.length, whole).ok();
    fitted.whole_bytes = whole.bytes.size();
    if (compiled && whole.bytes.size() <= room) {
        fitted.tune = std::move(whole);
        fitted.kept_seconds = fitted.whole_seconds;
        return {};
    }
    // The last cut point whose prefix fits: prefixes grow with the cut, so bisect.
    const uint32_t fewest = static_cast<uint32_t>(std::ceil(FEWEST_SECONDS_KEPT / stream.tick_seconds()));
    auto best_of = [&](const std::vector<uint32_t>& cuts, CompiledTune& best) {
        size_t low = 0, high = cuts.size();  // cuts[low..high) unknown; below low fit
        uint32_t found = 0;
        while (low < high) {
            const size_t mid = (low + high) / 2;
            CompiledTune t;
            if (compile_tune(stream, cuts[mid], t).ok() && t.bytes.size() <= room) {
                found = cuts[mid];
                best = std::move(t);
                low = mid + 1;
            } else {
                high = mid;
            }
        }
        return found;
    };
    CompiledTune best;
    uint32_t cut = best_of(stream.cut_points, best);
    fitted.cut_at_bar = stream.cut_points_are_bars;
    if (cut < fewest && stream.cut_points_are_bars) {
        std::vector<uint32_t> seconds;
        const double per_second = 1 / stream.tick_seconds();
        for (int s = 1; s * per_second < stream.length; ++s)
            seconds.push_back(static_cast<uint32_t>(std::lround(s * per_second)));
        cut = best_of(seconds, best);
        fitted.cut_at_bar = false;
    }
    if (cut < fewest) {
        CompiledTune first;
        (void)compile_tune(stream, std::min(fewest, stream.length), first);  // only its size is wanted
        // Without a room of its own (SIZE_MAX) the tune is held to what a show carries.
        const std::string held = room < TUNE_MOST_BYTES ? "the room holds " + std::to_string(room)
                                                        : "a show carries at most " + std::to_string(TUNE_MOST_BYTES);
        const std::string whole_tune = "the whole tune, " + seconds_text(fitted.whole_seconds) + ", takes ";
        if (fewest >= stream.length) {  // shorter than the least of it kept
            return Diagnostic{.code = DiagnosticCode::tune_does_not_fit,
                              .words = "the tune does not fit: " + whole_tune + std::to_string(fitted.whole_bytes) +
                                       " bytes and " + held};
        }
        return Diagnostic{.code = DiagnosticCode::tune_does_not_fit,
                          .words = "the tune does not fit: its first " + seconds_text(FEWEST_SECONDS_KEPT) + " take " +
                                   std::to_string(first.bytes.size()) + " bytes and " + held + " (" + whole_tune +
                                   std::to_string(fitted.whole_bytes) + ")"};
    }
    fitted.tune = std::move(best);
    fitted.cut = true;
    fitted.kept_seconds = cut * stream.tick_seconds();
    return {};
}

double tune_bytes_a_minute(const CompiledTune& tune, const OplStream& stream) {
    const double minutes = tune.ticks * stream.tick_seconds() / 60;
    return minutes > 0 ? tune.bytes.size() / minutes : 0;
}

double raw_bytes_a_minute(const OplStream& stream) {
    const double minutes = stream.seconds() / 60;
    return minutes > 0 ? 4.0 * stream.writes.size() / minutes : 0;
}

Diagnostics picture_cost(const RgbaImage& screen, size_t room, size_t tune_bytes, Rgb band, Rgb text, int colours,
                         PictureCost& cost) {
    RoomEncoding with, without;
    if (tune_bytes >= room) {
        return Diagnostic{.code = DiagnosticCode::tune_does_not_fit,
                          .words = "the tune's " + std::to_string(tune_bytes) + " bytes leave nothing of the room's " +
                                   std::to_string(room) + " for the picture"};
    }
    if (Diagnostics d = encode_for_room(screen, room, band, text, colours, without); !d.ok()) return d;
    if (Diagnostics d = encode_for_room(screen, room - tune_bytes, band, text, colours, with); !d.ok()) return d;
    cost.without_tune_db = shown_psnr(screen, without.image);
    cost.with_tune_db = shown_psnr(screen, with.image);
    return {};
}

}  // namespace brimshow::music
