/*
 * Computes the block CRC bit by bit and the segment sum byte by byte, both kept to 16 bits by
 * casts.
 */
#include "upgrade/checksums.h"

#include "upgrade/segment_table.h"

uint16_t Crc16(const uint8_t* data, size_t length) {
    uint16_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        // The byte enters at the top: a lone 0x01 gives 0x0100, seven shifts make 0x8000, and the
        // eighth yields 0x1021.
        crc = static_cast<uint16_t>(crc ^ (data[i] << 8));
        for (int bit = 0; bit < 8; ++bit) {
            if (crc & 0x8000)
                crc = static_cast<uint16_t>((crc << 1) ^ 0x1021);
            else
                crc = static_cast<uint16_t>(crc << 1);
        }
    }
    return crc;
}

uint16_t SegmentSum16(const uint8_t* data, uint32_t length) {
    uint16_t sum = 0;
    for (uint32_t i = kImageHeaderLength; i < length; ++i) sum = static_cast<uint16_t>(sum + data[i]);
    return sum;
}
