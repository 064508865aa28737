#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <sched.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "host/formats/pcx_encoder.h"
#include "host/formats/picture_fit.h"
#include "host/formats/room_encoder.h"
#include "show/contract.h"
#include "tests/unit/checks.h"

namespace brimshow {
namespace {

constexpr Rgb BAND = {16, 32, 64};
constexpr Rgb TEXT = {0, 255, 0};

// Smooth gradients, discs and grain, as a photo has: far too rich for a small room.
RgbaImage photo_like(uint32_t seed) {
    RgbaImage image;
    image.width = SCREEN_WIDTH;
    image.height = SCREEN_HEIGHT;
    image.pixels.resize(SCREEN_PIXELS * 4);
    std::mt19937 random(seed);
    std::vector<std::array<int, 6>> discs;
    for (int i = 0; i < 40; ++i) {
        discs.push_back({static_cast<int>(random() % 640), static_cast<int>(random() % 480),
                         static_cast<int>(10 + random() % 80), static_cast<int>(random() % 256),
                         static_cast<int>(random() % 256), static_cast<int>(random() % 256)});
    }
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            uint8_t* p = &image.pixels[(static_cast<size_t>(y) * SCREEN_WIDTH + x) * 4];
            int c[3] = {60 + x * 150 / 640, 90 + y * 100 / 480, 200 - (x + y) * 120 / 1120};
            for (const auto& d : discs) {
                if ((x - d[0]) * (x - d[0]) + (y - d[1]) * (y - d[1]) < d[2] * d[2])
                    c[0] = d[3], c[1] = d[4], c[2] = d[5];
            }
            const int grain = static_cast<int>(random() % 17) - 8;
            for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(std::clamp(c[k] + grain, 0, 255));
            p[3] = 255;
        }
    }
    return image;
}

size_t stream_bytes_of(const std::vector<uint8_t>& pcx) { return pcx.size() - PCX_HEADER_SIZE - 1 - PCX_PALETTE_SIZE; }

// The byte count the encoder plans with is the PCX encoder's, for rows of every kind of
// run: lone pixels below and above C0h, runs of 63 and 64, one colour across a row.
TEST(RoomEncoder, CountsBytesAsThePcxEncoderWrites) {
    std::mt19937 random(5);
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        IndexedImage image;
        image.width = SCREEN_WIDTH, image.height = SCREEN_HEIGHT;
        image.palette.assign(PALETTE_BYTES, 0);
        image.pixels.assign(SCREEN_PIXELS, 0);
        size_t counted = 0;
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            uint8_t* row = &image.pixels[static_cast<size_t>(y) * SCREEN_WIDTH];
            if (y < BAND_TOP_ROW || y > BAND_BOTTOM_ROW) {
                for (int x = 0; x < SCREEN_WIDTH;) {
                    const int n =
                        std::min<int>(SCREEN_WIDTH - x, trial % 4 == 0 ? 1 + random() % 3 : 1 + random() % 70);
                    std::fill_n(row + x, n, static_cast<uint8_t>(trial % 2 ? random() % 256 : 0xBE + random() % 4));
                    x += n;
                }
            }
            counted += row_stream_bytes(row, SCREEN_WIDTH);
        }
        std::vector<uint8_t> pcx;
        ASSERT_TRUE(done(encode_pcx(image, "random", pcx)));
        EXPECT_EQ(counted, stream_bytes_of(pcx));
    }
    const std::vector<uint8_t> flat(SCREEN_WIDTH, 7);
    EXPECT_EQ(row_stream_bytes(flat.data(), SCREEN_WIDTH), 22u);
    EXPECT_EQ(smallest_pcx_bytes(), 128u + 480u * 22u + 1u + 768u);
}

