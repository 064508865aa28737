// The segment's budget as README quotes it is the one that host/common/layout.h
// computes for our own show, the one that link, make and bench print.
#include <gtest/gtest.h>

#include <string>

#include "host/builder/builder.h"
#include "host/common/files.h"
#include "host/common/layout.h"

namespace brimshow {
namespace {

std::string with_commas(long n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

size_t file_size(const std::string& path) {
    std::string bytes, error;
    EXPECT_TRUE(read_file(path, bytes, error)) << error;
    return bytes.size();
}

TEST(SegmentBudget, ReadmeQuotesTheFiguresOfTheLayout) {
    std::string readme, error;
    ASSERT_TRUE(read_file(BRIMSHOW_SOURCE_DIR "/README.md", readme, error)) << error;
    size_t assets = 0;
    for (const char* part : {"picture.pcx", "font.bin", "scroll_text.bin", "closing_text.bin"}) {
        assets += file_size(std::string(ASSET_DIR) + "/" + part);
    }
    const size_t com_bytes = SHOW_IMAGE_BYTES + assets;
    EXPECT_NE(readme.find(with_commas(static_cast<long>(ASSET_ROOM)) + " bytes are there for the assets"),
              std::string::npos);
    EXPECT_NE(readme.find("| image, segment headroom | " + with_commas(static_cast<long>(com_bytes)) + " bytes, " +
                          with_commas(segment_headroom(com_bytes)) + " bytes free"),
              std::string::npos);
    // The builder's own figures are the same ones.
    EXPECT_EQ(builder::asset_room(), ASSET_ROOM);
    EXPECT_EQ(builder::image_layout().headroom, static_cast<long>(ASSET_ROOM));
}

TEST(SegmentBudget, HeadroomIsWhatLiesBetweenTheComAndTheBss) {
    // A .COM that ends where the BSS starts leaves nothing; one byte more is one over.
    const size_t fills = SHOW_BSS_START - IMAGE_ORIGIN;
    EXPECT_EQ(segment_headroom(fills), 0);
    EXPECT_EQ(segment_headroom(fills + 1), -1);
    EXPECT_EQ(segment_headroom(SHOW_IMAGE_BYTES), static_cast<long>(ASSET_ROOM));
}

}  // namespace
}  // namespace brimshow
