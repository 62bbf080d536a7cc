/*
 * Reads the segment table and comment out of an image and judges whether a segment can be sent.
 * DecodeSegmentDescriptor turns a raw entry into fields, and CheckSegment tests those against the
 * buffer, the image length and the stored sum. SegmentQualifies reduces that to yes or no.
 */
#include "upgrade/segment_table.h"

#include <cstring>

#include "upgrade/checksums.h"

// Shared state: each ReadSegmentDescriptor call overwrites it, so copy an entry that is needed for
// longer.
SegmentDescriptor currentDescriptor;

namespace {

uint32_t Le32(const uint8_t* p) {
    // Each byte is widened before its shift; p[3] << 24 on a plain int could reach the sign bit.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

// Fields are picked out byte by byte, so the result depends on neither the host's byte order nor
// the struct's padding.
SegmentDescriptor DecodeSegmentDescriptor(const uint8_t* entry) {
    SegmentDescriptor d{};
    d.offset = Le32(entry);
    d.length = Le32(entry + 4);
    d.sum = Le16(entry + 8);
    d.flags = entry[10];
    d.address1 = entry[11];
    d.address2 = entry[12];
    std::memcpy(d.reserved, entry + 13, sizeof d.reserved);
    return d;
}

void ReadSegmentDescriptor(const uint8_t* image, uint8_t index) {
    currentDescriptor = DecodeSegmentDescriptor(image + kImageSegmentTableOffset + kSegmentDescriptorSize * index);
}

// The view points into the image and is valid only as long as those bytes are. Without a
// terminating zero it ends at the buffer's capacity.
std::string_view SegmentedImageComment(const uint8_t* image, size_t imageCapacity) {
    if (imageCapacity <= kImageCommentOffset) return {};
    const char* text = reinterpret_cast<const char*>(image + kImageCommentOffset);
    const size_t room = imageCapacity - kImageCommentOffset;
    const void* zero = std::memchr(text, 0, room);
    const size_t length = zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : room;
    return {text, length};
}

SegmentCheck CheckSegment(const uint8_t* image, size_t imageCapacity, uint32_t imageLength,
                          const SegmentDescriptor& d) {
    SegmentCheck check{SegmentVerdict::Qualifies, false, 0};
    // 64-bit, so that an offset near 2^32 cannot wrap round into the buffer.
    const uint64_t end = static_cast<uint64_t>(d.offset) + d.length;
    // With offset 0xFFFFFF00 and length 0x200, end is 0x100000100 and fails here; 32 bits would
    // have given 0x100 and passed.
    const bool inside = end <= imageCapacity;
    // Summed whenever the bytes can be read, even if the segment fails on another ground, so the
    // caller still gets the computed value.
    if (inside) {
        check.sumComputed = true;
        check.computedSum = SegmentSum16(image + d.offset, d.length);
    }
    // The first failing test names the verdict. The sum comes last, because computedSum means
    // something only once the segment is known to be inside the buffer.
    if (d.length == 0)
        check.verdict = SegmentVerdict::Empty;
    else if (d.address1 != kSegmentBusAddress1)
        check.verdict = SegmentVerdict::NotBusAddress13;
    else if (!inside)
        check.verdict = SegmentVerdict::OutsideBuffer;
    else if (end > imageLength)
        check.verdict = SegmentVerdict::PastImageEnd;
    else if (check.computedSum != d.sum)
        check.verdict = SegmentVerdict::SumMismatch;
    return check;
}

bool SegmentQualifies(const uint8_t* image, size_t imageCapacity, uint32_t imageLength, const SegmentDescriptor& d) {
    return CheckSegment(image, imageCapacity, imageLength, d).verdict == SegmentVerdict::Qualifies;
}

const char* SegmentVerdictText(SegmentVerdict verdict) {
    switch (verdict) {
    case SegmentVerdict::Qualifies: return "qualifies";
    case SegmentVerdict::Empty: return "empty";
    case SegmentVerdict::NotBusAddress13: return "address1 is not 13";
    case SegmentVerdict::OutsideBuffer: return "reaches past the buffer";
    case SegmentVerdict::PastImageEnd: return "reaches past the end of the image";
    case SegmentVerdict::SumMismatch: return "sum mismatch";
    }
    // Reached only by a value that is none of the enumerators above.
    return "?";
}
