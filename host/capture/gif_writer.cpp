// Animated GIF through giflib.
//
// The file: a logical screen of the frames' size with the first frame's palette as
// its global colour table, a NETSCAPE2.0 extension that loops the animation, then
// per frame a graphic control extension (its delay in hundredths of a second,
// disposal "leave in place") and an image of just the rectangle that changed since
// the frame before. A frame held longer than a delay can say (655.35 s) is followed
// by images of one unchanged pixel that hold it for the rest. A frame whose palette differs from the global table
// carries its own, and is stored whole, since a rectangle can only be judged against the previous frame when both index
// the same colours.
#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "host/capture/recording.h"
#include "host/common/partial_file.h"

namespace brimshow {

namespace {

constexpr double MAX_GIF_FPS = 50;  // a delay of 2/100 s; shorter ones players slow down
constexpr long MAX_DELAY = 65535;   // hundredths of a second: a delay is 16 bits

struct Rectangle {
    int left = 0, top = 0, width = 0, height = 0;
};

// The smallest rectangle holding every pixel in which the two frames differ.
Rectangle changed_rectangle(const IndexedImage& before, const IndexedImage& after) {
    int left = after.width, right = -1, top = after.height, bottom = -1;
    for (int y = 0; y < after.height; ++y) {
        const uint8_t* a = &before.pixels[static_cast<size_t>(y) * after.width];
        const uint8_t* b = &after.pixels[static_cast<size_t>(y) * after.width];
        if (std::equal(a, a + after.width, b)) continue;
        top = std::min(top, y);
        bottom = y;
        int x0 = 0, x1 = after.width - 1;
        while (a[x0] == b[x0]) ++x0;
        while (a[x1] == b[x1]) --x1;
        left = std::min(left, x0);
        right = std::max(right, x1);
    }
    if (bottom < 0) return {0, 0, 1, 1};  // nothing changed: one pixel stands for it
    return {left, top, right - left + 1, bottom - top + 1};
}

// giflib wants a colour map of a power of two entries.
ColorMapObject* colour_map_of(const std::vector<uint8_t>& palette) {
    int entries = static_cast<int>(palette.size() / 3), size = 2;
    while (size < entries) size *= 2;
    ColorMapObject* map = GifMakeMapObject(size, nullptr);
    if (!map) return nullptr;
    for (int i = 0; i < size; ++i) {
        map->Colors[i] =
            i < entries ? GifColorType{palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]} : GifColorType{0, 0, 0};
    }
    return map;
}

class GifWriter : public FrameWriter {
public:
    GifWriter(const std::string& path, double fps) : file_(path), fps_(fps) {}

    ~GifWriter() override {
        if (gif_) EGifCloseFile(gif_, nullptr);
    }

    bool open(std::string& error) {
        // We open the file ourselves: giflib would create it readable by its owner
        // alone, and a recording is made to be shared; create() has set its mode.
        if (!file_.create(error)) return false;
        const int fd = ::open(file_.path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) {
            error = file_.target() + ": cannot create the file: " + std::strerror(errno);
            return false;
        }
        int code = 0;
        gif_ = EGifOpenFileHandle(fd, &code);
        if (!gif_) {
            ::close(fd);
            return fail(error, code, "cannot create the file");
        }
        EGifSetGifVersion(gif_, true);
        return true;
    }

    bool add(const IndexedImage& frame, std::string& error) override {
        if (frames_ > 0 && frame.pixels == pending_.pixels && frame.palette == pending_.palette) {
            ++pending_count_;
            ++frames_;
            return true;
        }
        if (frames_ > 0 && !flush(error)) return false;
        pending_ = frame;
        pending_first_ = frames_;
        pending_count_ = 1;
        ++frames_;
        return true;
    }

    bool finish(std::string& error) override {
        if (frames_ == 0) {
            error = file_.target() + ": no frames to write";
            return false;
        }
        if (!flush(error)) return false;
        int code = 0;
        const int result = EGifCloseFile(gif_, &code);
        gif_ = nullptr;
        if (result != GIF_OK) return fail(error, code, "cannot finish the file");
        return file_.commit(error);
    }

private:
    bool fail(std::string& error, int code, const char* what) {
        const char* reason = GifErrorString(code);
        error = file_.target() + ": " + what + (reason ? std::string(": ") + reason : std::string());
        return false;
    }

    // Hundredths of a second at which frame `index` begins, rounded, so that the
    // delays add up to the right time although each is whole.
    long starts_at(uint64_t index) const { return std::lround(static_cast<double>(index) * 100 / fps_); }