// Rooms from the least picture to a generous one: the picture fits, fills the room
// to within 1%, keeps the fixed entries exactly, and its PCX stream reads back.
TEST(RoomEncoder, FillsTheRoomToWithinOnePercent) {
    const RgbaImage screen = photo_like(1);
    double last_psnr = 0;
    for (size_t room : {smallest_pcx_bytes(), size_t{20000}, size_t{35000}, size_t{50000}}) {
        SCOPED_TRACE("room " + std::to_string(room));
        RoomEncoding out;
        std::string error;
        ASSERT_TRUE(done(encode_for_room(screen, room, BAND, TEXT, 256, out)));
        std::vector<uint8_t> pcx;
        ASSERT_TRUE(done(encode_pcx(out.image, "photo", pcx)));
        EXPECT_EQ(pcx.size(), out.pcx_bytes);
        EXPECT_LE(pcx.size(), room);
        EXPECT_GE(pcx.size(), room - room / 100);
        EXPECT_EQ(std::vector<uint8_t>(out.image.palette.begin(), out.image.palette.begin() + 3),
                  (std::vector<uint8_t>{BAND.r, BAND.g, BAND.b}));
        EXPECT_EQ(std::vector<uint8_t>(out.image.palette.begin() + 750, out.image.palette.begin() + 753),
                  (std::vector<uint8_t>{TEXT.r, TEXT.g, TEXT.b}));
        const double psnr = shown_psnr(screen, out.image);
        EXPECT_GT(psnr, last_psnr) << "more room, less error";
        last_psnr = psnr;
    }
    RoomEncoding out;
    const std::string error = diagnostics_text(encode_for_room(screen, smallest_pcx_bytes() - 1, BAND, TEXT, 256, out));
    EXPECT_NE(error.find("11457 bytes at the very least"), std::string::npos) << error;
}

// A picture of a few flat colours fits as it is: nothing is given up for it.
TEST(RoomEncoder, TakesAPictureThatFitsWithNothingGivenUp) {
    RgbaImage screen = photo_like(2);
    for (size_t i = 0; i < SCREEN_PIXELS; ++i) {
        const int y = static_cast<int>(i / SCREEN_WIDTH);
        uint8_t* p = &screen.pixels[i * 4];
        p[0] = static_cast<uint8_t>(y < 240 ? 200 : 40), p[1] = static_cast<uint8_t>(y % 60 < 30 ? 100 : 164),
        p[2] = 12;
    }
    RoomEncoding out;
    ASSERT_TRUE(done(encode_for_room(screen, 50000, BAND, TEXT, 256, out)));
    EXPECT_EQ(out.lambda, 0);
    EXPECT_EQ(out.colours, 5);  // the four colours and the band
    EXPECT_TRUE(std::isinf(shown_psnr(screen, out.image)) || shown_psnr(screen, out.image) > 45);
}

// The same bytes whatever number of cores the encoder runs on, as the builder in a
// page, on one thread, must lay down the same show as the tool.
TEST(RoomEncoder, GivesTheSameBytesOnOneCoreAsOnMany) {
    const RgbaImage screen = photo_like(3);
    RoomEncoding many, one;
    ASSERT_TRUE(done(encode_for_room(screen, 40000, BAND, TEXT, 256, many)));
    cpu_set_t all, single;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&single);
    CPU_SET(sched_getcpu(), &single);
    ASSERT_EQ(sched_setaffinity(0, sizeof single, &single), 0);
    const Diagnostics made = encode_for_room(screen, 40000, BAND, TEXT, 256, one);
    sched_setaffinity(0, sizeof all, &all);
    ASSERT_TRUE(done(made));
    EXPECT_EQ(one.image.pixels, many.image.pixels);
    EXPECT_EQ(one.image.palette, many.image.palette);
}

