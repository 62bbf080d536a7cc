// The segment sum's 512-byte skip, the hexadecimal digit and the set of stuffed values.
#include <gtest/gtest.h>

#include "support/bytes.h"
#include "upgrade/checksums.h"

namespace {

// Holds three helpers of the wire formats to fixed results. SegmentSum16 runs over a table, one
// test per row, HexDigit over the sixteen digits and three bytes with high bits set, and NeedsDle
// over all 256 byte values.
struct SumCase {
    const char* name;
    Bytes data;
    uint32_t length;
    uint16_t expected;
};

class SegmentSum : public ::testing::TestWithParam<SumCase> {};

TEST_P(SegmentSum, SkipsTheFirst512BytesAndWraps) {
    const SumCase& c = GetParam();
    EXPECT_EQ(SegmentSum16(c.data.data(), c.length), c.expected);
}

// The length stands apart from the data, so data can run past it: in StopsAtLength the bytes at
// 512 and 513 count, 1 + 2 = 3, and the 03 at 514 does not. WrapsAt16Bits adds 300 * 255 = 76500,
// less 65536 leaves 10964, 0x2AD4.
INSTANTIATE_TEST_SUITE_P(
    Cases, SegmentSum,
    ::testing::Values(SumCase{"LengthZero", Repeat(1, 0xFF), 0, 0x0000},
                      SumCase{"ShorterThanHeader", Repeat(512, 0xFF), 100, 0x0000},
                      SumCase{"Exactly512", Repeat(513, 0xFF), 512, 0x0000},
                      SumCase{"Exactly513", Cat({Repeat(512, 0xFF), Hex("7B")}), 513, 0x007B},
                      SumCase{"StopsAtLength", Cat({Repeat(512, 0xFF), Hex("01 02 03")}), 514, 0x0003},
                      SumCase{"WrapsAt16Bits", Cat({Repeat(512, 0x00), Repeat(300, 0xFF)}), 812, 0x2AD4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HexDigitTest, GivesUpperCaseDigitOfTheLowNibble) {
    std::string digits;
    for (uint8_t v = 0; v < 16; ++v) digits += static_cast<char>(HexDigit(v));
    EXPECT_EQ(digits, "0123456789ABCDEF");
    EXPECT_EQ(HexDigit(0x3A), 'A');
    EXPECT_EQ(HexDigit(0xF0), '0');
    EXPECT_EQ(HexDigit(0xFF), 'F');
}

TEST(NeedsDleTest, HoldsForTheFourFramingValuesOnly) {
    std::vector<int> stuffed;
    // An int, since a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int v = 0; v < 256; ++v)
        if (NeedsDle(static_cast<uint8_t>(v))) stuffed.push_back(v);
    EXPECT_EQ(stuffed, (std::vector<int>{0x02, 0x03, 0x05, 0x10}));
}

}  // namespace
