// libFuzzer entry point for the image inspection behind `zal-flash --info`: any bytes as a
// segmented image, in a buffer exactly as long as the header needs or the input is, so a read
// beyond it is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/image_info.h"
#include "upgrade/firmware_image.h"
#include "upgrade/segment_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<uint8_t> buffer(std::max<size_t>(size, kImageHeaderLength), 0);
    if (size > 0) std::memcpy(buffer.data(), data, size);
    const uint32_t length = static_cast<uint32_t>(size);
    const std::string text = DescribeImage(buffer.data(), buffer.size(), length, kImageKindSegmented, "fuzz.chy");
    if (text.empty()) std::abort();
    for (uint8_t i = 0; i < kSegmentCount; ++i) {
        const SegmentDescriptor d =
            DecodeSegmentDescriptor(buffer.data() + kImageSegmentTableOffset + kSegmentDescriptorSize * i);
        const SegmentCheck check = CheckSegment(buffer.data(), buffer.size(), length, d);
        if (check.verdict == SegmentVerdict::Qualifies && uint64_t{d.offset} + d.length > buffer.size()) std::abort();
    }
    return 0;
}