// Below 256 the count is the picture's own, the band's colour among them: the text's
// entry is not one of them, so that --colours 2 draws the photo in two of its own
// colours, not in the band's and the text's alone. Both encoders: fitted to a room, and
// at full quality.
TEST(RoomEncoder, KeepsToTheColoursAsked) {
    const RgbaImage screen = photo_like(4);
    for (int colours : {2, 3, 16, 100}) {
        SCOPED_TRACE(std::to_string(colours) + " colours");
        RoomEncoding out;
        ASSERT_TRUE(done(encode_for_room(screen, 45000, BAND, TEXT, colours, out)));
        EXPECT_EQ(out.colours, colours);
        EXPECT_LE(out.pcx_bytes, 45000u);
        EXPECT_EQ(std::count(out.image.pixels.begin(), out.image.pixels.end(), TEXT_COLOUR), 0);

        IndexedImage quantised;
        Quantiser quantiser(screen, BAND, TEXT);
        ASSERT_TRUE(done(quantiser.quantise(colours, false, quantised)));
        EXPECT_LE(colours_used(quantised), colours);
        EXPECT_EQ(std::count(quantised.pixels.begin(), quantised.pixels.end(), TEXT_COLOUR), 0);
        EXPECT_EQ(quantised.palette[TEXT_COLOUR * 3 + 1], TEXT.g);
    }
}

// ---- Pictures as people have them ------------------------------------------------

void append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// A JPEG of 32 x 16 in four flat quarters, red, green / blue, white, with an EXIF block
// whose orientation tag (274) says `orientation`.
std::string quartered_jpeg(int orientation) {
    std::vector<uint8_t> rgb(32 * 16 * 3);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 32; ++x) {
            static const uint8_t QUARTERS[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
            std::copy_n(QUARTERS[(y >= 8) * 2 + (x >= 16)], 3, &rgb[(y * 32 + x) * 3]);
        }
    }
    std::string jpeg;
    stbi_write_jpg_to_func(append, &jpeg, 32, 16, 3, rgb.data(), 95);
    // APP1: "Exif", a little-endian TIFF header, one IFD of one entry.
    std::string exif("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 24);
    exif += static_cast<char>(orientation);
    exif += std::string("\0\0\0\0\0\0", 7);
    const size_t length = exif.size() + 2;
    const std::string app1 =
        std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + exif;
    return jpeg.substr(0, 2) + app1 + jpeg.substr(2);
}

// The corners as a viewer shows each orientation: 1 as stored, 2 mirrored, 3 turned
// half round, 4 flipped, 5 mirrored along the diagonal, 6 turned a quarter clockwise,
// 7 mirrored along the other diagonal, 8 turned a quarter anticlockwise.
TEST(PictureFile, TurnsAJpegAsItsExifOrientationSays) {
    enum Corner { R, G, B, W };
    struct Case {
        int orientation;
        int width;
        std::array<Corner, 4> corners;  // top left, top right, bottom left, bottom right
    };
    const Case cases[] = {{1, 32, {R, G, B, W}}, {2, 32, {G, R, W, B}}, {3, 32, {W, B, G, R}}, {4, 32, {B, W, R, G}},
                          {5, 16, {R, B, G, W}}, {6, 16, {B, R, W, G}}, {7, 16, {W, G, B, R}}, {8, 16, {G, W, R, B}}};
    static const uint8_t COLOURS[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation));
        RgbaImage image;
        ASSERT_TRUE(done(decode_picture_file(quartered_jpeg(c.orientation), "q.jpg", image)));
        ASSERT_EQ(image.width, c.width);
        ASSERT_EQ(image.height, 48 - c.width);
        const int points[4][2] = {
            {2, 2}, {image.width - 3, 2}, {2, image.height - 3}, {image.width - 3, image.height - 3}};
        for (int i = 0; i < 4; ++i) {
            const uint8_t* p = &image.pixels[(static_cast<size_t>(points[i][1]) * image.width + points[i][0]) * 4];
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], COLOURS[c.corners[i]][k], 40) << "corner " << i;
        }
    }
}

