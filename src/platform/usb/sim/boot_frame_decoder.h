// Reading 74-byte boot frames back from the bytes on the line, written from the wire format alone:
//
//   55 AA 55 | tag | addr bits 0-7 | 8-15 | 16-23 | 40 | 64 data bytes | sum | 33
//
// The sum is the low 8 bits of bytes 3 to 71 (tag to the last data byte). Nothing is stuffed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/usb/sim/bus_frame_decoder.h"

constexpr uint8_t kBootFrameStart = 0x55;
constexpr std::size_t kBootFrameSize = 74;
constexpr std::size_t kBootFrameData = 64;

struct DecodedBootFrame {
    uint8_t tag = 0;
    uint32_t address = 0;  // 24 bits
    std::array<uint8_t, kBootFrameData> data{};
};

struct BootFrameParse {
    FrameParse result = FrameParse::kNeedMore;
    std::size_t consumed = 0;
    bool delimited = false;  // all 74 bytes were there, valid or not
    DecodedBootFrame frame;
    std::string reason;
};

// Parses the frame at the start of data (data[0] should be 0x55); same conventions as
// ParseBusFrame.
BootFrameParse ParseBootFrame(const uint8_t* data, std::size_t size);
