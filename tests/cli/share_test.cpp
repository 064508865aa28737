// The pieces of `brimshow web` and `brimshow record` that a whole run hides: the
// page's escaping and its DOS file name, and what the GIF writer puts in a file,
// read back through giflib's decoder.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/capture/recording.h"
#include "host/web/dos_session.h"
#include "host/web/web_page.h"

namespace {

using brimshow::IndexedImage;

struct NameCase {
    const char* given;
    const char* on_the_drive;
};

TEST(WebPage, DosFileNames) {
    const NameCase cases[] = {
        {"BRIMSHOW.COM", "BRIMSHOW.COM"},
        {"show.com", "SHOW.COM"},
        {"my-show.Com", "MY-SHOW.COM"},
        {"A_1.COM", "A_1.COM"},
        {"longername.com", "SHOW.COM"},  // nine characters before the dot
        {"a b.com", "SHOW.COM"},         // a space has no place in a DOS name
        {"x.y.com", "SHOW.COM"},         // one dot only
        {".com", "SHOW.COM"},            // no name at all
        {"intro.exe", "SHOW.COM"},       // only a .COM runs as one
        {"CON.COM", "SHOW.COM"},         // DOS would open its console
        {"lpt1.com", "SHOW.COM"},        // and here a printer port
        {"CONSOLE.COM", "CONSOLE.COM"},  // a name that only begins like a device's
    };
    for (const NameCase& c : cases) EXPECT_EQ(brimshow::dos_file_name(c.given), c.on_the_drive) << c.given;
}

std::string between(const std::string& page, const std::string& open, const std::string& close) {
    const size_t start = page.find(open);
    if (start == std::string::npos) return "";
    const size_t end = page.find(close, start + open.size());
    return page.substr(start + open.size(), end - start - open.size());
}

std::vector<uint8_t> from_base64(const std::string& text) {
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = c ? std::strchr(digits, c) : nullptr;
        if (!at) continue;
        bits = bits << 6 | static_cast<uint32_t>(at - digits);
        if ((count += 6) >= 8) out.push_back(static_cast<uint8_t>(bits >> (count -= 8)));
    }
    return out;
}

TEST(WebPage, CarriesTheProgramAndEscapesWhatItIsGiven) {
    brimshow::WebShow show;
    show.title = "<b>Tom & Jerry</b>";
    show.dos_name = "SHOW.COM";
    show.program = {0xCD, 0x20, 0x00, 0xFF, 0x7F};  // five bytes: the base64 ends in "="
    show.tail = " </script><script>alert(1)</script>";
    show.speed = 4;
    const std::string page = brimshow::make_web_page(show);

    EXPECT_EQ(from_base64(between(page, "id=\"show-program\">", "</script>")), show.program);
    EXPECT_NE(page.find("<title>&lt;b&gt;Tom &amp; Jerry&lt;/b&gt;</title>"), std::string::npos);
    EXPECT_EQ(page.find("<b>Tom"), std::string::npos);
    EXPECT_EQ(page.find("alert(1)</script>"), std::string::npos) << "an argument ended a script element";
    const std::string settings = between(page, "id=\"show-settings\">", "</script>");
    EXPECT_NE(settings.find("\"program\":\"SHOW.COM\""), std::string::npos) << settings;
    // The speed it starts with, -t4, is the fourth it offers; its RUN.DAT runs the show
    // with the tail as given and then -t4.
    EXPECT_NE(settings.find("\"speed\":3"), std::string::npos) << settings;
    const std::vector<uint8_t> run = from_base64(between(settings, "{\"step\":4,\"run\":\"", "\""));
    EXPECT_EQ(std::string(run.begin(), run.end()), std::string("C:\\SHOW.COM\0", 12) + show.tail + " -t4");
    // LAUNCH.COM, which the page hands the tail to as data, travels in the settings.
    EXPECT_EQ(from_base64(between(settings, "\"launch\":\"", "\"")), brimshow::launch_program());
    EXPECT_EQ(page.find("@@"), std::string::npos) << "a marker of the template was left";
    // The engine's WebAssembly, whole: it opens with the magic number "\0asm".
    const std::vector<uint8_t> wasm = from_base64(between(page, "id=\"dosbox-wasm\">", "</script>"));
    ASSERT_GE(wasm.size(), 4u);
    EXPECT_EQ(std::string(wasm.begin(), wasm.begin() + 4), std::string("\0asm", 4));
}

