// Boot frames: what the checksum covers and how the address is cut to 24 bits.
#include <gtest/gtest.h>

#include "support/bytes.h"
#include "upgrade/boot_frame.h"

namespace {

struct BootCase {
    const char* name;
    uint32_t address;
    uint8_t tag;
    uint8_t fill;
    Bytes head;  // bytes 0-7
    Bytes tail;  // bytes 72-73
};

class BootFrame : public ::testing::TestWithParam<BootCase> {};

TEST_P(BootFrame, SumsTagAddressLengthAndDataOnly) {
    const BootCase& c = GetParam();
    const Bytes source(kBootFrameDataLength, c.fill);
    Bytes out(kBootFrameSize + 1, 0xEE);
    ASSERT_EQ(BuildBootFrame(c.address, source.data(), out.data(), c.tag), kBootFrameSize);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), c.head);
    EXPECT_EQ(Bytes(out.begin() + 8, out.begin() + 72), source);
    EXPECT_EQ(Bytes(out.begin() + 72, out.begin() + 74), c.tail);
    EXPECT_EQ(out[74], 0xEE);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BootFrame,
    ::testing::Values(
        // All zero but the length byte: the 55 AA 55 header and the closing "3" stay out.
        BootCase{"OnlyLengthByte", 0, 0x00, 0x00, Hex("55 AA 55 00 00 00 00 40"), Hex("40 33")},
        BootCase{"TagCounts", 0, 0x29, 0x00, Hex("55 AA 55 29 00 00 00 40"), Hex("69 33")},
        // Bits 24-31 of the address are neither sent nor summed.
        BootCase{"AddressCutTo24Bits", 0xFFFFFFFF, 0x29, 0x00, Hex("55 AA 55 29 FF FF FF 40"), Hex("66 33")},
        BootCase{"AddressLowByteFirst", 0x00123456, 0x25, 0x00, Hex("55 AA 55 25 56 34 12 40"), Hex("01 33")},
        BootCase{"DataCounts", 0, 0x25, 0x01, Hex("55 AA 55 25 00 00 00 40"), Hex("A5 33")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