// A picture is decoded in its own channels and widened to RGBA by make: grey, grey
// with alpha, RGB and RGBA PNGs come out as stb widens them itself.
TEST(PictureFile, WidensEveryChannelCountToRgba) {
    std::mt19937 random(3);
    for (int channels = 1; channels <= 4; ++channels) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        std::vector<uint8_t> samples(7 * 5 * channels);
        for (uint8_t& sample : samples) sample = static_cast<uint8_t>(random());
        std::string png;
        stbi_write_png_to_func(append, &png, 7, 5, channels, samples.data(), 7 * channels);
        RgbaImage image;
        ASSERT_TRUE(done(decode_picture_file(png, "c.png", image)));
        ASSERT_EQ(image.pixels.size(), 7u * 5 * 4);
        for (size_t i = 0; i < 7 * 5; ++i) {
            const uint8_t* in = &samples[i * channels];
            const uint8_t grey = in[0];
            const std::array<uint8_t, 4> wanted = channels == 1   ? std::array<uint8_t, 4>{grey, grey, grey, 255}
                                                  : channels == 2 ? std::array<uint8_t, 4>{grey, grey, grey, in[1]}
                                                  : channels == 3 ? std::array<uint8_t, 4>{in[0], in[1], in[2], 255}
                                                                  : std::array<uint8_t, 4>{in[0], in[1], in[2], in[3]};
            ASSERT_TRUE(std::equal(wanted.begin(), wanted.end(), &image.pixels[i * 4])) << "pixel " << i;
        }
    }
}

// A JPEG of a kind that stb_image does not decode is named for what it is, not called
// "not a picture": its frame header's marker or sample precision changed in place.
TEST(PictureFile, NamesTheJpegKindsItCannotRead) {
    const std::string jpeg = quartered_jpeg(1);
    const size_t frame = jpeg.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    struct Case {
        size_t at;
        char value;
        const char* named;
    };
    for (const Case& c : {Case{frame + 1, '\xC9', "arithmetic coding"}, Case{frame + 1, '\xC3', "lossless coding"},
                          Case{frame + 4, '\x0C', "12-bit samples"}}) {
        SCOPED_TRACE(c.named);
        std::string file = jpeg;
        file[c.at] = c.value;
        RgbaImage image;
        const std::string error = diagnostics_text(decode_picture_file(file, "k.jpg", image));
        EXPECT_NE(error.find(std::string("a JPEG with ") + c.named), std::string::npos) << error;
    }
}

