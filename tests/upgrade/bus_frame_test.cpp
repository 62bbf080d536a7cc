// Bus frames: what is stuffed and what is not, and how the data frame's fields are laid out.
#include <gtest/gtest.h>

#include "support/bytes.h"
#include "upgrade/bus_frame.h"
#include "upgrade/segment_table.h"

namespace {

struct CommandCase {
    const char* name;
    uint8_t command, address1, address2, param1, param2;
    Bytes payload;
    Bytes expected;
};

class BusCommandFrame : public ::testing::TestWithParam<CommandCase> {};

TEST_P(BusCommandFrame, IsWrittenByteForByte) {
    const CommandCase& c = GetParam();
    Bytes out(kBusFrameMaxSize, 0xEE);
    const size_t length = BuildBusCommandFrame(c.command, c.address1, c.address2, c.param1, c.param2,
                                               c.payload.empty() ? nullptr : c.payload.data(),
                                               static_cast<uint8_t>(c.payload.size()), out.data(), BusPreamble::None);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(length)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BusCommandFrame,
    ::testing::Values(
        // Payload bytes with a framing meaning go behind a DLE, and the DLE is summed too.
        CommandCase{"Dle", 2, 0, 0, 0, 0, {0x10}, Hex("33 54 45 C2 00 00 02 00 00 32 10 10 03 55")},
        CommandCase{"Enq", 2, 0, 0, 0, 0, {0x05}, Hex("33 54 45 C2 00 00 02 00 00 32 10 05 03 4A")},
        CommandCase{"Stx", 2, 0, 0, 0, 0, {0x02}, Hex("33 54 45 C2 00 00 02 00 00 32 10 02 03 47")},
        CommandCase{"Etx", 2, 0, 0, 0, 0, {0x03}, Hex("33 54 45 C2 00 00 02 00 00 32 10 03 03 48")},
        // Neighbours of the framing values are not.
        CommandCase{"Eot", 2, 0, 0, 0, 0, {0x04}, Hex("33 54 45 C2 00 00 02 00 00 32 04 03 39")},
        CommandCase{"Ack", 2, 0, 0, 0, 0, {0x06}, Hex("33 54 45 C2 00 00 02 00 00 32 06 03 3B")},
        // The fixed header is never stuffed, framing values or not.
        CommandCase{"AddressDleEnq", 2, 0x10, 0x05, 0, 0, {}, Hex("33 54 45 C2 10 05 02 00 00 32 03 35")},
        CommandCase{"AddressStxEtx", 2, 0x02, 0x03, 0, 0, {}, Hex("33 54 45 C2 02 03 02 00 00 32 03 35")},
        // No payload: 12 bytes, the checksum covers the parameters, the hex digit and the ETX.
        CommandCase{"EmptyPayload", 10, 0, 0, 1, 2, {}, Hex("33 54 45 CA 00 00 02 01 02 41 03 47")},
        // Command byte wraps modulo 256; the hex digit takes the low four bits only.
        CommandCase{"CommandWraps", 0x4F, 0, 0, 0, 0, {}, Hex("33 54 45 0F 00 00 02 00 00 46 03 49")}),
    [](const auto& info) { return std::string(info.param.name); });

class BusDataFrame : public ::testing::Test {
protected:
    void SetUp() override {
        segment.address1 = 0x0D;
        segment.address2 = 0x01;
    }
    SegmentDescriptor segment{};
};

TEST_F(BusDataFrame, TakesUnstuffedAddressBytesFromTheGivenSegment) {
    segment.address1 = 0x10;
    segment.address2 = 0x02;
    // The procedure's own record plays no part: only the segment handed in addresses the frame.
    currentDescriptor = SegmentDescriptor{};
    currentDescriptor.address1 = 0x55;
    const uint8_t source[1] = {0};
    Bytes out(BusFrameCapacity(kBusDataFieldsLength));
    out.resize(BuildBusDataFrame(segment, 0, source, out.data(), 0, BusPreamble::None));
    EXPECT_EQ(out, Hex("33 54 45 C0 10 02 02 00 00 30 00 00 00 00 03 33"));
}

TEST_F(BusDataFrame, SendsOnlyTheLowTwentyFourBitsOfThePosition) {
    const uint32_t position = 0x01000140;
    Bytes source(position + 4);
    const Bytes data = Text("DATA");
    std::copy(data.begin(), data.end(), source.begin() + position);
    Bytes out(BusFrameCapacity(kBusDataFieldsLength + 4));
    out.resize(BuildBusDataFrame(segment, position, source.data(), out.data(), 4, BusPreamble::None));
    // The image bytes still come from source[position]: the full position addresses the source.
    EXPECT_EQ(out, Hex("33 54 45 C0 0D 01 02 00 00 30 40 01 04 00 44 41 54 41 03 92"));
}

struct LengthCase {
    uint32_t position;
    uint8_t count;
    BusPreamble preamble;
    size_t expectedLength;
};

class BusDataFrameLength : public BusDataFrame, public ::testing::WithParamInterface<LengthCase> {};

// Each stuffed position or count field adds one byte; nothing is written past the returned length.
TEST_P(BusDataFrameLength, GrowsByOnePerStuffedField) {
    const LengthCase& c = GetParam();
    const Bytes source(c.position + c.count, 0x00);
    Bytes out(BusFrameCapacity(kBusDataFieldsLength + c.count), 0xEE);
    const size_t length = BuildBusDataFrame(segment, c.position, source.data(), out.data(), c.count, c.preamble);
    EXPECT_EQ(length, c.expectedLength);
    for (size_t i = length; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, BusDataFrameLength,
                         ::testing::Values(LengthCase{0x000000, 96, BusPreamble::None, 112},
                                           LengthCase{0x000000, 96, BusPreamble::TenZeros, 122},
                                           LengthCase{0x000500, 96, BusPreamble::None, 113},
                                           LengthCase{0x100000, 96, BusPreamble::None, 113},
                                           LengthCase{0x050302, 96, BusPreamble::None, 115},
                                           LengthCase{0x040604, 96, BusPreamble::None, 112},
                                           LengthCase{0x000000, 0x10, BusPreamble::None, 33},
                                           LengthCase{0x000000, 0x05, BusPreamble::None, 22},
                                           LengthCase{0x000000, 0x04, BusPreamble::None, 20}));

TEST(BusFrameCapacityTest, CoversTheWorstCaseWithPreamble) {
    // Every payload byte a framing value, preamble on: the capacity is exactly reached.
    const Bytes payload(255, 0x10);
    Bytes out(kBusFrameMaxSize + 1, 0xEE);
    EXPECT_EQ(BuildBusCommandFrame(2, 0, 0, 0, 0, payload.data(), 255, out.data(), BusPreamble::TenZeros),
              kBusFrameMaxSize);
    EXPECT_EQ(out[kBusFrameMaxSize], 0xEE);
}

}  // namespace
