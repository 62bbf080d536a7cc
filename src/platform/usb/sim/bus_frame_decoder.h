// Reading "3TE" bus frames back from the bytes on the line, as the target device's receiver does.
// Written from the wire format alone (never from the frame builders), so that the two can be
// checked against each other.
//
//   33 54 45 | 0xC0+cmd | addr1 | addr2 | 02 | p1 p2 hex(cmd & 0x0F) payload... 03 | sum
//
// The payload is byte-stuffed: 0x02, 0x03, 0x05 and 0x10 travel behind a DLE (0x10). An unstuffed
// 0x03 ends it. The sum is the low 8 bits of every byte from p1 to the ETX, DLEs included. A data
// frame (command 0) carries position bits 0-7, bits 8-15, a count, bits 16-23 and count bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint8_t kBusFrameStart = 0x33;
constexpr uint8_t kBusStx = 0x02;
constexpr uint8_t kBusEtx = 0x03;
constexpr uint8_t kBusDle = 0x10;
// The longest unstuffed payload a frame can carry: a data frame's four fields and 255 bytes.
constexpr std::size_t kBusMaxPayload = 4 + 255;

struct DecodedBusFrame {
    uint8_t command = 0;  // the command number (byte 3 less 0xC0)
    uint8_t address1 = 0;
    uint8_t address2 = 0;
    uint8_t param1 = 0;
    uint8_t param2 = 0;
    std::vector<uint8_t> payload;  // unstuffed
    // Command 0 only: the fields of the data payload.
    bool isData = false;
    uint32_t position = 0;  // 24 bits
    uint8_t count = 0;
    std::vector<uint8_t> data;
};

enum class FrameParse {
    kNeedMore,   // the bytes so far are a valid beginning; nothing consumed
    kFrame,      // a valid frame of `consumed` bytes
    kMalformed,  // not a valid frame: drop `consumed` bytes and look for the next start there
};

struct BusFrameParse {
    FrameParse result = FrameParse::kNeedMore;
    std::size_t consumed = 0;
    // Set when the bytes could be delimited as a frame (up to its sum byte), valid or not.
    bool delimited = false;
    DecodedBusFrame frame;
    std::string reason;  // why it is malformed
};

// Parses the frame at the start of data (data[0] should be 0x33). A frame that breaks the format
// is reported as soon as the first wrong byte is seen; consumed then stops before that byte, so
// a frame start hidden there is not lost. A frame with a wrong sum, hex digit or data count is
// consumed whole.
BusFrameParse ParseBusFrame(const uint8_t* data, std::size_t size);

// A byte as the decoders name it in their reasons: "0x3A".
std::string Hex2(unsigned value);

// The hex digit byte 9 must hold for a command number.
uint8_t BusHexDigit(uint8_t command);
