/*
 * Decodes one bus frame from the start of a buffer: fixed bytes first, then the payload is
 * unstuffed up to its ETX, and only then are the sum, the hex digit and the data count checked.
 * Errors before the ETX go through Malformed and carry no frame; later ones go through Rejected,
 * which hands over what was decoded. Nothing is remembered between calls, so after kNeedMore the
 * whole frame is parsed again from byte 0.
 */
#include "platform/usb/sim/bus_frame_decoder.h"

#include <cstdio>

namespace {

constexpr uint8_t kHeader[3] = {0x33, 0x54, 0x45};
constexpr std::size_t kFirstSummed = 7;  // parameter byte 1
constexpr std::size_t kHexDigitAt = 9;
constexpr std::size_t kPayloadAt = 10;

bool IsEscaped(uint8_t b) { return b == 0x02 || b == 0x03 || b == 0x05 || b == 0x10; }

BusFrameParse Malformed(std::size_t consumed, std::string reason) {
    BusFrameParse p;
    p.result = FrameParse::kMalformed;
    p.consumed = consumed;
    p.reason = std::move(reason);
    return p;
}

// A frame whose bytes could be delimited but whose contents are wrong: keep what was decoded.
BusFrameParse Rejected(std::size_t consumed, std::string reason, DecodedBusFrame frame) {
    BusFrameParse p = Malformed(consumed, std::move(reason));
    p.delimited = true;
    p.frame = std::move(frame);
    return p;
}

}  // namespace

uint8_t BusHexDigit(uint8_t command) {
    // Only the low four bits count: command 0x1B gives 'B', as 0x0B does.
    const uint8_t low = command & 0x0F;
    return static_cast<uint8_t>(low < 10 ? '0' + low : 'A' + (low - 10));
}

BusFrameParse ParseBusFrame(const uint8_t* data, std::size_t size) {
    BusFrameParse need;  // kNeedMore
    for (std::size_t i = 0; i < 3; ++i) {
        if (i >= size) return need;
        if (data[i] != kHeader[i]) {
            // A mismatch at byte 0 would not resynchronise: always drop at least one byte.
            return Malformed(i == 0 ? 1 : i, "bad header byte " + std::to_string(i) + ": " + Hex2(data[i]));
        }
    }
    if (size <= 6) return need;
    if (data[6] != kBusStx) return Malformed(6, "no STX at byte 6: " + Hex2(data[6]));
    if (size <= kHexDigitAt) return need;

    DecodedBusFrame frame;
    frame.command = static_cast<uint8_t>(data[3] - 0xC0);
    frame.address1 = data[4];
    frame.address2 = data[5];
    // Both parameters and the hex digit are taken as they stand; unstuffing starts at byte 10.
    frame.param1 = data[7];
    frame.param2 = data[8];

    // Unstuff the payload up to the first unstuffed ETX.
    std::size_t i = kPayloadAt;
    for (;;) {
        if (i >= size) return need;
        const uint8_t b = data[i];
        if (b == kBusEtx) break;
        if (b == kBusDle) {
            // The escaped byte has not arrived yet, so the DLE cannot be judged.
            if (i + 1 >= size) return need;
            const uint8_t next = data[i + 1];
            if (!IsEscaped(next)) return Malformed(i + 1, "DLE before " + Hex2(next) + ", which needs none");
            frame.payload.push_back(next);
            i += 2;
        } else if (b == 0x02 || b == 0x05) {
            return Malformed(i, "unstuffed " + Hex2(b) + " in the payload");
        } else {
            frame.payload.push_back(b);
            i += 1;
        }
        // Bounds the wait when an ETX was lost. The 260th byte trips it, and i is already past
        // that byte, so it is dropped too.
        if (frame.payload.size() > kBusMaxPayload) {
            return Malformed(i, "no ETX after " + std::to_string(kBusMaxPayload) + " payload bytes");
        }
    }
    const std::size_t etx = i;
    if (etx + 1 >= size) return need;
    // ETX and sum byte included: an empty payload has its ETX at 10 and its sum at 11, 12 bytes in
    // all.
    const std::size_t total = etx + 2;

    unsigned sum = 0;
    // Runs over the raw bytes, not the unstuffed payload. Parameters 0 and 0, digit '0' and an
    // empty payload give 0x30 + 0x03 = 0x33.
    for (std::size_t k = kFirstSummed; k <= etx; ++k) sum += data[k];
    const uint8_t want = static_cast<uint8_t>(sum);
    if (data[etx + 1] != want) {
        return Rejected(total, "checksum " + Hex2(data[etx + 1]) + ", expected " + Hex2(want), std::move(frame));
    }
    if (data[kHexDigitAt] != BusHexDigit(frame.command)) {
        return Rejected(
            total, "hex digit " + Hex2(data[kHexDigitAt]) + " does not match command " + std::to_string(frame.command),
            std::move(frame));
    }
    if (frame.command == 0) {
        const auto& p = frame.payload;
        // The size test comes first because p[2] exists only in a payload of three bytes or more.
        if (p.size() < 4 || p.size() != 4u + p[2]) {
            std::string reason = "data frame of " + std::to_string(p.size()) + " payload bytes";
            if (p.size() >= 4) reason += " announces " + std::to_string(p[2]) + " data bytes";
            // p refers into frame, so the reason has to be complete before frame is moved away.
            return Rejected(total, std::move(reason), std::move(frame));
        }
        frame.isData = true;
        // The count sits between the position bytes: payload 34 12 02 01 AA BB is position
        // 0x011234 with the two data bytes AA BB.
        frame.position = p[0] | (p[1] << 8) | (p[3] << 16);
        frame.count = p[2];
        frame.data.assign(p.begin() + 4, p.end());
    }

    BusFrameParse ok;
    ok.result = FrameParse::kFrame;
    ok.consumed = total;
    ok.delimited = true;
    ok.frame = std::move(frame);
    return ok;
}

std::string Hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
    return text;
}
