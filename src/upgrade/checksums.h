// The checksums and per-byte rules shared by the wire formats.
#pragma once

#include <cstddef>
#include <cstdint>

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, MSB first, no reflection, no final XOR.
// An XMODEM block carries it high byte first.
uint16_t Crc16(const uint8_t* data, size_t length);

// 16-bit wrapping sum of data[512] .. data[length - 1]. The first 512 bytes of a segment never
// count (for a segment at offset 0 they are the image header), so a length of 512 or less gives 0.
uint16_t SegmentSum16(const uint8_t* data, uint32_t length);

// The four byte values that frame a bus frame: STX, ETX, 0x05 and DLE. Inside a bus frame's
// payload each of them travels behind a DLE.
constexpr bool NeedsDle(uint8_t value) { return value == 0x02 || value == 0x03 || value == 0x05 || value == 0x10; }

// Upper-case hexadecimal character of the low four bits ("0".."9", "A".."F").
constexpr uint8_t HexDigit(uint8_t value) {
    uint8_t digit = static_cast<uint8_t>(0x30 + (value & 0x0F));
    if (digit >= 0x3A) digit = static_cast<uint8_t>(digit + 7);
    return digit;
}
