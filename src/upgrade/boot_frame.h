// BootFrame: the fixed-size frame a device of type 0 takes the whole image in. Nothing is stuffed.
//
//   0x55 0xAA 0x55 | tag  addr0 addr1 addr2  0x40  data[64] | sum  "3"
//                  | ------------- summed ------------------ |
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kBootFrameSize = 74;
constexpr size_t kBootFrameDataLength = 64;

// Writes the frame for source[0..63] at address (bits 0-23 sent, low byte first) into out
// (kBootFrameSize bytes). tag is the run's command code (CMD_REPROG or CMD_APPLCODE).
// Returns kBootFrameSize.
size_t BuildBootFrame(uint32_t address, const uint8_t* source, uint8_t* out, uint8_t tag);
