// The simulated target's XMODEM-CRC receiver: what it answers and what it keeps.
#include <gtest/gtest.h>

#include "platform/usb/sim/xmodem_receiver.h"
#include "sim_hex.h"

namespace {

// Feeds packets straight into XmodemReceiver, with no chip or clock between, and compares the
// bytes that Feed returns. Block builds a well-formed packet, which the tests then corrupt,
// repeat, reorder or split. The receiver carries its state from one Feed to the next, so the order
// of steps within a test matters. The counters, File and Sendings then show what it kept.
const std::vector<uint8_t> kAck = {kXmodemAck};
const std::vector<uint8_t> kNak = {kXmodemNak};

// A block with its CRC worked out by the receiver's own function (checked against known values
// below), so that a test can corrupt exactly one part of it.
std::vector<uint8_t> Block(uint8_t number, uint8_t fill) {
    // Three header bytes and 128 data bytes come first, and the two CRC bytes appended below make
    // 133. The CRC covers the data only, high byte first.
    std::vector<uint8_t> b(3 + kXmodemDataSize, fill);
    b[0] = kXmodemSoh;
    b[1] = number;
    b[2] = static_cast<uint8_t>(255 - number);
    const uint16_t crc = XmodemCrc16(b.data() + 3, kXmodemDataSize);
    b.push_back(static_cast<uint8_t>(crc >> 8));
    b.push_back(static_cast<uint8_t>(crc));
    return b;
}

std::vector<uint8_t> Feed(XmodemReceiver& r, const std::vector<uint8_t>& bytes) {
    return r.Feed(bytes.data(), bytes.size());
}

TEST(XmodemCrc16, MatchesTheKnownValues) {
    const std::string digits = "123456789";
    EXPECT_EQ(XmodemCrc16(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0x31C3);
    EXPECT_EQ(XmodemCrc16(reinterpret_cast<const uint8_t*>("abc"), 3), 0x9DD6);
    // With no data the CRC stays at its initial value, zero, and the null pointer must not be
    // read.
    EXPECT_EQ(XmodemCrc16(nullptr, 0), 0x0000);
}

TEST(XmodemReceiver, AcceptsTheWorkedExampleBlock) {
    // Written out without Block, so that the header layout and CRC byte order are checked
    // independently of that helper: 6 + 125 + 2 = 133 bytes.
    const std::vector<uint8_t> block = Cat(Cat(HexBytes("01 01 FE 61 62 63"), Zeros(125)), HexBytes("C5 78"));
    XmodemReceiver r;
    EXPECT_EQ(Feed(r, block), kAck);
    ASSERT_EQ(r.File().size(), 128u);
    EXPECT_EQ(r.File()[0], 'a');
    EXPECT_EQ(r.File()[127], 0);
}

TEST(XmodemReceiver, AnswersEachKindOfSending) {
    XmodemReceiver r;
    std::vector<uint8_t> badCrc = Block(2, 0x22);
    // Index 132 is the last of the 133 bytes, the low half of the CRC.
    badCrc[132] ^= 0x01;
    std::vector<uint8_t> badComplement = Block(2, 0x22);
    // The right complement of 2 is 0xFD. The CRC does not cover the header, so it still matches
    // and only the complement is wrong.
    badComplement[2] = 0xFC;

    struct Step {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> answer;
    };
    const Step steps[] = {
        {"block 1", Block(1, 0x11), kAck},
        {"block 1 again: a duplicate", Block(1, 0x11), kAck},
        {"block 3 before 2", Block(3, 0x33), kNak},
        {"block 2 with a wrong CRC", badCrc, kNak},
        {"block 2 with a wrong complement", badComplement, kNak},
        {"block 2", Block(2, 0x22), kAck},
        {"EOT", {kXmodemEot}, Cat(kAck, Text("Upgrade OK\r\n"))},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(Feed(r, s.bytes), s.answer);
    }
    EXPECT_EQ(r.BlocksAccepted(), 2u);
    EXPECT_EQ(r.Duplicates(), 1u);
    EXPECT_EQ(r.Naks(), 3u);
    EXPECT_TRUE(r.EotSeen());
    ASSERT_EQ(r.File().size(), 256u);
    EXPECT_EQ(r.File()[0], 0x11);
    EXPECT_EQ(r.File()[128], 0x22);
    // Block 1 was sent twice. The early block 3 counts as a sending for the awaited block 2, with
    // the two corrupt copies and the good one: 4.
    EXPECT_EQ(r.Sendings(), (std::vector<uint32_t>{2, 4}));
}

TEST(XmodemReceiver, RefusesTheChosenBlockTheChosenNumberOfTimes) {
    // Block 2 is refused twice before it is accepted, which gives it three sendings below.
    XmodemReceiver r({2, 2, "bye"});
    EXPECT_EQ(Feed(r, Block(1, 1)), kAck);
    EXPECT_EQ(Feed(r, Block(2, 2)), kNak);
    EXPECT_EQ(Feed(r, Block(2, 2)), kNak);
    EXPECT_EQ(Feed(r, Block(2, 2)), kAck);
    EXPECT_EQ(Feed(r, Block(3, 3)), kAck);
    EXPECT_EQ(Feed(r, {kXmodemEot}), Cat(kAck, Text("bye")));
    EXPECT_EQ(r.Sendings(), (std::vector<uint32_t>{1, 3, 1}));
    EXPECT_EQ(r.File().size(), 3 * 128u);
}

TEST(XmodemReceiver, BlockInPiecesIsAnsweredWhenComplete) {
    XmodemReceiver r;
    const std::vector<uint8_t> block = Block(1, 0x5A);
    EXPECT_TRUE(r.Feed(block.data(), 100).empty());
    EXPECT_TRUE(r.Started());
    EXPECT_EQ(r.Feed(block.data() + 100, block.size() - 100), kAck);
}

TEST(XmodemReceiver, BlockNumbersWrapAfter255) {
    XmodemReceiver r;
    // Number 255 is followed by 0 and then 1. Block 257 therefore carries the same number as block
    // 1 and must still be taken as new data, not as a duplicate.
    for (uint32_t k = 1; k <= 257; ++k) {
        ASSERT_EQ(Feed(r, Block(static_cast<uint8_t>(k), static_cast<uint8_t>(k))), kAck) << "block " << k;
    }
    EXPECT_EQ(r.BlocksAccepted(), 257u);
    EXPECT_EQ(r.Duplicates(), 0u);
    EXPECT_EQ(r.File()[255 * 128], 0x00);  // block 256 carries number 0
}

TEST(XmodemReceiver, IgnoresNoiseBetweenBlocksAndSendsTheBannerOnce) {
    XmodemReceiver r;
    EXPECT_TRUE(Feed(r, Text("C?")).empty());
    EXPECT_FALSE(r.Started());
    EXPECT_EQ(r.StrayBytes(), 2u);
    EXPECT_EQ(Feed(r, {kXmodemEot}), Cat(kAck, Text("Upgrade OK\r\n")));
    EXPECT_EQ(Feed(r, {kXmodemEot}), kAck);
}

}  // namespace
