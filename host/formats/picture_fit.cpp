#include "host/formats/picture_fit.h"

#include <libimagequant.h>
#include <stb_image.h>
#include <stb_image_resize.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <memory>
#include <numeric>

#include "host/common/numbers.h"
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

void resize(const uint8_t* source, int source_w, int source_h, int stride, uint8_t* target, int target_w,
            int target_h, int target_stride) {
    stbir_resize_uint8_srgb(source, source_w, source_h, stride, target, target_w, target_h, target_stride, CHANNELS,
                            3, 0);
}

struct LiqDeleter {
    void operator()(liq_attr* a) const { liq_attr_destroy(a); }
    void operator()(liq_image* i) const { liq_image_destroy(i); }
    void operator()(liq_result* r) const { liq_result_destroy(r); }
};

}  // namespace

bool decode_picture_file(const std::string& bytes, const std::string& name, RgbaImage& image, std::string& error) {
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = static_cast<int>(std::min<size_t>(bytes.size(), INT32_MAX));
    int width = 0, height = 0, channels = 0;
    // stb_image refuses a PNG whose header promises a huge picture with no word of its
    // size, so we read the size of a PNG from its header ourselves.
    const bool png = bytes.size() >= 24 && is_png(bytes);
    auto word = [&](size_t at) {
        return static_cast<uint32_t>(data[at]) << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
    };
    if (png && (word(16) > MAX_PICTURE_SIDE || word(20) > MAX_PICTURE_SIDE)) {
        error = name + ": the picture is " + std::to_string(word(16)) + " x " + std::to_string(word(20)) +
                " pixels; at most " + std::to_string(MAX_PICTURE_SIDE) + " a side and 50 million in all are taken";
        return false;
    }
    if (!stbi_info_from_memory(data, length, &width, &height, &channels)) {
        error = name + ": not a picture that can be read (PNG, JPEG, BMP or GIF): " + stbi_failure_reason();
        return false;
    }
    if (width <= 0 || height <= 0 || width > MAX_PICTURE_SIDE || height > MAX_PICTURE_SIDE ||
        static_cast<uint64_t>(width) * height > MAX_PICTURE_PIXELS) {
        error = name + ": the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels; at most " + std::to_string(MAX_PICTURE_SIDE) + " a side and 50 million in all are taken";
        return false;
    }
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(data, length, &width, &height, &channels,
                                                                           CHANNELS),
                                                     stbi_image_free);
    if (!pixels) {
        error = name + ": the picture cannot be decoded: " + stbi_failure_reason();
        return false;
    }
    image.width = width;
    image.height = height;
    image.pixels.assign(pixels.get(), pixels.get() + static_cast<size_t>(width) * height * CHANNELS);
    return true;
}

RgbaImage fit_to_screen(const RgbaImage& source_image, Fit fit, Rgb background) {
    // Only a picture with transparent parts is copied, to lay it on the background.
    RgbaImage flattened;
    bool transparent = false;
    for (size_t i = 3; i < source_image.pixels.size() && !transparent; i += CHANNELS) transparent = source_image.pixels[i] != 255;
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
        // The part of the picture that covers the screen, centred, scaled to it.
        const double scale = std::max(sx, sy);
        const int w = std::clamp(static_cast<int>(std::lround(SCREEN_WIDTH / scale)), 1, image.width);
        const int h = std::clamp(static_cast<int>(std::lround(SCREEN_HEIGHT / scale)), 1, image.height);
        const uint8_t* corner = image.pixels.data() + static_cast<size_t>((image.height - h) / 2) * stride +
                                static_cast<size_t>((image.width - w) / 2) * CHANNELS;
        resize(corner, w, h, stride, screen.pixels.data(), SCREEN_WIDTH, SCREEN_HEIGHT, screen_stride);
    }
    return screen;
}

size_t band_cover(const RgbaImage& screen, Rgb band) {
    size_t covered = 0;
    for (uint32_t i = BAND_LINEAR_OFFSET; i < BAND_LINEAR_OFFSET + BAND_PIXELS; ++i) {
        const uint8_t* p = &screen.pixels[static_cast<size_t>(i) * CHANNELS];
        if (p[0] != band.r || p[1] != band.g || p[2] != band.b) ++covered;
    }
    return covered;
}

struct Quantiser::State {
    RgbaImage screen;
    Rgb band, text;
    std::unique_ptr<liq_attr, LiqDeleter> attr;
    std::unique_ptr<liq_image, LiqDeleter> image;
    std::unique_ptr<liq_result, LiqDeleter> result;
    int result_colours = 0;
    bool result_draft = false;
};

Quantiser::Quantiser(const RgbaImage& screen, Rgb band, Rgb text) : state_(new State) {
    state_->screen = screen;
    state_->band = band;
    state_->text = text;
    // The band is painted over by the scroller: no colour is spent on what it hides.
    for (uint32_t i = BAND_LINEAR_OFFSET; i < BAND_LINEAR_OFFSET + BAND_PIXELS; ++i) {
        uint8_t* p = &state_->screen.pixels[static_cast<size_t>(i) * CHANNELS];
        p[0] = band.r, p[1] = band.g, p[2] = band.b, p[3] = 255;
    }
}

Quantiser::~Quantiser() { delete state_; }

bool Quantiser::quantise(int colours, bool dither, IndexedImage& out, std::string& error, bool draft) {
    State& st = *state_;
    const Rgb band = st.band, text = st.text;
    // With the two reserved colours the same, one index of the 256 stays free for entry 250.
    const int most = text == band ? 255 : 256;
    colours = std::clamp(colours, 2, most);
    if (!st.result || st.result_colours != colours || st.result_draft != draft) {
        st.result.reset();
        st.image.reset();
        st.attr.reset(liq_attr_create());
        if (!st.attr || liq_set_max_colors(st.attr.get(), colours) != LIQ_OK) {
            error = "the quantiser cannot be set up";
            return false;
        }
        liq_set_speed(st.attr.get(), draft ? DRAFT_SPEED : FINAL_SPEED);
        st.image.reset(liq_image_create_rgba(st.attr.get(), st.screen.pixels.data(), SCREEN_WIDTH, SCREEN_HEIGHT, 0));
        if (!st.image) {
            error = "the quantiser refused the picture";
            return false;
        }
        liq_image_add_fixed_color(st.image.get(), {band.r, band.g, band.b, 255});
        if (!(text == band)) liq_image_add_fixed_color(st.image.get(), {text.r, text.g, text.b, 255});
        liq_result* raw = nullptr;
        if (liq_image_quantize(st.image.get(), st.attr.get(), &raw) != LIQ_OK) {
            error = "the quantiser could not reduce the picture's colours";
            return false;
        }
        st.result.reset(raw);
        st.result_colours = colours;
        st.result_draft = draft;
    }
    liq_set_dithering_level(st.result.get(), dither ? 1.0f : 0.0f);
    std::vector<uint8_t> indices(SCREEN_PIXELS);
    if (liq_write_remapped_image(st.result.get(), st.image.get(), indices.data(), indices.size()) != LIQ_OK) {
        error = "the quantiser could not map the picture to its palette";
        return false;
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
    const int text_entry = text == band ? -1 : nearest(text);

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
    std::fill(out.pixels.begin() + BAND_LINEAR_OFFSET, out.pixels.begin() + BAND_LINEAR_OFFSET + BAND_PIXELS,
              BACKGROUND_COLOUR);
    return true;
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
