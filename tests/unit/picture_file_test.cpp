// Picture files that end early, that claim more pixels than their bytes can hold, or
// that are of kinds we do not take: each refused before a decoder reads a pixel, by
// its code and the place where the file ends, whatever stb_image would have made of it.
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

// libjpeg's header needs size_t and FILE declared first.
#include <jpeglib.h>

#include "host/formats/picture_fit.h"
#include "tests/unit/checks.h"

namespace brimshow {
namespace {

constexpr int W = 64, H = 48;

// A gradient with grain, so that every format spends real bytes on it.
std::vector<uint8_t> sample_rgb() {
    std::vector<uint8_t> rgb(W * H * 3);
    std::mt19937 random(7);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            uint8_t* p = &rgb[(y * W + x) * 3];
            p[0] = static_cast<uint8_t>(x * 4 + random() % 16), p[1] = static_cast<uint8_t>(y * 5 + random() % 16),
            p[2] = static_cast<uint8_t>(random());
        }
    }
    return rgb;
}

void append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

std::string progressive_jpeg(const std::vector<uint8_t>& rgb) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = W, info.image_height = H, info.input_components = 3, info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(&rgb[static_cast<size_t>(info.next_scanline) * W * 3]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string file(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return file;
}

std::string webp(const std::vector<uint8_t>& rgb) {
    uint8_t* out = nullptr;
    const size_t size = WebPEncodeRGB(rgb.data(), W, H, W * 3, 80, &out);
    std::string file(reinterpret_cast<const char*>(out), size);
    WebPFree(out);
    return file;
}

const std::string EOI("\xFF\xD9", 2);

// Where the (n+1)th scan of a JPEG begins.
size_t scan_start(const std::string& jpeg, int n) {
    size_t at = 0;
    for (int i = 0; i <= n; ++i) at = jpeg.find("\xFF\xDA", at + 1);
    return at;
}

std::string png_chunk(const std::string& type, const std::string& data) {
    auto word = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    const std::string body = type + data;
    return word(static_cast<uint32_t>(data.size())) + body +
           word(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// A PNG of `width` x `height` RGB pixels whose only IDAT holds `idat`.
std::string png_claiming(uint32_t width, uint32_t height, const std::string& idat) {
    std::string header;
    for (uint32_t v : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>(v >> shift);
    }
    header += std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) + png_chunk("IDAT", idat) +
           png_chunk("IEND", "");
}

Diagnostics decoded(const std::string& file, RgbaImage& image) { return decode_picture_file(file, "p", image); }

// Every kind we take, whole and then cut where a broken download or a careless edit
// leaves it: inside its header, in the middle of its data, one byte short of its end,
// and for a JPEG also cut and closed again with an end marker, which stb_image takes as
// a picture whose lower part is grey, and a progressive one that stops after some of
// its scans.
TEST(PictureFile, RefusesEveryKindCutShort) {
    const std::vector<uint8_t> rgb = sample_rgb();
    std::string png, bmp, jpeg;
    stbi_write_png_to_func(append, &png, W, H, 3, rgb.data(), W * 3);
    stbi_write_bmp_to_func(append, &bmp, W, H, 3, rgb.data());
    stbi_write_jpg_to_func(append, &jpeg, W, H, 3, rgb.data(), 90);
    const std::string progressive = progressive_jpeg(rgb), lossy = webp(rgb);
    const struct {
        const char* kind;
        std::string whole;
        std::vector<std::string> cuts;
    } cases[] = {
        {"PNG",
         png,
         {png.substr(0, 20), png.substr(0, png.size() / 2), png.substr(0, png.size() - 1),
          png.substr(0, png.size() - 12)}},  // the whole of it but its IEND
        {"BMP", bmp, {bmp.substr(0, 30), bmp.substr(0, bmp.size() / 2), bmp.substr(0, bmp.size() - 1)}},
        {"baseline JPEG",
         jpeg,
         {jpeg.substr(0, 20), jpeg.substr(0, jpeg.size() / 2), jpeg.substr(0, jpeg.size() - 1),
          jpeg.substr(0, jpeg.size() / 2) + EOI}},
        {"progressive JPEG",
         progressive,
         {progressive.substr(0, progressive.size() / 2), progressive.substr(0, progressive.size() - 1),
          progressive.substr(0, progressive.size() / 2) + EOI, progressive.substr(0, scan_start(progressive, 3)) + EOI,
          progressive.substr(0, scan_start(progressive, 1)) + EOI}},
        {"WebP", lossy, {lossy.substr(0, 20), lossy.substr(0, lossy.size() / 2), lossy.substr(0, lossy.size() - 1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        RgbaImage image;
        ASSERT_TRUE(done(decoded(c.whole, image)));
        EXPECT_EQ(image.width, W);
        for (const std::string& cut : c.cuts) {
            SCOPED_TRACE(std::to_string(cut.size()) + " of " + std::to_string(c.whole.size()) + " bytes");
            const Diagnostics refused = decoded(cut, image);
            ASSERT_FALSE(refused.ok());
            EXPECT_EQ(refused.list.front().code, DiagnosticCode::picture_cut_short) << diagnostics_text(refused);
            EXPECT_EQ(refused.list.front().offset, static_cast<int64_t>(cut.size()));
        }
    }
}

// Headers that claim millions of pixels over a few bytes: refused as cut short from the
// header and the file's length, before anything of that size is allocated.
TEST(PictureFile, RefusesMorePixelsThanTheBytesCanHold) {
    std::string jpeg;
    const std::vector<uint8_t> rgb = sample_rgb();
    stbi_write_jpg_to_func(append, &jpeg, W, H, 3, rgb.data(), 90);
    // The same JPEG's frame header made to say 7000 x 7000: 765,625 blocks, a bit each
    // at least, in a file of a few kilobytes.
    std::string huge_jpeg = jpeg;
    const size_t frame = huge_jpeg.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    huge_jpeg.replace(frame + 5, 4, "\x1B\x58\x1B\x58");
    const std::string zeros(100, '\0');
    const std::string deflated = [&] {
        std::string out(200, '\0');
        uLongf size = out.size();
        compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(zeros.data()),
                 zeros.size());
        out.resize(size);
        return out;
    }();
    // A GIF whose screen and first picture are 4000 x 4000, with three bytes of codes.
    const std::string huge_gif = std::string("GIF89a\xA0\x0F\xA0\x0F\x00\x00\x00", 13) +
                                 std::string("\x2C\0\0\0\0\xA0\x0F\xA0\x0F\x00\x08\x03\x00\x01\x02\x00\x3B", 17);
    const struct {
        const char* why;
        std::string file;
    } cases[] = {
        {"a PNG of 7000 x 7000 over a hundred bytes", png_claiming(7000, 7000, deflated)},
        {"a JPEG of 7000 x 7000 over a few kilobytes", huge_jpeg},
        {"a GIF of 4000 x 4000 over three bytes of codes", huge_gif},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        RgbaImage image;
        const Diagnostics refused = decoded(c.file, image);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.list.front().code, DiagnosticCode::picture_cut_short) << diagnostics_text(refused);
        EXPECT_TRUE(image.pixels.empty());
    }
}

// The kinds stb_image reads beside ours are not read, whatever the file is named:
// those we can tell are named, the rest are not pictures at all. A PPM header alone
// once gave a show of whatever the heap held.
TEST(PictureFile, ReadsNoKindButThoseItNames) {
    const std::vector<uint8_t> rgb = sample_rgb();
    std::string tga, hdr;
    stbi_write_tga_to_func(append, &tga, W, H, 3, rgb.data());
    std::vector<float> light(rgb.begin(), rgb.end());
    stbi_write_hdr_to_func(append, &hdr, W, H, 3, light.data());
    const struct {
        const char* why;
        std::string file;
        DiagnosticCode code;
    } cases[] = {
        {"a PPM header alone", "P6\n100 100\n255\n", DiagnosticCode::picture_kind_not_taken},
        {"a 640 x 480 PPM of 1,000 bytes of pixels", "P6\n640 480\n255\n" + std::string(1000, '\x55'),
         DiagnosticCode::picture_kind_not_taken},
        {"a PGM", "P5 2 2 255 " + std::string(4, '\x80'), DiagnosticCode::picture_kind_not_taken},
        {"the 52-byte Radiance file of 20000 x 2500", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2500 +X 20000\n",
         DiagnosticCode::picture_kind_not_taken},
        {"a whole Radiance picture", hdr, DiagnosticCode::picture_kind_not_taken},
        {"a PSD", "8BPS\x00\x01" + std::string(40, '\0'), DiagnosticCode::picture_kind_not_taken},
        {"a Softimage PIC", "\x53\x80\xF6\x34" + std::string(100, '\0'), DiagnosticCode::picture_kind_not_taken},
        {"a TGA, which has no mark of its kind", tga, DiagnosticCode::not_a_picture},
        {"half a TGA", tga.substr(0, tga.size() / 2), DiagnosticCode::not_a_picture},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        RgbaImage image;
        const Diagnostics refused = decoded(c.file, image);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.list.front().code, c.code) << diagnostics_text(refused);
    }
}

// What stb_image says is passed on only where it says something: it names a chunk it
// does not know by the chunk's bytes, NULs too, which left "cannot be decoded: " and
// nothing after it.
TEST(PictureFile, SaysWhatIsWrongInWholeWords) {
    std::string png;
    const std::vector<uint8_t> rgb = sample_rgb();
    stbi_write_png_to_func(append, &png, W, H, 3, rgb.data(), W * 3);
    const size_t end = png.size() - 12;
    const struct {
        const char* why;
        std::string file;
        DiagnosticCode code;
    } cases[] = {
        {"a PNG without IEND", png.substr(0, end), DiagnosticCode::picture_cut_short},
        {"a PNG with a critical chunk named by four NULs",
         png.substr(0, end) + png_chunk(std::string(4, '\0'), "") + png.substr(end), DiagnosticCode::picture_damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        RgbaImage image;
        const Diagnostics refused = decoded(c.file, image);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.list.front().code, c.code);
        const std::string words = refused.list.front().words;
        EXPECT_TRUE(words.find('\0') == std::string::npos && words.back() != ' ' && words.back() != ':') << words;
    }
}

}  // namespace
}  // namespace brimshow
