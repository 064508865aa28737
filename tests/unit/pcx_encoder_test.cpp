#include <gtest/gtest.h>
#include <png.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "host/cli/commands.h"
#include "host/common/files.h"
#include "host/formats/pcx_encoder.h"
#include "host/formats/png_io.h"
#include "tests/unit/checks.h"
#include "tests/unit/folders.h"

namespace brimshow {
namespace {

using Bytes = std::vector<uint8_t>;
using Runs = std::vector<std::pair<int, uint8_t>>;  // (count, colour), left to right

// A black 640 x 480 picture with a full palette whose entries all differ.
IndexedImage blank_picture(int width = PICTURE_WIDTH, int height = PICTURE_HEIGHT) {
    IndexedImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<size_t>(width) * height, 0);
    for (int i = 0; i < 256; ++i) {
        image.palette.push_back(static_cast<uint8_t>(i));
        image.palette.push_back(static_cast<uint8_t>(255 - i));
        image.palette.push_back(static_cast<uint8_t>(i * 7));
    }
    return image;
}

void set_row(IndexedImage& image, int y, const Runs& runs) {
    int x = 0;
    for (const auto& [count, colour] : runs) {
        for (int i = 0; i < count; ++i) image.pixels.at(static_cast<size_t>(y) * PICTURE_WIDTH + x++) = colour;
    }
    ASSERT_EQ(x, PICTURE_WIDTH) << "a fixture row must hold 640 pixels";
}

Bytes times(int n, const Bytes& piece) {
    Bytes out;
    for (int i = 0; i < n; ++i) out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes ZERO_ROW = times(10, {0xFF, 0x00}) + Bytes{0xCA, 0x00};  // 640 = 10 x 63 + 10

uint16_t word_at(const Bytes& pcx, size_t offset) { return static_cast<uint16_t>(pcx[offset] | pcx[offset + 1] << 8); }

// ---- How the rows are written ----------------------------------------------------

struct RowCase {
    const char* name;
    Runs row0;
    Runs row1;       // empty: row 1 stays black
    Bytes expected;  // the stream of rows 0 and 1
};

const RowCase ROW_CASES[] = {
    {"a black row is ten runs of 63 and one of 10", {{640, 0}}, {}, ZERO_ROW + ZERO_ROW},
    {"a row of colour C0h is runs too", {{640, 0xC0}}, {}, times(10, {0xFF, 0xC0}) + Bytes{0xCA, 0xC0} + ZERO_ROW},
    {"a lone C5h is the pair C1h C5h",
     {{1, 0xC5}, {639, 0}},
     {},
     Bytes{0xC1, 0xC5} + times(10, {0xFF, 0x00}) + Bytes{0xC9, 0x00} + ZERO_ROW},
    {"a lone colour below C0h is its literal",
     {{1, 0x07}, {639, 0}},
     {},
     Bytes{0x07} + times(10, {0xFF, 0x00}) + Bytes{0xC9, 0x00} + ZERO_ROW},
    // BFh is the last colour a literal can carry, C0h the first that needs a run.
    {"BFh is a literal, C0h a run of one",
     {{1, 0xBF}, {1, 0xC0}, {638, 0}},
     {},
     Bytes{0xBF, 0xC1, 0xC0} + times(10, {0xFF, 0x00}) + Bytes{0xC8, 0x00} + ZERO_ROW},
    {"two equal pixels are a run of two",
     {{2, 0x07}, {638, 0}},
     {},
     Bytes{0xC2, 0x07} + times(10, {0xFF, 0x00}) + Bytes{0xC8, 0x00} + ZERO_ROW},
    {"a run of 63 fits one run byte",
     {{63, 0x07}, {577, 0}},
     {},
     Bytes{0xFF, 0x07} + times(9, {0xFF, 0x00}) + Bytes{0xCA, 0x00} + ZERO_ROW},
    {"a run of 64 is 63 and a literal",
     {{64, 0x07}, {576, 0}},
     {},
     Bytes{0xFF, 0x07, 0x07} + times(9, {0xFF, 0x00}) + Bytes{0xC9, 0x00} + ZERO_ROW},
    {"a run of 64 of C8h is 63 and a run of one",
     {{64, 0xC8}, {576, 0}},
     {},
     Bytes{0xFF, 0xC8, 0xC1, 0xC8} + times(9, {0xFF, 0x00}) + Bytes{0xC9, 0x00} + ZERO_ROW},
    {"a run that would cross a row ends at the row end",
     {{630, 0}, {10, 0x05}},
     {{5, 0x05}, {635, 0}},
     times(10, {0xFF, 0x00}) + Bytes{0xCA, 0x05} + Bytes{0xC5, 0x05} + times(10, {0xFF, 0x00}) + Bytes{0xC5, 0x00}},
};

class RowEncoding : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowEncoding, WritesTheExpectedBytes) {
    const RowCase& c = GetParam();
    IndexedImage image = blank_picture();
    set_row(image, 0, c.row0);
    if (!c.row1.empty()) set_row(image, 1, c.row1);
    Bytes pcx;
    ASSERT_TRUE(done(encode_pcx(image, "fixture.png", pcx)));