IndexedImage frame_of(uint8_t fill, int palette_entries) {
    IndexedImage image;
    image.width = 64;
    image.height = 48;
    image.pixels.assign(64 * 48, fill);
    for (int i = 0; i < palette_entries; ++i) {
        image.palette.insert(image.palette.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7});
    }
    return image;
}

struct GifFile {
    GifFileType* gif = nullptr;
    ~GifFile() {
        if (gif) DGifCloseFile(gif, nullptr);
    }
};

int delay_of(const SavedImage& image) {
    GraphicsControlBlock control{};
    for (int i = 0; i < image.ExtensionBlockCount; ++i) {
        const ExtensionBlock& e = image.ExtensionBlocks[i];
        if (e.Function == GRAPHICS_EXT_FUNC_CODE) DGifExtensionToGCB(e.ByteCount, e.Bytes, &control);
    }
    return control.DelayTime;
}

TEST(GifWriter, StoresChangesOnlyAndKeepsEveryPalette) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("share_test_" + std::to_string(getpid()) + ".gif")).string();
    std::string error;
    auto writer = brimshow::open_gif_writer(path, 30, error);
    ASSERT_TRUE(writer) << error;

    const IndexedImage first = frame_of(3, 256);
    IndexedImage changed_frame = first;
    for (int y = 10; y < 14; ++y) {
        for (int x = 20; x < 25; ++x) changed_frame.pixels[y * 64 + x] = 9;
    }
    const IndexedImage& changed = changed_frame;
    const IndexedImage own_palette = frame_of(1, 16);  // as the closing screen has
    // At 30 a second: frames 0 and 1 the same, then 2, then 3 and 4 the same.
    for (const IndexedImage* f : {&first, &first, &changed, &own_palette, &own_palette}) {
        ASSERT_TRUE(writer->add(*f, error)) << error;
    }
    ASSERT_TRUE(writer->finish(error)) << error;

    GifFile file;
    int code = 0;
    file.gif = DGifOpenFileName(path.c_str(), &code);
    ASSERT_TRUE(file.gif) << GifErrorString(code);
    ASSERT_EQ(DGifSlurp(file.gif), GIF_OK);
    std::remove(path.c_str());
    GifFileType* gif = file.gif;
    ASSERT_EQ(gif->ImageCount, 3) << "identical frames should lengthen the one before";
    ASSERT_TRUE(gif->SColorMap);
    EXPECT_EQ(gif->SColorMap->ColorCount, 256);
    EXPECT_EQ(gif->SColorMap->Colors[200].Red, 200);
    EXPECT_EQ(gif->SColorMap->Colors[200].Green, 55);

    const GifImageDesc& whole = gif->SavedImages[0].ImageDesc;
    EXPECT_EQ((std::vector<int>{whole.Left, whole.Top, whole.Width, whole.Height}), (std::vector<int>{0, 0, 64, 48}));
    EXPECT_FALSE(whole.ColorMap);
    const GifImageDesc& change = gif->SavedImages[1].ImageDesc;
    EXPECT_EQ((std::vector<int>{change.Left, change.Top, change.Width, change.Height}),
              (std::vector<int>{20, 10, 5, 4}));
    EXPECT_EQ(gif->SavedImages[1].RasterBits[0], 9);
    const GifImageDesc& own = gif->SavedImages[2].ImageDesc;
    ASSERT_TRUE(own.ColorMap) << "a frame with other colours needs its own table";
    EXPECT_EQ(own.ColorMap->ColorCount, 16);
    EXPECT_EQ(own.Width * own.Height, 64 * 48);

    // Frames begin at 0, 3, 7, 10 and 13 hundredths (k * 100 / 30, rounded), and end
    // at 17: the delays add up to the time, although each is whole.
    EXPECT_EQ(delay_of(gif->SavedImages[0]), 7);
    EXPECT_EQ(delay_of(gif->SavedImages[1]), 3);
    EXPECT_EQ(delay_of(gif->SavedImages[2]), 7);
}

TEST(GifWriter, AnUnfinishedRecordingLeavesNothing) {
    const auto folder = std::filesystem::temp_directory_path() / ("share_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    {
        std::string error;
        auto writer = brimshow::open_gif_writer((folder / "show.gif").string(), 30, error);
        ASSERT_TRUE(writer) << error;
        ASSERT_TRUE(writer->add(frame_of(3, 256), error)) << error;
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    std::filesystem::remove_all(folder);
}

}  // namespace
