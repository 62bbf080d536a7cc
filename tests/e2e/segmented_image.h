// Builds segmented images for tests: a header with a comment and a segment table over a payload.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

struct TestSegment {
    uint32_t offset;
    uint32_t length;
    uint8_t flags = 0;
    uint8_t address1 = 13;
    uint8_t address2 = 1;
    bool wrongSum = false;
};

inline uint16_t TestSegmentSum(const std::vector<uint8_t>& image, uint32_t offset, uint32_t length) {
    uint16_t sum = 0;
    for (uint32_t i = 512; i < length; ++i) {
        const size_t at = size_t{offset} + i;
        sum = static_cast<uint16_t>(sum + (at < image.size() ? image[at] : 0));
    }
    return sum;
}

// image: the whole file (at least 512 bytes); the table is written into its header.
inline void WriteSegmentTable(std::vector<uint8_t>& image, const std::vector<TestSegment>& segments) {
    std::memset(image.data() + 288, 0, 128);
    for (size_t i = 0; i < segments.size(); ++i) {
        const TestSegment& s = segments[i];
        uint8_t* e = image.data() + 288 + 16 * i;
        for (int b = 0; b < 4; ++b) e[b] = static_cast<uint8_t>(s.offset >> (8 * b));
        for (int b = 0; b < 4; ++b) e[4 + b] = static_cast<uint8_t>(s.length >> (8 * b));
        uint16_t sum = TestSegmentSum(image, s.offset, s.length);
        if (s.wrongSum) sum = static_cast<uint16_t>(sum + 1);
        e[8] = static_cast<uint8_t>(sum);
        e[9] = static_cast<uint8_t>(sum >> 8);
        e[10] = s.flags;
        e[11] = s.address1;
        e[12] = s.address2;
    }
}
