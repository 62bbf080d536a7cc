// XMODEM blocks: the block number and its complement wrap; the CRC covers the data alone.
#include <gtest/gtest.h>

#include "support/bytes.h"
#include "upgrade/xmodem_block.h"

namespace {

struct BlockCase {
    uint8_t block;
    Bytes numbers;  // bytes 1-2
};

class XmodemBlock : public ::testing::TestWithParam<BlockCase> {};

TEST_P(XmodemBlock, NumbersTheBlockAndChecksOnlyTheData) {
    const Bytes source = Cat({Text("abc"), Repeat(125, 0x00)});
    Bytes out(kXmodemBlockSize + 1, 0xEE);
    ASSERT_EQ(BuildXmodemBlock(GetParam().block, source.data(), out.data()), kXmodemBlockSize);
    EXPECT_EQ(out[0], 0x01);
    EXPECT_EQ(Bytes(out.begin() + 1, out.begin() + 3), GetParam().numbers);
    EXPECT_EQ(Bytes(out.begin() + 3, out.begin() + 131), source);
    // The same as for block 1: the block number stays out of the CRC.
    EXPECT_EQ(Bytes(out.begin() + 131, out.begin() + 133), Hex("C5 78"));
    EXPECT_EQ(out[133], 0xEE);
}

INSTANTIATE_TEST_SUITE_P(Cases, XmodemBlock,
                         ::testing::Values(BlockCase{1, Hex("01 FE")}, BlockCase{255, Hex("FF 00")},
                                           BlockCase{0, Hex("00 FF")}, BlockCase{128, Hex("80 7F")}));

}  // namespace
