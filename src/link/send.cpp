// Writing byte buffers to the open device, plainly or behind a break.
#include <algorithm>

#include "link/device_link.h"

namespace {

constexpr uint32_t kMaxPiece = 1024;
constexpr uint32_t kBreakBaud = 60000;
constexpr uint32_t kBusBaud = 250000;

// Pieces of at most 1024 bytes, each after a status query; a write that accepts only part of a
// piece is continued from its first byte not accepted.
SendResult WriteInPieces(const uint8_t* buffer, uint32_t count) {
    uint32_t sent = 0;
    while (sent < count) {
        uint32_t rx = 0, tx = 0, event = 0;
        if (!StoreStatus(FT_GetStatus(deviceLink.handle, &rx, &tx, &event))) return SendResult::Failed;
        const uint32_t piece = std::min(count - sent, kMaxPiece);
        uint32_t written = 0;
        const bool wrote = StoreStatus(FT_Write(deviceLink.handle, buffer + sent, piece, &written));
        // A failing status ends the send even when bytes were accepted (the cable pulled as they
        // went out): taken for a good send, the reply read after it would find the link down and
        // the caller would judge by whatever an earlier reply left behind.
        if (!wrote || written == 0) return SendResult::Failed;
        sent += std::min(written, piece);
    }
    return SendResult::Sent;
}

}  // namespace

SendResult SendBytes(const uint8_t* buffer, uint32_t count) {
    if (deviceLink.lastStatus != FT_OK) return SendResult::NotTried;
    return WriteInPieces(buffer, count);
}

SendResult SendWithBreak(const uint8_t* buffer, uint32_t count) {
    if (deviceLink.lastStatus != FT_OK) return SendResult::NotTried;
    // One zero byte at 60000 baud holds the line low for nine bit times of the slow rate: the
    // receivers at 250000 baud see it as a break.
    if (!StoreStatus(FT_SetBaudRate(deviceLink.handle, kBreakBaud))) return SendResult::Failed;
    const uint8_t zero = 0;
    uint32_t written = 0;
    if (!StoreStatus(FT_Write(deviceLink.handle, &zero, 1, &written)) || written == 0) return SendResult::Failed;
    if (!StoreStatus(FT_SetBaudRate(deviceLink.handle, kBusBaud))) return SendResult::Failed;
    return WriteInPieces(buffer, count);
}
