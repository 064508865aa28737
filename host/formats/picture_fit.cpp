#include "host/formats/picture_fit.h"

#include <libimagequant.h>
#ifdef _OPENMP
#include <omp.h>
#endif
#include <stb_image.h>
#include <stb_image_resize.h>
// WebP and HEIC/AVIF come from libraries that a build for the browser may leave out;
// the native build requires both.
#if __has_include(<webp/decode.h>)
#include <webp/decode.h>
#define BRIMSHOW_READS_WEBP 1
#if __has_include(<webp/demux.h>)
#include <webp/demux.h>
#define BRIMSHOW_READS_ANIMATED_WEBP 1
#endif
#endif
#if __has_include(<libheif/heif.h>)
#include <libheif/heif.h>
#define BRIMSHOW_READS_HEIF 1
#endif

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <memory>
#include <numeric>

#include "host/common/numbers.h"
#include "host/formats/parallel.h"
#include "host/formats/picture_files.h"
#include "host/formats/text_lines.h"
#include "show/contract.h"

namespace brimshow {

namespace {

constexpr int CHANNELS = 4;
// libimagequant's speeds, from 1 (slowest, best) to 10.
constexpr int FINAL_SPEED = 4;
constexpr int DRAFT_SPEED = 10;

// Pastes the alpha channel away over `background`, so that transparent parts of a
// picture show the band's colour, as they would on the screen.
void flatten(RgbaImage& image, Rgb background) {
    for (size_t i = 0; i < image.pixels.size(); i += CHANNELS) {
        uint8_t* p = &image.pixels[i];
        const unsigned alpha = p[3];
        if (alpha == 255) continue;
        const uint8_t under[3] = {background.r, background.g, background.b};
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * alpha + under[c] * (255 - alpha) + 127) / 255);
        p[3] = 255;
    }
}

// stb_image_resize in sRGB, the rows of the target in strips on every core. Each strip
// is resized with the scale of the whole and its first row as the offset, which gives
// exactly the bytes of one resize of the whole: the same filter taps over the same
// source rows, added in the same order. The strips are fixed, not one a core.
constexpr int RESIZE_STRIPS = 16;

void resize(const uint8_t* source, int source_w, int source_h, int stride, uint8_t* target, int target_w, int target_h,
            int target_stride) {
    // The scales as stb works them out for a resize of the whole picture.
    const float x_scale = (static_cast<float>(target_w) / static_cast<float>(source_w)) / (1.0f - 0.0f);
    const float y_scale = (static_cast<float>(target_h) / static_cast<float>(source_h)) / (1.0f - 0.0f);
    for_each_index(RESIZE_STRIPS, [&](int strip) {
        const int top = target_h * strip / RESIZE_STRIPS, bottom = target_h * (strip + 1) / RESIZE_STRIPS;
        if (bottom <= top) return;
        stbir_resize_subpixel(source, source_w, source_h, stride, target + static_cast<size_t>(top) * target_stride,
                              target_w, bottom - top, target_stride, STBIR_TYPE_UINT8, CHANNELS, 3, 0, STBIR_EDGE_CLAMP,
                              STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT, STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_SRGB,
                              nullptr, x_scale, y_scale, 0.0f, static_cast<float>(top));
    });
}

struct LiqDeleter {
    void operator()(liq_attr* a) const { liq_attr_destroy(a); }
    void operator()(liq_image* i) const { liq_image_destroy(i); }
    void operator()(liq_result* r) const { liq_result_destroy(r); }
};

}  // namespace

namespace {

Diagnostic about(DiagnosticCode code, const std::string& name, std::string words) {
    return {.code = code, .file = name, .words = std::move(words)};
}

// A decoder's reason, to follow "cannot be decoded": nothing when it gives none (stb_image
// names an unknown PNG chunk by its bytes, which may begin with a NUL), its control
// bytes written out.
std::string reason_of(const char* reason) {
    if (reason == nullptr || reason[0] == '\0') return "";
    return ": " + printable(reason);
}

// Turns `image` from how it is stored to how it is meant to be seen.
void orient(RgbaImage& image, int orientation) {
    if (orientation <= 1) return;
    const int w = image.width, h = image.height;
    const bool turned = orientation >= 5;
    RgbaImage out;
    out.width = turned ? h : w;
    out.height = turned ? w : h;
    out.pixels.resize(image.pixels.size());
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            int sx = x, sy = y;
            switch (orientation) {
                case 2: sx = w - 1 - x; break;
                case 3: sx = w - 1 - x, sy = h - 1 - y; break;
                case 4: sy = h - 1 - y; break;
                case 5: sx = y, sy = x; break;
                case 6: sx = y, sy = h - 1 - x; break;
                case 7: sx = w - 1 - y, sy = h - 1 - x; break;
                case 8: sx = w - 1 - y, sy = x; break;
                default: break;
            }
            std::copy_n(&image.pixels[(static_cast<size_t>(sy) * w + sx) * CHANNELS], CHANNELS,
                        &out.pixels[(static_cast<size_t>(y) * out.width + x) * CHANNELS]);
        }
    }
    image = std::move(out);
}

