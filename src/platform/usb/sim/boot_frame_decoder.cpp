/*
 * Checks one boot frame at the start of a buffer, taking the fixed bytes in order so that a wrong
 * one is reported before the whole frame has arrived. No state is kept between calls: after
 * kNeedMore, parsing starts again from the first byte.
 */
#include "platform/usb/sim/boot_frame_decoder.h"

#include <cstdio>

namespace {

constexpr uint8_t kHeader[3] = {0x55, 0xAA, 0x55};
constexpr std::size_t kLengthAt = 7;
constexpr uint8_t kLength = 0x40;
constexpr std::size_t kSumAt = 72;
constexpr std::size_t kEndAt = 73;
constexpr uint8_t kEnd = 0x33;

BootFrameParse Malformed(std::size_t consumed, std::string reason) {
    BootFrameParse p;
    p.result = FrameParse::kMalformed;
    p.consumed = consumed;
    p.reason = std::move(reason);
    return p;
}

}  // namespace

BootFrameParse ParseBootFrame(const uint8_t* data, std::size_t size) {
    BootFrameParse need;
    for (std::size_t i = 0; i < 3; ++i) {
        if (i >= size) return need;
        if (data[i] != kHeader[i]) {
            // At least one byte must go, or the caller would meet the same mismatch again; 55 AA
            // 33 drops two and resumes at 33.
            return Malformed(i == 0 ? 1 : i, "bad boot header byte " + std::to_string(i) + ": " + Hex2(data[i]));
        }
    }
    if (size <= kLengthAt) return need;
    if (data[kLengthAt] != kLength)
        return Malformed(kLengthAt, "boot length byte " + Hex2(data[kLengthAt]) + ", not 0x40");
    if (size < kBootFrameSize) return need;
    if (data[kEndAt] != kEnd) return Malformed(kEndAt, "boot frame ends with " + Hex2(data[kEndAt]) + ", not 0x33");

    unsigned sum = 0;
    // With tag 1, address 0 and 64 bytes of FF the sum is 0x4001, so the sum byte must be 0x01.
    for (std::size_t k = 3; k < kSumAt; ++k) sum += data[k];
    const uint8_t want = static_cast<uint8_t>(sum);
    DecodedBootFrame frame;
    frame.tag = data[3];
    frame.address = data[4] | (data[5] << 8) | (data[6] << 16);
    for (std::size_t k = 0; k < kBootFrameData; ++k) frame.data[k] = data[8 + k];

    BootFrameParse p;
    if (data[kSumAt] != want) {
        p = Malformed(kBootFrameSize, "boot checksum " + Hex2(data[kSumAt]) + ", expected " + Hex2(want));
    } else {
        p.result = FrameParse::kFrame;
        p.consumed = kBootFrameSize;
    }
    // Set after the branches because Malformed replaces all of p; a frame with a wrong sum still
    // carries its decoded fields.
    p.delimited = true;
    p.frame = frame;
    return p;
}
