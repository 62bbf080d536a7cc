// XmodemBlock: the standard 133-byte XMODEM-CRC block of the direct upgrade.
//
//   SOH  n  255-n  data[128]  crc-high  crc-low      (CRC-16/XMODEM over the data only)
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t XMODEM_SOH = 0x01;
constexpr size_t kXmodemBlockSize = 133;
constexpr size_t kXmodemBlockDataLength = 128;

// Writes block blockNumber (the count wraps modulo 256) carrying source[0..127] into out
// (kXmodemBlockSize bytes). Returns kXmodemBlockSize.
size_t BuildXmodemBlock(uint8_t blockNumber, const uint8_t* source, uint8_t* out);
