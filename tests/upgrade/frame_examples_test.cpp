// The worked examples of the wire formats, byte for byte.
#include <gtest/gtest.h>

#include <functional>

#include "support/bytes.h"
#include "upgrade/boot_frame.h"
#include "upgrade/bus_frame.h"
#include "upgrade/checksums.h"
#include "upgrade/segment_table.h"
#include "upgrade/xmodem_block.h"

namespace {

// Builds one frame or checksum per row and compares it with the listed bytes. Each row holds a
// function rather than finished bytes, so the builder runs inside the test that bears the row's
// name. Small wrappers prepare the buffers for the bus frames and the byte order of the CRC; the
// other rows do so in place.
struct Example {
    const char* name;
    std::function<Bytes()> produce;
    Bytes expected;
};

// None of these is a framing value, so they pass into a frame unstuffed.
const uint8_t kAbc[] = {'a', 'b', 'c'};

Bytes CommandFrame(uint8_t command, uint8_t address1, uint8_t address2, BusPreamble preamble) {
    // Starts at the largest frame size and is then cut to the length the builder returns, so a
    // wrong length fails the comparison too.
    Bytes out(kBusFrameMaxSize);
    out.resize(BuildBusCommandFrame(command, address1, address2, 0, 0, kAbc, 3, out.data(), preamble));
    return out;
}

// Data frame with the image bytes placed at position of a source buffer just large enough.
Bytes DataFrame(uint32_t position, const Bytes& data) {
    // The builder reads its data at source[position], so the buffer has to reach that far:
    // position 0x10203 with three bytes takes 66051 + 3 = 66054.
    Bytes source(position + data.size());
    std::copy(data.begin(), data.end(), source.begin() + position);
    SegmentDescriptor segment{};
    segment.address1 = 0x0D;
    segment.address2 = 0x01;
    Bytes out(BusFrameCapacity(kBusDataFieldsLength + data.size()));
    // The fields go out as low byte, middle byte, count, high byte. Position 0x10203 with count 3
    // gives 03 02 03 01, and the first three of these each gain a DLE (10).
    out.resize(BuildBusDataFrame(segment, position, source.data(), out.data(), static_cast<uint8_t>(data.size()),
                                 BusPreamble::None));
    return out;
}

Bytes Crc(const Bytes& data) {
    const uint16_t crc = Crc16(data.data(), data.size());
    // High byte first, the order in which the CRC also closes an XMODEM block.
    return {static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
}

// The closing 5B is the low byte of 32 + 61 + 62 + 63 + 03 = 15B hex: digit, payload and ETX. The
// address bytes are not summed.
const Bytes kFirstCommandFrame = Hex("33 54 45 C2 0D 01 02 00 00 32 61 62 63 03 5B");

std::vector<Example> Examples() {
    return {
        {"CommandFrameReprog", [] { return CommandFrame(2, 0x0D, 0x01, BusPreamble::None); }, kFirstCommandFrame},
        {"CommandFrameApplCode", [] { return CommandFrame(10, 0x0D, 0xFF, BusPreamble::None); },
         Hex("33 54 45 CA 0D FF 02 00 00 41 61 62 63 03 6A")},
        {"CommandFrameWithPreamble", [] { return CommandFrame(2, 0x0D, 0x01, BusPreamble::TenZeros); },
         Cat({Repeat(10, 0x00), kFirstCommandFrame})},
        {"DataFrameStuffedPositionAndCount", [] { return DataFrame(0x10203, Text("abc")); },
         Hex("33 54 45 C0 0D 01 02 00 00 30 10 03 10 02 10 03 01 61 62 63 03 92")},
        {"DataFrameStuffedDataSumWraps", [] { return DataFrame(0x140, Hex("02 10 41 05")); },
         Hex("33 54 45 C0 0D 01 02 00 00 30 40 01 04 00 10 02 10 10 41 10 05 03 00")},
        {"BootFrame",
         [] {
             // The builder takes 64 data bytes, so the text is padded with zeros, which add
             // nothing: 25 + 01 + 40 + 61 + 62 + 63 = 18C hex, sent as 8C.
             const Bytes source = Cat({Text("abc"), Repeat(61, 0x00)});
             Bytes out(kBootFrameSize);
             out.resize(BuildBootFrame(0x100, source.data(), out.data(), 0x25));
             return out;
         },
         Cat({Hex("55 AA 55 25 00 01 00 40 61 62 63"), Repeat(61, 0x00), Hex("8C 33")})},
        {"Crc16Digits", [] { return Crc(Text("123456789")); }, Hex("31 C3")},
        {"Crc16Abc", [] { return Crc(Text("abc")); }, Hex("9D D6")},
        {"Crc16Empty", [] { return Crc({}); }, Hex("00 00")},
        {"XmodemBlock",
         [] {
             // 3 + 125 fills the 128 data bytes of a block; the FE in its header is the complement
             // of block number 1.
             const Bytes source = Cat({Text("abc"), Repeat(125, 0x00)});
             Bytes out(kXmodemBlockSize);
             out.resize(BuildXmodemBlock(1, source.data(), out.data()));
             return out;
         },
         Cat({Hex("01 01 FE 61 62 63"), Repeat(125, 0x00), Hex("C5 78")})},
        {"SegmentSum16",
         [] {
             // The first 512 bytes are skipped, which leaves 61 + 62 + 63 = 126 hex.
             const Bytes data = Cat({Repeat(512, 0x00), Text("abc")});
             const uint16_t sum = SegmentSum16(data.data(), static_cast<uint32_t>(data.size()));
             return Bytes{static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum)};
         },
         Hex("01 26")},
    };
}

class FrameExample : public ::testing::TestWithParam<Example> {};

TEST_P(FrameExample, ProducesTheListedBytes) { EXPECT_EQ(GetParam().produce(), GetParam().expected); }

// GoogleTest makes each name part of a test's name, so names have to be unique and without blanks.
INSTANTIATE_TEST_SUITE_P(WorkedExamples, FrameExample, ::testing::ValuesIn(Examples()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