// Scaling runs in strips on every core, and must give the bytes of one resize of the
// whole picture: downwards, upwards, and far out of proportion.
TEST(PictureFile, ScalesInStripsToTheBytesOfOneResize) {
    std::mt19937 random(9);
    for (const auto& [width, height] :
         std::vector<std::pair<int, int>>{{4000, 3000}, {451, 300}, {48, 36}, {17, 3000}, {641, 481}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        RgbaImage image;
        image.width = width, image.height = height;
        image.pixels.resize(static_cast<size_t>(width) * height * 4);
        for (size_t i = 0; i < image.pixels.size(); ++i)
            image.pixels[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(random());
        std::vector<uint8_t> whole(SCREEN_PIXELS * 4);
        stbir_resize_uint8_srgb(image.pixels.data(), width, height, 0, whole.data(), SCREEN_WIDTH, SCREEN_HEIGHT, 0, 4,
                                3, 0);
        EXPECT_EQ(fit_to_screen(image, Fit::stretch, BAND).pixels, whole);
    }
}

// A cover picture's cut puts the focus mid-width and in the middle of the larger part
// that the band leaves, above it or below it, as far as the picture reaches; without
// a focus, the cut is centred. A bright square marks the focus in each picture.
TEST(PictureFile, CutsACoverPictureToKeepTheFocusClearOfTheBand) {
    struct Case {
        const char* why;
        int width, height, mark_x, mark_y;
        bool given;
        int band_row;
        double shown_x, shown_y;
    };
    for (const Case& c : {
             Case{"no focus: centred", 640, 1440, 320, 720, false, 280, 320, 240},
             Case{"above the band, the larger part", 640, 1440, 320, 720, true, 280, 320, 140},
             Case{"below a band near the top", 640, 1440, 320, 720, true, 40, 320, 272},
             Case{"near the picture's top: as far as it reaches", 640, 1440, 320, 36, true, 280, 320, 36},
             Case{"across a wide picture", 1920, 480, 480, 240, true, 280, 320, 240},
             Case{"scaled by half", 1280, 2880, 640, 1440, true, 280, 320, 140},
         }) {
        SCOPED_TRACE(c.why);
        RgbaImage image;
        image.width = c.width, image.height = c.height;
        image.pixels.assign(static_cast<size_t>(c.width) * c.height * 4, 0);
        const int half = c.width / 80;  // 8 pixels a side on the screen
        for (int y = c.mark_y - half; y < c.mark_y + half; ++y) {
            for (int x = c.mark_x - half; x < c.mark_x + half; ++x) {
                std::fill_n(&image.pixels[(static_cast<size_t>(y) * c.width + x) * 4], 3, 255);
            }
        }
        for (size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
        const Focus focus{c.given, 100.0 * c.mark_x / c.width, 100.0 * c.mark_y / c.height};
        const RgbaImage screen = fit_to_screen(image, Fit::cover, BAND, focus, c.band_row);
        double sum_x = 0, sum_y = 0, weight = 0;
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            for (int x = 0; x < SCREEN_WIDTH; ++x) {
                const double w = screen.pixels[(static_cast<size_t>(y) * SCREEN_WIDTH + x) * 4];
                sum_x += w * (x + 0.5), sum_y += w * (y + 0.5), weight += w;
            }
        }
        ASSERT_GT(weight, 0);
        EXPECT_NEAR(sum_x / weight, c.shown_x, 1.0);
        EXPECT_NEAR(sum_y / weight, c.shown_y, 1.0);
    }
}

heif_error write_to_string(heif_context*, const void* data, size_t size, void* out) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
    return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// HEIC and AVIF as phones save them, made here by libheif's own encoders.
TEST(PictureFile, ReadsHeicAndAvif) {
    for (heif_compression_format format : {heif_compression_HEVC, heif_compression_AV1}) {
        const char* name = format == heif_compression_HEVC ? "HEIC" : "AVIF";
        SCOPED_TRACE(name);
        heif_context* context = heif_context_alloc();
        heif_encoder* encoder = nullptr;
        if (heif_context_get_encoder_for_format(context, format, &encoder).code != heif_error_Ok) {
            heif_context_free(context);
            GTEST_SKIP() << "libheif has no " << name << " encoder here to make the test picture";
        }
        heif_encoder_set_lossy_quality(encoder, 90);
        heif_image* image = nullptr;
        heif_image_create(64, 48, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
        heif_image_add_plane(image, heif_channel_interleaved, 64, 48, 8);
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                uint8_t* p = plane + y * stride + x * 3;
                p[0] = static_cast<uint8_t>(y < 24 ? 220 : 30), p[1] = 120,
                p[2] = static_cast<uint8_t>(x < 32 ? 40 : 200);
            }
        }
        ASSERT_EQ(heif_context_encode_image(context, image, encoder, nullptr, nullptr).code, heif_error_Ok);
        std::string file;
        heif_writer writer{};
        writer.writer_api_version = 1;
        writer.write = write_to_string;
        ASSERT_EQ(heif_context_write(context, &writer, &file).code, heif_error_Ok);
        heif_image_release(image);
        heif_encoder_release(encoder);
        heif_context_free(context);

        RgbaImage decoded;
        std::string error;
        ASSERT_TRUE(done(decode_picture_file(file, "p.heif", decoded)));
        EXPECT_EQ(decoded.width, 64);
        EXPECT_EQ(decoded.height, 48);
        const uint8_t* top_left = &decoded.pixels[(8 * 64 + 8) * 4];
        const uint8_t* bottom_right = &decoded.pixels[(40 * 64 + 56) * 4];
        EXPECT_NEAR(top_left[0], 220, 24);
        EXPECT_NEAR(top_left[2], 40, 24);
        EXPECT_NEAR(bottom_right[0], 30, 24);
        EXPECT_NEAR(bottom_right[2], 200, 24);
        const Diagnostics cut = decode_picture_file(file.substr(0, file.size() / 2), "cut.heif", decoded);
        ASSERT_FALSE(cut.ok());
        EXPECT_EQ(cut.list.front().code, DiagnosticCode::picture_cut_short) << diagnostics_text(cut);
    }
}

}  // namespace
}  // namespace brimshow