    // Rows 0 and 1 as expected, then 478 black rows, the marker and the palette.
    ASSERT_EQ(pcx.size(), PCX_HEADER_SIZE + c.expected.size() + 478 * ZERO_ROW.size() + 1 + PCX_PALETTE_SIZE);
    const Bytes rows01(pcx.begin() + PCX_HEADER_SIZE, pcx.begin() + PCX_HEADER_SIZE + c.expected.size());
    EXPECT_EQ(rows01, c.expected);
    const auto rest = pcx.begin() + PCX_HEADER_SIZE + c.expected.size();
    EXPECT_EQ(Bytes(rest, rest + 478 * ZERO_ROW.size()), times(478, ZERO_ROW));
    EXPECT_EQ(pcx[pcx.size() - PCX_PALETTE_SIZE - 1], 0x0C);
}

INSTANTIATE_TEST_SUITE_P(Rules, RowEncoding, ::testing::ValuesIn(ROW_CASES),
                         [](const ::testing::TestParamInfo<RowCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p) {
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

// A picture full of short and long runs, colours on both sides of C0h, read back here
// row by row, as Pillow does: every run must stay inside its row and have a count of 1
// to 63, and the stream must end on the marker.
TEST(PcxEncoder, ABusyPictureReadsBackRowByRow) {
    IndexedImage image = blank_picture();
    uint32_t seed = 12345;
    for (size_t i = 0; i < PICTURE_PIXELS;) {
        seed = seed * 1103515245 + 12345;
        const size_t length = 1 + (seed >> 16) % 90;
        const uint8_t colour = static_cast<uint8_t>(seed >> 8);
        for (size_t k = 0; k < length && i < PICTURE_PIXELS; ++k) image.pixels[i++] = colour;
    }
    for (int y = PICTURE_BAND_TOP; y <= PICTURE_BAND_BOTTOM; ++y) set_row(image, y, {{640, 0}});
    Bytes pcx;
    ASSERT_TRUE(done(encode_pcx(image, "busy.png", pcx)));

    const size_t marker = pcx.size() - PCX_PALETTE_SIZE - 1;
    size_t at = PCX_HEADER_SIZE;
    for (int y = 0; y < PICTURE_HEIGHT; ++y) {
        int x = 0;
        while (x < PICTURE_WIDTH) {
            ASSERT_LT(at, marker) << "row " << y;
            int count = 1;
            uint8_t colour = pcx[at++];
            if (colour >= 0xC0) {
                count = colour & 0x3F;
                colour = pcx[at++];
                ASSERT_GE(count, 1) << "row " << y << " column " << x;
            }
            ASSERT_LE(x + count, PICTURE_WIDTH) << "a run crosses the end of row " << y;
            for (int k = 0; k < count; ++k, ++x)
                ASSERT_EQ(colour, image.at(x, y)) << "pixel (" << x << ", " << y << ")";
        }
    }
    EXPECT_EQ(at, marker);
}

// ---- The file around the stream --------------------------------------------------

TEST(PcxEncoder, HeaderMarkerAndPaddedPalette) {
    IndexedImage image = blank_picture();
    image.palette = {10, 20, 30, 40, 50, 60, 70, 80, 90};  // three entries only
    image.pixels[5] = 2;
    Bytes pcx;
    ASSERT_TRUE(done(encode_pcx(image, "fixture.png", pcx)));

    EXPECT_EQ(pcx[0], 0x0A);  // manufacturer
    EXPECT_EQ(pcx[1], 5);     // version: a 256-colour palette follows
    EXPECT_EQ(pcx[2], 1);     // run-length encoding
    EXPECT_EQ(pcx[3], 8);     // bits per pixel
    EXPECT_EQ(word_at(pcx, 4), 0);
    EXPECT_EQ(word_at(pcx, 6), 0);
    EXPECT_EQ(word_at(pcx, 8), 639);
    EXPECT_EQ(word_at(pcx, 10), 479);
    EXPECT_EQ(word_at(pcx, 12), 72);
    EXPECT_EQ(word_at(pcx, 14), 72);
    for (size_t i = 16; i < 64; ++i) EXPECT_EQ(pcx[i], 0) << "16-colour palette byte " << i;
    EXPECT_EQ(pcx[64], 0);  // reserved
    EXPECT_EQ(pcx[65], 1);  // planes
    EXPECT_EQ(word_at(pcx, 66), 640);
    EXPECT_EQ(word_at(pcx, 68), 1);
    EXPECT_EQ(word_at(pcx, 70), 0);
    EXPECT_EQ(word_at(pcx, 72), 0);
    for (size_t i = 74; i < 128; ++i) EXPECT_EQ(pcx[i], 0) << "filler byte " << i;

    // The stream fills exactly the bytes between header and marker, read the show's way.
    const size_t marker = pcx.size() - PCX_PALETTE_SIZE - 1;
    Bytes pixels;
    size_t end = 0;
    ASSERT_TRUE(done(decode_pcx_stream(pcx, PCX_HEADER_SIZE, PICTURE_PIXELS, pixels, end)));
    EXPECT_EQ(end, marker);
    EXPECT_EQ(pixels, image.pixels);
    EXPECT_EQ(pcx[marker], 0x0C);
    Bytes palette(pcx.begin() + marker + 1, pcx.end());
    Bytes expected = image.palette;
    expected.resize(PCX_PALETTE_SIZE, 0);
    EXPECT_EQ(palette, expected);
}

// ---- What the encoder refuses ----------------------------------------------------

struct RefusalCase {
    const char* name;
    void (*spoil)(IndexedImage&);
    const char* message;  // part of the message that says where
};

const RefusalCase REFUSALS[] = {
    {"one column short", [](IndexedImage& i) { i = blank_picture(639, 480); }, "639 x 480 pixels"},
    {"one row too many", [](IndexedImage& i) { i = blank_picture(640, 481); }, "640 x 481 pixels"},
    {"a pixel in the band", [](IndexedImage& i) { i.pixels[291 * 640 + 17] = 5; },
     "fixture.png: pixel (17, 291) has colour 5: rows 280 to 303"},
    {"the band's first pixel", [](IndexedImage& i) { i.pixels[280 * 640] = 1; }, "pixel (0, 280) has colour 1"},
    {"the band's last pixel", [](IndexedImage& i) { i.pixels[303 * 640 + 639] = 0xFA; },
     "pixel (639, 303) has colour 250"},
    {"a colour beyond the palette",
     [](IndexedImage& i) {
         i.palette.resize(12);
         i.pixels[7 * 640 + 3] = 9;
     },
     "pixel (3, 7) has colour 9, but the palette has only 4 entries"},
    {"more than 256 palette entries", [](IndexedImage& i) { i.palette.resize(257 * 3, 0); }, "257 entries"},
    {"no palette", [](IndexedImage& i) { i.palette.clear(); }, "no palette"},
};

TEST(PcxEncoder, RefusesABrokenRuleAndSaysWhere) {
    for (const RefusalCase& c : REFUSALS) {
        SCOPED_TRACE(c.name);
        IndexedImage image = blank_picture();
        c.spoil(image);
        Bytes pcx = {1, 2, 3};
        const std::string error = diagnostics_text(encode_pcx(image, "fixture.png", pcx));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_TRUE(pcx.empty());
    }
}

TEST(PcxEncoder, TheRowsAroundTheBandAreFree) {
    IndexedImage image = blank_picture();
    set_row(image, 279, {{640, 0xC3}});
    set_row(image, 304, {{640, 0x11}});
    Bytes pcx;
    EXPECT_TRUE(done(encode_pcx(image, "fixture.png", pcx)));
}

// ---- The show's way of reading a stream ------------------------------------------

TEST(PcxStreamDecoder, ReadsOneLinearSequence) {
    struct Case {
        const char* name;
        Bytes stream;
        size_t pixel_count;
        bool ok;
        Bytes pixels;
        size_t end;  // of a stream that decodes; of one that does not, the byte it names
        DiagnosticCode code;
        const char* message;
    };
    constexpr DiagnosticCode NONE{};
    const Case cases[] = {
        {"literals and runs", {0x07, 0xC3, 0xFA, 0xC1, 0x00}, 5, true, {0x07, 0xFA, 0xFA, 0xFA, 0x00}, 5, NONE, ""},
        // Pixels 0-2 and 3-4 could be two rows of a narrow picture: rows do not matter.
        {"a run over any boundary", {0xC5, 0x09}, 5, true, {9, 9, 9, 9, 9}, 2, NONE, ""},
        {"a run beyond the count is kept whole", {0x01, 0xC4, 0x02, 0x0C}, 3, true, {1, 2, 2, 2, 2}, 3, NONE, ""},
        {"a count of 0",
         {0x01, 0xC0, 0x05},
         3,
         false,
         {},
         1,
         DiagnosticCode::pcx_empty_run,
         "byte 1 is the run byte C0h"},
        {"a stream that ends early",
         {0xC2, 0x05},
         3,
         false,
         {},
         2,
         DiagnosticCode::pcx_stream_cut_short,
         "ends at byte 2 after 2 of 3 pixels"},
        {"a run byte with no colour",
         {0x05, 0xC2},
         3,
         false,
         {},
         2,
         DiagnosticCode::pcx_stream_cut_short,
         "inside a run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes pixels;
        size_t end = 0;
        const Diagnostics problems = decode_pcx_stream(c.stream, 0, c.pixel_count, pixels, end);
        ASSERT_EQ(problems.ok(), c.ok) << diagnostics_text(problems);
        if (c.ok) {
            EXPECT_EQ(pixels, c.pixels);
            EXPECT_EQ(end, c.end);
        } else {
            const Diagnostic& problem = problems.list.front();
            EXPECT_EQ(problem.code, c.code) << code_name(problem.code);
            EXPECT_EQ(problem.offset, static_cast<int64_t>(c.end));
            EXPECT_NE(problem.words.find(c.message), std::string::npos) << problem.words;
        }
    }
}

// ---- The command -----------------------------------------------------------------

// Each case in a folder of its own, so that what a command leaves is all there is.
class PictureCommand : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return folder_ + "/" + name; }

    int run(std::vector<std::string> args) {
        args.insert(args.begin(), "picture");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int code = command_picture(static_cast<int>(argv.size()) - 1, argv.data());
        std::fflush(stdout);
        out_ = ::testing::internal::GetCapturedStdout();
        err_ = ::testing::internal::GetCapturedStderr();
        return code;
    }

    static std::string contents(const std::string& file) {
        std::string bytes, error;
        EXPECT_TRUE(read_file(file, bytes, error)) << error;
        return bytes;
    }

    static void put(const std::string& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

    ScratchFolder scratch_{"pcx_encoder_test_"};
    const std::string folder_ = scratch_.path();
    std::string out_;
    std::string err_;
};

TEST_F(PictureCommand, EncodesAPngAndPrintsTheStreamSize) {
    IndexedImage image = blank_picture();
    set_row(image, 10, {{1, 0xC5}, {639, 0}});
    const std::string png = path("good.png");
    const std::string pcx = path("good.pcx");
    ASSERT_TRUE(done(write_indexed_png(png, image)));

    ASSERT_EQ(run({"--encode", png, pcx}), 0) << err_;
    Bytes expected;
    ASSERT_TRUE(done(encode_pcx(image, png, expected)));
    EXPECT_EQ(contents(pcx), std::string(expected.begin(), expected.end()));
    // 479 black rows and one of C1h C5h, 10 runs of 63 and a run of 9.
    EXPECT_NE(out_.find("pixel stream 10562 bytes"), std::string::npos) << out_;
    EXPECT_EQ(folder_listing(folder_), (std::vector<std::string>{"good.pcx", "good.png"}));
}

TEST_F(PictureCommand, LeavesTheOldOutputOnBadInput) {
    const std::string pcx = path("kept.pcx");
    put(pcx, "old");

    // A truecolour PNG: the picture must be quantised to a palette first.
    const std::string rgb = path("rgb.png");
    std::vector<uint8_t> pixels(640 * 480 * 3, 40);
    png_image rgb_image{};
    rgb_image.version = PNG_IMAGE_VERSION;
    rgb_image.width = 640;
    rgb_image.height = 480;
    rgb_image.format = PNG_FORMAT_RGB;
    ASSERT_TRUE(png_image_write_to_file(&rgb_image, rgb.c_str(), 0, pixels.data(), 0, nullptr));
    EXPECT_EQ(run({"--encode", rgb, pcx}), 1);
    EXPECT_EQ(err_.rfind("brimshow picture: " + rgb + ": not an indexed", 0), 0u) << err_;

    // An indexed PNG that paints into the band.
    IndexedImage image = blank_picture();
    image.pixels[300 * 640 + 600] = 3;
    const std::string band = path("band.png");
    ASSERT_TRUE(done(write_indexed_png(band, image)));
    EXPECT_EQ(run({"--encode", band, pcx}), 1);
    EXPECT_NE(err_.find("pixel (600, 300) has colour 3"), std::string::npos) << err_;

    EXPECT_EQ(contents(pcx), "old");
    EXPECT_EQ(folder_listing(folder_), (std::vector<std::string>{"band.png", "kept.pcx", "rgb.png"}));
}

TEST_F(PictureCommand, WrongUsageIsExitCode2) {
    EXPECT_EQ(run({}), 2);
    EXPECT_NE(err_.find("give --encode IN.png OUT.pcx"), std::string::npos) << err_;
    EXPECT_EQ(run({"--encode", path("only-one.png")}), 2);
    EXPECT_EQ(run({"--decode", "a.pcx", "b.png"}), 2);
    EXPECT_NE(err_.find("unknown option --decode"), std::string::npos) << err_;
}

// The picture the show carries keeps every rule.
TEST(CreditsPicture, Encodes) {
    IndexedImage image;
    ASSERT_TRUE(done(read_indexed_png(BRIMSHOW_SOURCE_DIR "/assets/credits.png", image)));
    Bytes pcx;
    EXPECT_TRUE(done(encode_pcx(image, "assets/credits.png", pcx)));
}

}  // namespace
}  // namespace brimshow