#ifdef BRIMSHOW_READS_WEBP
// A still WebP, or the first frame of an animated one (as of a GIF), on its canvas.
Diagnostics decode_webp(const std::string& b, const std::string& name, RgbaImage& image) {
    const auto* data = reinterpret_cast<const uint8_t*>(b.data());
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, b.size(), &features) != VP8_STATUS_OK) {
        return about(DiagnosticCode::not_a_picture, name, "not a WebP picture that can be read");
    }
    if (Diagnostics problems = check_picture_size(features.width, features.height, name); !problems.ok())
        return problems;
    const int width = features.width, height = features.height;
    image.width = width, image.height = height;
#ifdef BRIMSHOW_READS_ANIMATED_WEBP
    if (features.has_animation) {
        const WebPData whole{data, b.size()};
        WebPAnimDecoderOptions options;
        WebPAnimDecoderOptionsInit(&options);
        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(WebPAnimDecoderNew(&whole, &options),
                                                                             WebPAnimDecoderDelete);
        WebPAnimInfo info;
        uint8_t* frame = nullptr;
        int timestamp = 0;
        if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info) || static_cast<int>(info.canvas_width) != width ||
            static_cast<int>(info.canvas_height) != height ||
            !WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp)) {
            return about(DiagnosticCode::picture_damaged, name,
                         "the animated WebP picture cannot be decoded (cut short or damaged)");
        }
        image.frames = static_cast<int>(info.frame_count);
        image.pixels.assign(frame, frame + static_cast<size_t>(width) * height * CHANNELS);
        return {};
    }
#endif
    image.pixels.resize(static_cast<size_t>(width) * height * CHANNELS);
    if (!WebPDecodeRGBAInto(data, b.size(), image.pixels.data(), image.pixels.size(), width * CHANNELS)) {
        return about(DiagnosticCode::picture_damaged, name,
                     "the WebP picture cannot be decoded (cut short or damaged)");
    }
    return {};
}

#else
Diagnostics decode_webp(const std::string&, const std::string& name, RgbaImage&) {
    return about(DiagnosticCode::picture_kind_not_built, name, "WebP pictures cannot be read by this build");
}
#endif

#ifdef BRIMSHOW_READS_HEIF
// What libheif says when it fails: a file that ends before its boxes or its data do is
// cut short; any other failure is `code`, in `words` and libheif's reason.
Diagnostic heif_problem(const heif_error& status, const std::string& name, DiagnosticCode code,
                        const std::string& words) {
    if (status.subcode == heif_suberror_End_of_data) {
        return about(DiagnosticCode::picture_cut_short, name,
                     "the picture is cut short: its data end before the picture does");
    }
    return about(code, name, words + reason_of(status.message));
}

// HEIC (HEVC) and AVIF (AV1) through libheif, its primary picture, turned and mirrored
// as its container says.
Diagnostics decode_heif(const std::string& b, const std::string& name, RgbaImage& image) {
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    heif_error status = heif_context_read_from_memory_without_copy(context.get(), b.data(), b.size(), nullptr);
    heif_image_handle* raw_handle = nullptr;
    if (status.code == heif_error_Ok) status = heif_context_get_primary_image_handle(context.get(), &raw_handle);
    if (status.code != heif_error_Ok) {
        return heif_problem(status, name, DiagnosticCode::not_a_picture, "not a HEIC or AVIF picture that can be read");
    }
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(raw_handle,
                                                                                  heif_image_handle_release);
    if (Diagnostics problems = check_picture_size(heif_image_handle_get_width(handle.get()),
                                                  heif_image_handle_get_height(handle.get()), name);
        !problems.ok()) {
        return problems;
    }
    heif_image* raw_image = nullptr;
    status = heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr);
    if (status.code != heif_error_Ok) {
        return heif_problem(status, name, DiagnosticCode::picture_damaged, "the picture cannot be decoded");
    }
    std::unique_ptr<heif_image, void (*)(const heif_image*)> decoded(raw_image, heif_image_release);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    image.width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
    image.height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
    if (plane == nullptr) return about(DiagnosticCode::picture_damaged, name, "the picture cannot be decoded");
    if (Diagnostics problems = check_picture_size(image.width, image.height, name); !problems.ok()) return problems;
    image.pixels.resize(static_cast<size_t>(image.width) * image.height * CHANNELS);
    for (int y = 0; y < image.height; ++y) {
        std::copy_n(plane + static_cast<size_t>(y) * stride, static_cast<size_t>(image.width) * CHANNELS,
                    &image.pixels[static_cast<size_t>(y) * image.width * CHANNELS]);
    }
    return {};
}