    bool write_screen(std::string& error) {
        ColorMapObject* map = colour_map_of(pending_.palette);
        if (!map) return fail(error, D_GIF_ERR_NOT_ENOUGH_MEM, "cannot make the colour table");
        global_palette_ = pending_.palette;
        const int result = EGifPutScreenDesc(gif_, pending_.width, pending_.height, 8, 0, map);
        GifFreeMapObject(map);
        if (result != GIF_OK) return fail(error, gif_->Error, "cannot write the screen descriptor");
        // Loop for ever: NETSCAPE2.0, sub-block 1, loop count 0.
        static const uint8_t LOOP[] = {1, 0, 0};
        if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
            EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") != GIF_OK ||
            EGifPutExtensionBlock(gif_, sizeof LOOP, LOOP) != GIF_OK || EGifPutExtensionTrailer(gif_) != GIF_OK) {
            return fail(error, gif_->Error, "cannot write the loop extension");
        }
        return true;
    }

    bool put_delay(long hundredths, std::string& error) {
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.UserInputFlag = false;
        control.DelayTime = static_cast<int>(hundredths);
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_OK) {
            return fail(error, gif_->Error, "cannot write a frame's delay");
        }
        return true;
    }

    bool flush(std::string& error) {
        const bool first = written_.pixels.empty();
        if (first && !write_screen(error)) return false;

        long delay = starts_at(pending_first_ + pending_count_) - starts_at(pending_first_);
        if (!put_delay(std::min(delay, MAX_DELAY), error)) return false;
        delay -= std::min(delay, MAX_DELAY);

        const bool own_palette = pending_.palette != global_palette_;
        const bool whole = first || own_palette || written_.palette != pending_.palette ||
                           written_.width != pending_.width || written_.height != pending_.height;
        const Rectangle r =
            whole ? Rectangle{0, 0, pending_.width, pending_.height} : changed_rectangle(written_, pending_);
        ColorMapObject* map = own_palette ? colour_map_of(pending_.palette) : nullptr;
        const int result = EGifPutImageDesc(gif_, r.left, r.top, r.width, r.height, false, map);
        if (map) GifFreeMapObject(map);
        if (result != GIF_OK) return fail(error, gif_->Error, "cannot write a frame");
        for (int y = r.top; y < r.top + r.height; ++y) {
            auto* row = const_cast<GifPixelType*>(&pending_.pixels[static_cast<size_t>(y) * pending_.width + r.left]);
            if (EGifPutLine(gif_, row, r.width) != GIF_OK) return fail(error, gif_->Error, "cannot write a frame");
        }
        // The rest of a long hold: the top left pixel again, as it is, with its own
        // palette when the frame had one.
        for (; delay > 0; delay -= std::min(delay, MAX_DELAY)) {
            if (!put_delay(std::min(delay, MAX_DELAY), error)) return false;
            ColorMapObject* hold_map = own_palette ? colour_map_of(pending_.palette) : nullptr;
            const int put = EGifPutImageDesc(gif_, 0, 0, 1, 1, false, hold_map);
            if (hold_map) GifFreeMapObject(hold_map);
            GifPixelType pixel = pending_.pixels[0];
            if (put != GIF_OK || EGifPutLine(gif_, &pixel, 1) != GIF_OK) {
                return fail(error, gif_->Error, "cannot write a frame");
            }
        }
        written_ = std::move(pending_);
        pending_ = IndexedImage();
        return true;
    }

    PartialFile file_;
    double fps_;
    GifFileType* gif_ = nullptr;
    std::vector<uint8_t> global_palette_;
    IndexedImage written_;  // the last frame in the file
    IndexedImage pending_;  // the frame waiting for its delay to be known
    uint64_t pending_first_ = 0, pending_count_ = 0, frames_ = 0;
};

}  // namespace

RecordingFormat recording_format_of(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return RecordingFormat::unknown;
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "gif") return RecordingFormat::gif;
    if (extension == "mp4") return RecordingFormat::mp4;
    if (extension == "webm") return RecordingFormat::webm;
    return RecordingFormat::unknown;
}

std::unique_ptr<FrameWriter> open_gif_writer(const std::string& path, double fps, std::string& error) {
    if (!(fps > 0 && fps <= MAX_GIF_FPS)) {
        error =
            "a GIF stores delays in hundredths of a second, and players slow down frames shorter "
            "than 2/100 s: give --fps 50 or less";
        return nullptr;
    }
    auto writer = std::make_unique<GifWriter>(path, fps);
    if (!writer->open(error)) return nullptr;
    return writer;
}

}  // namespace brimshow
