#include <gtest/gtest.h>

#include <vector>

#include "host_show.h"
#include "show/picture/picture.h"

namespace {

class Decoder : public HostShow {
protected:
    void SetUp() override {
        HostShow::SetUp();
        saved_.assign(ShowPicture + PCX_HEADER_BYTES, ShowPicture + PCX_HEADER_BYTES + 16);
    }
    void TearDown() override {
        std::copy(saved_.begin(), saved_.end(), ShowPicture + PCX_HEADER_BYTES);
        HostShow::TearDown();
    }
    std::vector<uint8_t> saved_;
};

TEST_F(Decoder, ARefusedStepEndsDecodingAtOnce) {
    geometry_for(64);
    BankCursor = bank_geometry.bank_limit;
    machine().record_stores(true);
    const size_t calls = machine().calls().size();
    decode_picture();
    // The first bank is written in full, then the refusal ends it: no window call, no
    // message.
    EXPECT_EQ(machine().stores().size(), 65536u);
    EXPECT_EQ(machine().calls().size(), calls);
    EXPECT_TRUE(machine().console_bytes().empty());
}

TEST_F(Decoder, RunBytesAndLiteralsTakeTheSamePath) {
    geometry_for(64);
    // C0h (a count of 0) writes nothing; C1h FAh one pixel of 250; C3h 07h three of 7;
    // C1h C5h a colour above C0h; 05h a literal.
    const uint8_t stream[] = {0xC0, 0x33, 0xC1, 0xFA, 0xC3, 0x07, 0xC1, 0xC5, 0x05};
    std::copy(std::begin(stream), std::end(stream), ShowPicture + PCX_HEADER_BYTES);
    machine().record_stores(true);
    decode_picture();
    const std::vector<uint8_t> expected = {0xFA, 0x07, 0x07, 0x07, 0xC5, 0x05};
    ASSERT_GE(machine().stores().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(machine().stores()[i].linear, i);
        EXPECT_EQ(machine().stores()[i].value, expected[i]) << "pixel " << i;
    }
}

}  // namespace