#else
Diagnostics decode_heif(const std::string&, const std::string& name, RgbaImage&) {
    return about(DiagnosticCode::picture_kind_not_built, name, "HEIC and AVIF pictures cannot be read by this build");
}
#endif

}  // namespace

Diagnostics decode_picture_file(const std::string& bytes, const std::string& name, RgbaImage& image) {
    PictureFile file;
    if (Diagnostics problems = check_picture_file(bytes, name, file); !problems.ok()) return problems;
    if (file.kind == PictureKind::webp) return decode_webp(bytes, name, image);
    if (file.kind == PictureKind::heif) return decode_heif(bytes, name, image);
    // A PNG, JPEG, BMP or GIF, which stb_image reads as it reads no other kind.
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = static_cast<int>(std::min<size_t>(bytes.size(), INT32_MAX));
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(data, length, &width, &height, &channels)) {
        return about(DiagnosticCode::picture_damaged, name,
                     "the picture cannot be decoded" + reason_of(stbi_failure_reason()));
    }
    if (Diagnostics refused = check_picture_size(width, std::abs(height), name); !refused.ok()) return refused;
    // Decoded in the picture's own channels and widened to RGBA here, in one pass into
    // the image: stb's own widening would hold a second RGBA copy, 200 MB at the most.
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(data, length, &width, &height, &channels, 0),
                                                     stbi_image_free);
    if (!pixels) {
        return about(DiagnosticCode::picture_damaged, name,
                     "the picture cannot be decoded" + reason_of(stbi_failure_reason()));
    }
    const int frames = file.frames;
    image.width = width;
    image.height = height;
    image.frames = frames;
    const size_t count = static_cast<size_t>(width) * height;
    image.pixels.resize(count * CHANNELS);
    const stbi_uc* in = pixels.get();
    uint8_t* out = image.pixels.data();
    if (channels == CHANNELS) {
        std::copy_n(in, count * CHANNELS, out);
    } else {
        // Grey, grey and alpha, or RGB: the alpha is opaque where there is none.
        const bool grey = channels < 3, alpha = channels == 2;
        for (size_t i = 0; i < count; ++i, in += channels, out += CHANNELS) {
            out[0] = in[0];
            out[1] = grey ? in[0] : in[1];
            out[2] = grey ? in[0] : in[2];
            out[3] = alpha ? in[1] : 255;
        }
    }
    pixels.reset();
    if (file.kind == PictureKind::jpeg) orient(image, file.orientation);
    return {};
}

int focus_row(int band_row) {
    const int above = band_row, below = SCREEN_HEIGHT - band_row - BAND_ROWS;
    return above >= below ? above / 2 : band_row + BAND_ROWS + below / 2;
}

