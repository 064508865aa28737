// What a careless or hostile file does to the formats: every text input reads a
// byte-order mark the same way, limits are checked before anything grows with the
// input, and messages survive the bytes they quote.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "host/builder/make.h"
#include "host/common/files.h"
#include "host/formats/closing_screen.h"
#include "host/formats/font_compiler.h"
#include "host/formats/png_io.h"
#include "host/formats/scroll_text.h"
#include "host/formats/text_lines.h"
#include "tests/unit/checks.h"
#include "tests/unit/folders.h"

namespace brimshow {
namespace {

// Feeds good and broken input to the host's readers, encoders and writers and checks the result
// and the wording of the refusal. The text cases come from the real asset files or from strings
// built in memory, the PNG cases from headers put together byte by byte, and the write cases use
// real links, folders and FIFOs in a scratch folder. The table-driven tests walk a list of cases
// and compare the start of the error with a fixed prefix, so that a change of wording in a reader
// shows up here. The tests share no state that changes.
std::string asset(const std::string& name) {
    std::string content, error;
    EXPECT_TRUE(read_file(BRIMSHOW_SOURCE_DIR "/assets/" + name, content, error)) << error;
    return content;
}

// U+FEFF in UTF-8. It serves both as a prefix to good files and, alone, as a file with nothing in
// it.
const std::string BOM = "\xEF\xBB\xBF";

// Each text input, as a function of the one file that the case varies.
struct TextInput {
    const char* name;
    std::string file;
    std::function<Diagnostics(const std::string&, std::vector<uint8_t>&)> encode;
};

std::vector<TextInput> text_inputs() {
    const std::string scroll = asset("scroll_text.txt"), font = asset("font.txt");
    const std::string closing = asset("closing_screen.txt"), pieces = asset("maker.txt");
    return {
        {"scroll text", scroll, [](const std::string& f, auto& out) { return encode_scroll_text(f, "s", out); }},
        {"plain text", "Hello, world\n",
         [](const std::string& f, auto& out) {
             brimshow::ShowText show;
             Diagnostics problems = encode_plain_scroll_text(f, "p", builder::house_characters(), {}, show);
             out = show.text;
             return problems;
         }},
        {"screen text", " A closing screen\n",
         [](const std::string& f, auto& out) { return encode_screen_text(f, "c", out); }},
        {"closing template", closing,
         [pieces](const std::string& f, auto& out) { return encode_closing_text(f, "t", pieces, "m", out); }},
        {"closing pieces", pieces,
         [closing](const std::string& f, auto& out) { return encode_closing_text(closing, "t", f, "m", out); }},
        {"font", font, [](const std::string& f, auto& out) { return compile_font(f, "f", out); }},
    };
}

TEST(ByteOrderMark, EveryTextInputReadsTheSameWithAndWithoutOne) {
    for (const TextInput& input : text_inputs()) {
        SCOPED_TRACE(input.name);
        std::vector<uint8_t> plain, marked;
        ASSERT_TRUE(done(input.encode(input.file, plain)));
        ASSERT_TRUE(done(input.encode(BOM + input.file, marked)));
        EXPECT_EQ(plain, marked);
        // Only at the very start: a second one is a character like any other, which
        // anyone's text and a closing screen drawn as it stands leave out as one that
        // shows nothing (PlainScrollText, ScreenText), and our own formats refuse.
        const bool leaves_out = input.name == std::string("plain text") || input.name == std::string("screen text");
        EXPECT_EQ(done(input.encode(BOM + BOM + input.file, marked)), leaves_out);
    }
}

TEST(TextLimits, AreCheckedBeforeTheTextGrows) {
    struct Case {
        const char* name;
        std::string source;
        bool plain;  // encode_plain_scroll_text, not our own format
        const char* error;
    };
    std::string blanks;
    for (int i = 0; i < 80000; ++i) blanks += "@blank 65534\n";
    const Case cases[] = {
        {"many large blank runs", blanks, false, "t.txt:2: the text grows longer here than the 65534 codes"},
        {"blanks and then text", "@blank 65534\nAB\n", false, "t.txt:2:1: the text grows longer here"},
        {"text and then blanks", "A\n@blank 65534\n", false, "t.txt:2: the text grows longer here"},
        {"one long line", std::string(10'000'000, 'A'), false,
         "t.txt:1:65535: the line is longer than 65534 characters"},
        {"one long plain line", std::string(10'000'000, 'A'), true,
         "t.txt:1:65535: the line is longer than 65534 characters"},
        {"a plain text too long", std::string(70'000, '\n') + "A", true, "t.txt: the text has 70029 codes, more than"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        brimshow::ShowText show;
        const std::string error = diagnostics_text(
            c.plain ? encode_plain_scroll_text(c.source, "t.txt", builder::house_characters(), {}, show)
                    : encode_scroll_text(c.source, "t.txt", out));
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << error;
    }
}

TEST(TextLimits, AMillionWrongCharactersAreCountedAndAHundredListed) {
    brimshow::ShowText out;
    std::string error;
    // A thousand characters the font lacks, each on a thousand lines.
    std::string ideographs;
    for (int line = 0; line < 1000; ++line) {
        for (char32_t c = U'\u4E00'; c < U'\u4E00' + 1000; ++c) ideographs += brimshow::utf8_of(c);
        ideographs += "\n";
    }
    error = diagnostics_text(encode_plain_scroll_text(ideographs, "t.txt", builder::house_characters(), {}, out));
    EXPECT_EQ(error.rfind("t.txt: 1000 characters cannot be scrolled:\n  t.txt:1:1: '一' (U+4E00) is not in the font "
                          "(here and 999 more times)\n",
                          0),
              0u)
        << error.substr(0, 200);
    // The hundred listed, what was left out, and what the font has.
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 102);
    EXPECT_NE(
        error.find("\n  t.txt:1:100: '乣' (U+4E63) is not in the font (here and 999 more times)\n  and 900 more\n"),
        std::string::npos)
        << error.substr(error.size() - 400);
}

TEST(Messages, QuoteControlBytesSoThatNothingCutsThemShort) {
    struct Case {
        const char* name;
        std::string source;
        const char* error;
    };
    const Case cases[] = {
        {"a NUL in a grid row", std::string("glyph 30 0\n..\0#\n", 15),
         "f.txt:2: glyph 30 0, row 0, column 2: the control character 00h is neither"},
        {"an escape in a grid row", "glyph 30 0\n.\x1b[2J\n",
         "f.txt:2: glyph 30 0, row 0, column 1: the control character 1Bh is neither"},
        {"a NUL in a glyph code", std::string("glyph 3\0 0\n", 11),
         "f.txt:1: the glyph code \"3\\x00\" is not two hex digits"},
        {"a blank that strtol skips", "glyph \v0 0\n", "f.txt:1: the glyph code \"\\x0B0\" is not two hex digits"},
        {"an empty font", "", "f.txt: the file is empty; the font needs one glyph for each code from 30 to A0"},
        {"only a byte-order mark", BOM, "f.txt: the file is empty;"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> font;
        const std::string error = diagnostics_text(compile_font(c.source, "f.txt", font));
        EXPECT_NE(error, "") << c.name;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << error;
        EXPECT_EQ(error.find('\0'), std::string::npos) << c.name;
    }
    std::vector<uint8_t> font;
    std::string error;
    const std::string house =
        std::string("glyph 30 0\x01") +
        asset("font.txt").substr(asset("font.txt").find('\n', asset("font.txt").find("glyph 30")));
    error = diagnostics_text(compile_font(house, "f.txt", font, FontRules::house));
    EXPECT_NE(error.find("is named \"0\\x01\""), std::string::npos) << error;
}

// A PNG of a palette picture whose header says `width` x `height`, with too little data.
std::string png_header(uint32_t width, uint32_t height) {
    // PNG stores its numbers with the high byte first.
    auto word = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    // A chunk is length, kind, data and CRC. The length counts the data alone, while the CRC
    // covers the kind and the data.
    auto chunk = [&](const std::string& kind, const std::string& data) {
        uint32_t crc = 0xFFFFFFFFu;
        // Unsigned, so that bytes from 80h up are not sign-extended into the CRC's upper bits.
        for (unsigned char b : kind + data) {
            crc ^= b;
            // 0 - (crc & 1) is all ones for a set low bit and 0 otherwise, so the polynomial is
            // applied without a branch.
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
        return word(static_cast<uint32_t>(data.size())) + kind + data + word(~crc);
    };
    // Strings with NULs in them need their length given. The five bytes after the size say 8 bits
    // a pixel, palette colour, and zero for compression, filter and interlace.
    return std::string("\x89PNG\r\n\x1a\n", 8) +
           chunk("IHDR", word(width) + word(height) + std::string("\x08\x03\0\0\0", 5)) +
           chunk("PLTE", std::string(6, '\0')) + chunk("IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9)) +
           chunk("IEND", "");
}

TEST(IndexedPng, RefusesALargePictureFromItsHeader) {
    struct Case {
        uint32_t width, height;
        const char* error;
    };
    const Case cases[] = {
        {1'000'000, 1'000'000, "p.png: the picture is 1000000 x 1000000 pixels, more than we take"},
        {100'000, 100'000, "p.png: the picture is 100000 x 100000 pixels, more than we take"},
        {20'001, 1, "p.png: the picture is 20001 x 1 pixels, more than we take"},
        {8'000, 8'000, "p.png: the picture is 8000 x 8000 pixels, more than we take"},        // 64 million
        {640, 480, "p.png: the picture is cut short: its header asks for 640 x 480 pixels"},  // 9 bytes of rows
    };
    for (const Case& c : cases) {
        IndexedImage image;
        const std::string error =
            diagnostics_text(read_indexed_png_bytes(png_header(c.width, c.height), "p.png", image));
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_TRUE(image.pixels.empty() || c.width == 640) << c.width;
    }
}

// What the writers of every command share: the output is written through a link and
// the link kept; a folder, FIFO or device is refused and left as it was; the
// temporary file never takes a name that is already there.
TEST(AtomicWrite, KeepsLinksAndRefusesWhatIsNotARegularFile) {
    const ScratchFolder scratch("brimshow-write-");
    const std::string& folder = scratch.path();
    const std::string file = folder + "/real.bin", link = folder + "/link.bin", fifo = folder + "/fifo";
    // The temporary stream closes at the end of the statement, so "old" is on disk before the link
    // is used.
    ASSERT_TRUE(std::ofstream(file) << "old");
    // A relative target is resolved from the link's own folder, not from the directory the test
    // runs in.
    ASSERT_EQ(symlink("real.bin", link.c_str()), 0);
    // Nobody opens the other end, so a plain blocking open of this FIFO would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string error;
    ASSERT_TRUE(write_file_atomically(link, {'n', 'e', 'w'}, error)) << error;
    struct stat info {};
    // lstat looks at the link itself; stat would follow it and report the regular file behind it.
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    std::string contents;
    ASSERT_TRUE(read_file(file, contents, error)) << error;
    EXPECT_EQ(contents, "new");

    for (const std::string& target : {folder, fifo, std::string("/dev/null")}) {
        EXPECT_FALSE(write_file_atomically(target, {'x'}, error)) << target;
        EXPECT_NE(error.find("we write only regular files"), std::string::npos) << error;
        ASSERT_EQ(stat(target.c_str(), &info), 0);
        // Renaming a finished temporary over the target would have put a regular file in its
        // place.
        EXPECT_FALSE(S_ISREG(info.st_mode)) << target;
    }
    EXPECT_FALSE(read_file(fifo, contents, error));  // at once, without waiting for a writer
    EXPECT_EQ(error, fifo + ": not a regular file");
    EXPECT_FALSE(read_file(folder, contents, error));
    EXPECT_EQ(error, folder + ": is a folder, not a file");
    // The last argument is the size limit; the file holds "new", 3 bytes against 2.
    EXPECT_FALSE(read_file(file, contents, error, 2));
    EXPECT_EQ(error, file + ": 3 bytes, more than the 2 such an input may have");
    // Nothing else, no temporary of a write that worked or of one that was refused.
    EXPECT_EQ(folder_listing(folder), (std::vector<std::string>{"fifo", "link.bin", "real.bin"}));
}

}  // namespace
}  // namespace brimshow
