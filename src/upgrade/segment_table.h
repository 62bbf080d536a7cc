// The header of a segmented image: a comment text and a table of eight segment descriptors.
//
//   0    256 bytes  passed through to the device
//   256   32 bytes  comment, text up to its first zero byte
//   288  128 bytes  eight 16-byte descriptors, entry i at 288 + 16 * i
//   416   96 bytes  passed through to the device
//   512             payload
//
// Multi-byte numbers are little-endian. A segment's offset counts from the start of the image,
// header included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr uint32_t kImageCommentOffset = 256;
constexpr uint32_t kImageCommentLength = 32;
constexpr uint32_t kImageSegmentTableOffset = 288;
constexpr uint32_t kSegmentDescriptorSize = 16;
constexpr uint8_t kSegmentCount = 8;
// Also the number of leading bytes of every segment that its sum leaves out.
constexpr uint32_t kImageHeaderLength = 512;

// Flags of entry 0 that choose how an image is sent. Other bits are passed through uninterpreted.
// Bit 0: the image cannot go segment by segment; a device of non-zero type refuses it, a device
//        of type 0 takes it whole.
// Bit 2: together with bit 0, a device of type 0 takes the whole image as bus data frames
//        instead of boot frames.
constexpr uint8_t kSegmentFlagUnsegmented = 0x01;
constexpr uint8_t kSegmentFlagWholeAsBusFrames = 0x04;

// The only address1 whose segments are sent one by one.
constexpr uint8_t kSegmentBusAddress1 = 13;

struct SegmentDescriptor {
    uint32_t offset;  // image offset of the segment's first byte
    uint32_t length;  // bytes in the segment; 0 marks an empty entry
    uint16_t sum;     // SegmentSum16 of the segment
    uint8_t flags;
    uint8_t address1;  // bus address of the unit that takes the segment
    uint8_t address2;
    uint8_t reserved[3];  // passed through uninterpreted
};

// The descriptor the segment procedure is working on, the procedure's own record: written by
// ReadSegmentDescriptor on the worker's thread only, and handed on from there (frame builders
// take the descriptor they address as a parameter).
extern SegmentDescriptor currentDescriptor;

// Decodes the 16 bytes at entry.
SegmentDescriptor DecodeSegmentDescriptor(const uint8_t* entry);

// Copies entry index of the image's table (offset 288 + 16 * index, whatever the image's length)
// into currentDescriptor.
void ReadSegmentDescriptor(const uint8_t* image, uint8_t index);

// The comment of a segmented image: the bytes from offset 256 up to the first zero byte. When the
// 32-byte comment area holds no zero, the area has no terminator of its own and the text runs on
// into the segment table up to the first zero there. Never reaches past imageCapacity.
// The view points into image.
std::string_view SegmentedImageComment(const uint8_t* image, size_t imageCapacity);

// Why an entry is or is not sent segment by segment, in the order the tests are made.
enum class SegmentVerdict {
    Qualifies,
    Empty,            // length 0
    NotBusAddress13,  // address1 is not kSegmentBusAddress1
    OutsideBuffer,    // [offset, offset + length) does not lie inside the image buffer
    PastImageEnd,     // inside the buffer, but past the end of the image: the table claims bytes
                      // the file does not have (a cut or damaged file)
    SumMismatch,      // SegmentSum16 of the segment differs from sum
};

struct SegmentCheck {
    SegmentVerdict verdict;
    bool sumComputed;      // false when the segment lies outside the buffer
    uint16_t computedSum;  // SegmentSum16 of the segment's bytes when sumComputed
};

// Checks an entry against the image of imageLength bytes in its buffer of imageCapacity bytes.
// The sum is computed whenever the segment lies inside the buffer, whatever the verdict, so it can
// be shown. A segment reaching past the buffer is refused without reading beyond it.
SegmentCheck CheckSegment(const uint8_t* image, size_t imageCapacity, uint32_t imageLength, const SegmentDescriptor& d);

// True when the entry is to be sent: non-empty, address1 13, inside the image, sum matching.
bool SegmentQualifies(const uint8_t* image, size_t imageCapacity, uint32_t imageLength, const SegmentDescriptor& d);

// Short English text of a verdict, for listings ("qualifies", "empty", ...).
const char* SegmentVerdictText(SegmentVerdict verdict);