RgbaImage fit_to_screen(const RgbaImage& source_image, Fit fit, Rgb background, const Focus& focus, int band_row) {
    // Only a picture with transparent parts is copied, to lay it on the background.
    RgbaImage flattened;
    bool transparent = false;
    for (size_t i = 3; i < source_image.pixels.size() && !transparent; i += CHANNELS)
        transparent = source_image.pixels[i] != 255;
    if (transparent) {
        flattened = source_image;
        flatten(flattened, background);
    }
    const RgbaImage& image = transparent ? flattened : source_image;
    RgbaImage screen;
    screen.width = SCREEN_WIDTH;
    screen.height = SCREEN_HEIGHT;
    screen.pixels.resize(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT * CHANNELS);
    for (size_t i = 0; i < screen.pixels.size(); i += CHANNELS) {
        screen.pixels[i] = background.r, screen.pixels[i + 1] = background.g, screen.pixels[i + 2] = background.b;
        screen.pixels[i + 3] = 255;
    }
    const int stride = image.width * CHANNELS;
    const int screen_stride = SCREEN_WIDTH * CHANNELS;
    const double sx = static_cast<double>(SCREEN_WIDTH) / image.width;
    const double sy = static_cast<double>(SCREEN_HEIGHT) / image.height;
    if (fit == Fit::stretch) {
        resize(image.pixels.data(), image.width, image.height, stride, screen.pixels.data(), SCREEN_WIDTH,
               SCREEN_HEIGHT, screen_stride);
    } else if (fit == Fit::contain) {
        const double scale = std::min(sx, sy);
        const int w = std::clamp(static_cast<int>(std::lround(image.width * scale)), 1, int{SCREEN_WIDTH});
        const int h = std::clamp(static_cast<int>(std::lround(image.height * scale)), 1, int{SCREEN_HEIGHT});
        uint8_t* corner = screen.pixels.data() + static_cast<size_t>((SCREEN_HEIGHT - h) / 2) * screen_stride +
                          static_cast<size_t>((SCREEN_WIDTH - w) / 2) * CHANNELS;
        resize(image.pixels.data(), image.width, image.height, stride, corner, w, h, screen_stride);
    } else {
        // The part of the picture that covers the screen, scaled to it: centred, or cut
        // so that the focus lands where it is best seen, as far as the picture reaches.
        const double scale = std::max(sx, sy);
        const int w = std::clamp(static_cast<int>(std::lround(SCREEN_WIDTH / scale)), 1, image.width);
        const int h = std::clamp(static_cast<int>(std::lround(SCREEN_HEIGHT / scale)), 1, image.height);
        int left = (image.width - w) / 2, top = (image.height - h) / 2;
        if (focus.given) {
            const double fx = focus.x / 100 * image.width, fy = focus.y / 100 * image.height;
            left = std::clamp(static_cast<int>(std::lround(fx - SCREEN_WIDTH / 2.0 / scale)), 0, image.width - w);
            top = std::clamp(static_cast<int>(std::lround(fy - focus_row(band_row) / scale)), 0, image.height - h);
        }
        const uint8_t* corner =
            image.pixels.data() + static_cast<size_t>(top) * stride + static_cast<size_t>(left) * CHANNELS;
        resize(corner, w, h, stride, screen.pixels.data(), SCREEN_WIDTH, SCREEN_HEIGHT, screen_stride);
    }
    return screen;
}

size_t band_cover(const RgbaImage& screen, Rgb band, int band_row) {
    size_t covered = 0;
    const uint32_t first = static_cast<uint32_t>(band_row) * SCREEN_WIDTH;
    for (uint32_t i = first; i < first + BAND_PIXELS; ++i) {
        const uint8_t* p = &screen.pixels[static_cast<size_t>(i) * CHANNELS];
        if (p[0] != band.r || p[1] != band.g || p[2] != band.b) ++covered;
    }
    return covered;
}

struct Quantiser::State {
    RgbaImage screen;
    Rgb band, text;
    uint32_t band_first = BAND_LINEAR_OFFSET;
    std::unique_ptr<liq_attr, LiqDeleter> attr;
    std::unique_ptr<liq_image, LiqDeleter> image;
    std::unique_ptr<liq_result, LiqDeleter> result;
    int result_colours = 0;
    bool result_draft = false;
};

Quantiser::Quantiser(const RgbaImage& screen, Rgb band, Rgb text, int band_row) : state_(new State) {
#ifdef _OPENMP
    // libimagequant's OpenMP threads spin while they wait, costing many times the
    // work in processor time for little gain on a 640 x 480 picture; on one thread it
    // also gives the same palette as a build without threads.
    omp_set_num_threads(1);
#endif
    state_->screen = screen;
    state_->band = band;
    state_->text = text;
    state_->band_first = static_cast<uint32_t>(band_row) * SCREEN_WIDTH;
    // The band is painted over by the scroller: no colour is spent on what it hides.
    for (uint32_t i = state_->band_first; i < state_->band_first + BAND_PIXELS; ++i) {
        uint8_t* p = &state_->screen.pixels[static_cast<size_t>(i) * CHANNELS];
        p[0] = band.r, p[1] = band.g, p[2] = band.b, p[3] = 255;
    }
}

Quantiser::~Quantiser() { delete state_; }

