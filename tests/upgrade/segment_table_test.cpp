// The segmented image header: descriptors, the comment, and which entries qualify to be sent.
#include <gtest/gtest.h>

#include <cstring>

#include "support/bytes.h"
#include "upgrade/segment_table.h"

namespace {

struct DescriptorCase {
    uint8_t index;
    uint32_t offset, length;
    uint16_t sum;
    uint8_t flags, address1, address2;
    Bytes reserved;
};

class ReadDescriptor : public ::testing::TestWithParam<DescriptorCase> {};

// Entry i holds the bytes i*16+1 .. i*16+16, so a wrong index, order or byte order shows.
TEST_P(ReadDescriptor, DecodesItsEntryLittleEndian) {
    Bytes image(kImageHeaderLength, 0xEE);
    for (size_t i = 0; i < 128; ++i) image[288 + i] = static_cast<uint8_t>(i + 1);
    const DescriptorCase& c = GetParam();
    currentDescriptor = SegmentDescriptor{};
    ReadSegmentDescriptor(image.data(), c.index);
    EXPECT_EQ(currentDescriptor.offset, c.offset);
    EXPECT_EQ(currentDescriptor.length, c.length);
    EXPECT_EQ(currentDescriptor.sum, c.sum);
    EXPECT_EQ(currentDescriptor.flags, c.flags);
    EXPECT_EQ(currentDescriptor.address1, c.address1);
    EXPECT_EQ(currentDescriptor.address2, c.address2);
    EXPECT_EQ(Bytes(currentDescriptor.reserved, currentDescriptor.reserved + 3), c.reserved);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ReadDescriptor,
    ::testing::Values(DescriptorCase{0, 0x04030201, 0x08070605, 0x0A09, 0x0B, 0x0C, 0x0D, Hex("0E 0F 10")},
                      DescriptorCase{3, 0x34333231, 0x38373635, 0x3A39, 0x3B, 0x3C, 0x3D, Hex("3E 3F 40")},
                      DescriptorCase{7, 0x74737271, 0x78777675, 0x7A79, 0x7B, 0x7C, 0x7D, Hex("7E 7F 80")}));

struct CommentCase {
    const char* name;
    size_t capacity;
    Bytes area;  // from offset 256
    std::string expected;
};

class Comment : public ::testing::TestWithParam<CommentCase> {};

// The buffer is exactly capacity bytes, so a read past it is caught by the address sanitizer.
TEST_P(Comment, RunsToTheFirstZeroWithinTheBuffer) {
    const CommentCase& c = GetParam();
    Bytes image(c.capacity, 0x00);
    std::copy(c.area.begin(), c.area.end(), image.begin() + 256);
    EXPECT_EQ(std::string(SegmentedImageComment(image.data(), image.size())), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Comment,
    ::testing::Values(CommentCase{"Short", 512, Text("HELLO"), "HELLO"}, CommentCase{"Empty", 512, {}, ""},
                      CommentCase{"ThirtyOneCharacters", 512, Repeat(31, 'C'), std::string(31, 'C')},
                      // No zero in the comment area: the text runs on into entry 0 up to its first zero.
                      CommentCase{"RunsIntoSegmentTable", 512, Cat({Repeat(32, 'C'), Text("XY")}),
                                  std::string(32, 'C') + "XY"},
                      CommentCase{"StopsAtCapacity", 300, Repeat(44, 'Z'), std::string(44, 'Z')},
                      CommentCase{"NoRoomForAComment", 256, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct QualifyCase {
    const char* name;
    uint32_t offset, length;
    uint16_t sum;
    uint8_t address1;
    SegmentVerdict verdict;
    bool sumComputed;
    uint16_t computedSum;
    uint32_t imageLength = 2048;  // the file's bytes in the buffer; the whole buffer unless told
};

class Qualification : public ::testing::TestWithParam<QualifyCase> {
protected:
    // 2048 bytes: a header of 0xFF, which no sum may count, then 0x01 bytes, so a segment's sum
    // is the number of its bytes beyond its first 512.
    static constexpr size_t kCapacity = 2048;
    Bytes image = Cat({Repeat(512, 0xFF), Repeat(kCapacity - 512, 0x01)});
};

TEST_P(Qualification, GivesTheVerdictAndTheComputedSum) {
    const QualifyCase& c = GetParam();
    SegmentDescriptor d{};
    d.offset = c.offset;
    d.length = c.length;
    d.sum = c.sum;
    d.address1 = c.address1;
    const SegmentCheck check = CheckSegment(image.data(), kCapacity, c.imageLength, d);
    EXPECT_EQ(check.verdict, c.verdict) << SegmentVerdictText(check.verdict);
    EXPECT_EQ(check.sumComputed, c.sumComputed);
    if (c.sumComputed) {
        EXPECT_EQ(check.computedSum, c.computedSum);
    }
    EXPECT_EQ(SegmentQualifies(image.data(), kCapacity, c.imageLength, d), c.verdict == SegmentVerdict::Qualifies);
}

using V = SegmentVerdict;
INSTANTIATE_TEST_SUITE_P(
    Cases, Qualification,
    ::testing::Values(QualifyCase{"Matching", 0, 1024, 0x0200, 13, V::Qualifies, true, 0x0200},
                      QualifyCase{"EndsAtCapacity", 1024, 1024, 0x0200, 13, V::Qualifies, true, 0x0200},
                      QualifyCase{"ShortWithSumZero", 0, 512, 0x0000, 13, V::Qualifies, true, 0x0000},
                      QualifyCase{"ShortWithSumNonZero", 0, 512, 0x0001, 13, V::SumMismatch, true, 0x0000},
                      QualifyCase{"WrongSum", 0, 1024, 0x0201, 13, V::SumMismatch, true, 0x0200},
                      QualifyCase{"Empty", 0, 0, 0x0000, 13, V::Empty, true, 0x0000},
                      QualifyCase{"NotAddress13", 0, 1024, 0x0200, 12, V::NotBusAddress13, true, 0x0200},
                      QualifyCase{"OneBytePastCapacity", 1024, 1025, 0x0200, 13, V::OutsideBuffer, false, 0},
                      QualifyCase{"StartsAtCapacity", 2048, 1, 0x0000, 13, V::OutsideBuffer, false, 0},
                      // offset + length wraps in 32 bits to 0x100, which would look inside the buffer.
                      QualifyCase{"OffsetPlusLengthWraps", 0xFFFFFF00, 0x200, 0x0000, 13, V::OutsideBuffer, false, 0},
                      QualifyCase{"HugeLength", 0, 0xFFFFFFFF, 0x0000, 13, V::OutsideBuffer, false, 0},
                      // The buffer holds zeros beyond a file's end; a table that claims them is a cut file. Its sum
                      // is still computed, to be shown.
                      QualifyCase{"EndsAtTheFilesEnd", 0, 1500, 0x03DC, 13, V::Qualifies, true, 0x03DC, 1500},
                      QualifyCase{"OneBytePastTheFilesEnd", 0, 1501, 0x03DD, 13, V::PastImageEnd, true, 0x03DD, 1500},
                      QualifyCase{"PastTheFilesEndAndOtherUnit", 0, 1501, 0x03DD, 12, V::NotBusAddress13, true, 0x03DD,
                                  1500}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
