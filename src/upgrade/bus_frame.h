// BusFrame: the framed, byte-stuffed message of the device's bus.
//
//   [ten 0x00]  "3" "T" "E"  0xC0+cmd  addr1  addr2  STX | param1 param2 hex(cmd) payload* ETX | sum
//   optional    ------------- never summed, never stuffed | ------ summed (DLEs too) ---------- |
//
// Only the payload is stuffed: a DLE (0x10) goes in front of every payload byte for which NeedsDle
// holds. The fixed header, the ETX and the checksum go out as they are, even when an address byte
// happens to be one of the framing values. The checksum is the low 8 bits of the summed bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "upgrade/segment_table.h"

constexpr uint8_t BUSCMD_DATA = 0;
constexpr uint8_t BUSCMD_REPROG = 2;
constexpr uint8_t BUSCMD_APPLCODE = 10;

constexpr size_t kBusPreambleLength = 10;   // zero bytes ahead of a frame when asked for
constexpr size_t kBusDataFieldsLength = 4;  // position low, position middle, count, position high
constexpr uint8_t kBusDataCount = 96;       // image bytes per data frame in every upgrade

// Worst case with preamble: every payload byte stuffed.
constexpr size_t BusFrameCapacity(size_t payloadLength) { return 22 + 2 * payloadLength; }
// Enough for any command frame (payload length up to 255).
constexpr size_t kBusFrameMaxSize = BusFrameCapacity(255);
// Enough for a data frame of kBusDataCount image bytes. A data frame of count c needs
// BusFrameCapacity(kBusDataFieldsLength + c), which for c above 251 exceeds kBusFrameMaxSize.
constexpr size_t kBusDataFrameMaxSize = BusFrameCapacity(kBusDataFieldsLength + kBusDataCount);
static_assert(kBusDataFrameMaxSize == 222);

// Whether a frame starts with kBusPreambleLength zero bytes.
enum class BusPreamble {
    None,      // the frame starts at its "3"
    TenZeros,  // ten 0x00 bytes come first
};

// Writes a command frame into out (BusFrameCapacity(payloadLength) bytes suffice) and returns the
// number of bytes written, preamble included. payload may be null when payloadLength is 0.
size_t BuildBusCommandFrame(uint8_t command, uint8_t address1, uint8_t address2, uint8_t param1, uint8_t param2,
                            const uint8_t* payload, uint8_t payloadLength, uint8_t* out, BusPreamble preamble);

// Writes a BUSCMD_DATA frame carrying source[position] .. source[position + count - 1], addressed
// with the segment's address1/address2, parameter bytes 0. The payload is the position's low and
// middle bytes, the count, the position's high byte (bits above 23 are not sent), then the image
// bytes. Returns the number of bytes written, preamble included.
size_t BuildBusDataFrame(const SegmentDescriptor& segment, uint32_t position, const uint8_t* source, uint8_t* out,
                         uint8_t count, BusPreamble preamble);