Diagnostics Quantiser::quantise(int colours, bool dither, IndexedImage& out, bool draft) {
    const auto failed = [](const char* words) {
        return Diagnostic{.code = DiagnosticCode::quantiser_failed, .words = words};
    };
    State& st = *state_;
    const Rgb band = st.band, text = st.text;
    // With the two reserved colours the same, one index of the 256 stays free for entry 250.
    const int most = text == band ? 255 : 256;
    colours = std::clamp(colours, 2, most);
    // The text's colour is the picture's only when the whole palette is: below 256 the
    // count asked for is the picture's own, the band's colour among them, and entry 250
    // holds the text's colour beside them.
    const bool text_in_picture = colours == 256;
    if (!st.result || st.result_colours != colours || st.result_draft != draft) {
        st.result.reset();
        st.image.reset();
        st.attr.reset(liq_attr_create());
        if (!st.attr || liq_set_max_colors(st.attr.get(), colours) != LIQ_OK) {
            return failed("the quantiser cannot be set up");
        }
        liq_set_speed(st.attr.get(), draft ? DRAFT_SPEED : FINAL_SPEED);
        st.image.reset(liq_image_create_rgba(st.attr.get(), st.screen.pixels.data(), SCREEN_WIDTH, SCREEN_HEIGHT, 0));
        if (!st.image) {
            return failed("the quantiser refused the picture");
        }
        liq_image_add_fixed_color(st.image.get(), {band.r, band.g, band.b, 255});
        if (text_in_picture) liq_image_add_fixed_color(st.image.get(), {text.r, text.g, text.b, 255});
        liq_result* raw = nullptr;
        if (liq_image_quantize(st.image.get(), st.attr.get(), &raw) != LIQ_OK) {
            return failed("the quantiser could not reduce the picture's colours");
        }
        st.result.reset(raw);
        st.result_colours = colours;
        st.result_draft = draft;
    }
    liq_set_dithering_level(st.result.get(), dither ? 1.0f : 0.0f);
    std::vector<uint8_t> indices(SCREEN_PIXELS);
    if (liq_write_remapped_image(st.result.get(), st.image.get(), indices.data(), indices.size()) != LIQ_OK) {
        return failed("the quantiser could not map the picture to its palette");
    }
    const liq_palette* palette = liq_get_palette(st.result.get());
    const int entries = static_cast<int>(palette->count);
    auto nearest = [&](Rgb wanted) {
        int best = 0;
        long best_distance = LONG_MAX;
        for (int i = 0; i < entries; ++i) {
            const liq_color& c = palette->entries[i];
            const long d = (c.r - wanted.r) * (c.r - wanted.r) + (c.g - wanted.g) * (c.g - wanted.g) +
                           (c.b - wanted.b) * (c.b - wanted.b);
            if (d < best_distance) best = i, best_distance = d;
        }
        return best;
    };
    const int band_entry = nearest(band);
    const int text_entry = text_in_picture ? nearest(text) : -1;

    // The commonest colours first, into the free indices from 1 up; 0 and 250 are taken.
    std::array<size_t, 256> uses{};
    for (uint8_t index : indices) ++uses[index];
    std::vector<int> order(entries);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return uses[a] > uses[b]; });
    std::array<uint8_t, 256> new_index{};
    int next = 1;
    for (int entry : order) {
        if (entry == band_entry) {
            new_index[entry] = BACKGROUND_COLOUR;
        } else if (entry == text_entry) {
            new_index[entry] = TEXT_COLOUR;
        } else {
            if (next == TEXT_COLOUR) ++next;
            new_index[entry] = static_cast<uint8_t>(next++);
        }
    }
    out.width = SCREEN_WIDTH;
    out.height = SCREEN_HEIGHT;
    out.palette.assign(PALETTE_BYTES, 0);
    for (int entry = 0; entry < entries; ++entry) {
        const liq_color& c = palette->entries[entry];
        uint8_t* slot = &out.palette[new_index[entry] * 3u];
        slot[0] = c.r, slot[1] = c.g, slot[2] = c.b;
    }
    // Both reserved entries hold their colours exactly, whatever the quantiser rounded.
    out.palette[0] = band.r, out.palette[1] = band.g, out.palette[2] = band.b;
    out.palette[TEXT_COLOUR * 3u] = text.r, out.palette[TEXT_COLOUR * 3u + 1] = text.g;
    out.palette[TEXT_COLOUR * 3u + 2] = text.b;
    out.pixels.resize(SCREEN_PIXELS);
    for (size_t i = 0; i < indices.size(); ++i) out.pixels[i] = new_index[indices[i]];
    std::fill(out.pixels.begin() + st.band_first, out.pixels.begin() + st.band_first + BAND_PIXELS, BACKGROUND_COLOUR);
    return {};
}

int colours_used(const IndexedImage& image) {
    std::array<bool, 256> seen{};
    for (uint8_t index : image.pixels) seen[index] = true;
    return static_cast<int>(std::count(seen.begin(), seen.end(), true));
}

bool parse_colour(const std::string& text, Rgb& colour) {
    unsigned long value = 0;
    if (text.size() != 7 || text[0] != '#' || !parse_hex(text.c_str() + 1, 6, 0xFFFFFF, value)) return false;
    colour = {static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return true;
}

}  // namespace brimshow
