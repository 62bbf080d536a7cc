// Ready-made bytes the upgrade engine sends. Read-only: a caller copies a template into its own
// buffer before patching the address bytes.
//
// Everything here is derived at compile time from the one definition of UpgradeUnlockPattern, so a
// change of the pattern cannot leave a stale copy in a frame or payload.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "upgrade/bus_frame.h"
#include "upgrade/checksums.h"

// The argument the device requires with its reprogramming commands (BUSCMD_REPROG,
// BUSCMD_APPLCODE). Free of the four framing values, so it is never stuffed and the frames that
// carry it keep a fixed length.
inline constexpr std::array<uint8_t, 4> UpgradeUnlockPattern{0x5A, 0xA5, 0xC3, 0x3C};

namespace wire_templates_detail {

constexpr bool PatternNeedsNoDle() {
    for (uint8_t byte : UpgradeUnlockPattern)
        if (NeedsDle(byte)) return false;
    return true;
}

// The BUSCMD_REPROG frame to address bytes 0/0, parameters 0/0, no preamble, spelled out the way
// BuildBusCommandFrame writes it (a test holds the two together).
constexpr std::array<uint8_t, 16> MakeReprogCommandFrame() {
    std::array<uint8_t, 16> frame{};
    frame[0] = '3';
    frame[1] = 'T';
    frame[2] = 'E';
    frame[3] = static_cast<uint8_t>(0xC0 + BUSCMD_REPROG);
    frame[4] = 0x00;  // address byte 1, patched before sending
    frame[5] = 0x00;  // address byte 2, patched before sending
    frame[6] = 0x02;  // STX
    frame[7] = 0x00;
    frame[8] = 0x00;
    frame[9] = HexDigit(BUSCMD_REPROG);
    for (size_t i = 0; i < UpgradeUnlockPattern.size(); ++i) frame[10 + i] = UpgradeUnlockPattern[i];
    frame[14] = 0x03;  // ETX
    uint8_t sum = 0;
    for (size_t i = 7; i <= 14; ++i) sum = static_cast<uint8_t>(sum + frame[i]);
    frame[15] = sum;
    return frame;
}

constexpr std::array<uint8_t, 8> MakeApplCodePayloadTemplate() {
    std::array<uint8_t, 8> payload{};
    for (size_t i = 0; i < UpgradeUnlockPattern.size(); ++i) payload[i] = UpgradeUnlockPattern[i];
    payload[4] = 0x0D;  // address byte 1, patched before each use
    payload[5] = 0x00;  // address byte 2, patched before each use
    return payload;
}

}  // namespace wire_templates_detail

static_assert(wire_templates_detail::PatternNeedsNoDle(),
              "the unlock pattern must hold none of 0x02, 0x03, 0x05, 0x10: stuffing would change "
              "the length of every frame that carries it");

// BUSCMD_REPROG frame without preamble, address bytes 0/0. The address bytes are outside the
// checksum, so patching them keeps the frame valid.
inline constexpr std::array<uint8_t, 16> ReprogCommandFrame = wire_templates_detail::MakeReprogCommandFrame();
constexpr size_t kReprogFrameAddress1Index = 4;
constexpr size_t kReprogFrameAddress2Index = 5;

// Payload of BUSCMD_APPLCODE: the pattern, then the segment's address1, address2, 0x00, 0x00.
inline constexpr std::array<uint8_t, 8> ApplCodePayloadTemplate = wire_templates_detail::MakeApplCodePayloadTemplate();
constexpr size_t kApplcodePayloadAddress1Index = 4;
constexpr size_t kApplcodePayloadAddress2Index = 5;

// Opens the burst that goes ahead of ReprogCommandFrame when a whole image is sent as bus frames.
inline constexpr std::array<uint8_t, kBusPreambleLength> ZeroPreamble{};
