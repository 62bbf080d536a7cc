/*
 * Lays out one boot frame at fixed offsets in the caller's buffer, with no state kept between
 * calls.
 */
#include "upgrade/boot_frame.h"

#include <cstring>

size_t BuildBootFrame(uint32_t address, const uint8_t* source, uint8_t* out, uint8_t tag) {
    out[0] = 0x55;
    out[1] = 0xAA;
    out[2] = 0x55;
    out[3] = tag;
    out[4] = static_cast<uint8_t>(address);
    out[5] = static_cast<uint8_t>(address >> 8);
    out[6] = static_cast<uint8_t>(address >> 16);
    out[7] = static_cast<uint8_t>(kBootFrameDataLength);
    std::memcpy(out + 8, source, kBootFrameDataLength);
    uint8_t sum = 0;
    // Runs from the tag at index 3 to the last data byte at 71, so neither the three lead bytes
    // nor the sum itself is counted.
    for (size_t i = 3; i < 8 + kBootFrameDataLength; ++i) sum = static_cast<uint8_t>(sum + out[i]);
    out[72] = sum;
    out[73] = '3';
    return kBootFrameSize;
}
