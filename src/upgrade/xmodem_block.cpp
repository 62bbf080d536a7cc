/*
 * Fills a caller's buffer with one XMODEM-CRC block: header, copied data, then checksum.
 */
#include "upgrade/xmodem_block.h"

#include <cstring>

#include "upgrade/checksums.h"

size_t BuildXmodemBlock(uint8_t blockNumber, const uint8_t* source, uint8_t* out) {
    out[0] = XMODEM_SOH;
    out[1] = blockNumber;
    // Block 1 gives 254: the two bytes add up to 255.
    out[2] = static_cast<uint8_t>(255 - blockNumber);
    std::memcpy(out + 3, source, kXmodemBlockDataLength);
    const uint16_t crc = Crc16(out + 3, kXmodemBlockDataLength);
    out[131] = static_cast<uint8_t>(crc >> 8);
    out[132] = static_cast<uint8_t>(crc);
    return kXmodemBlockSize;
}
