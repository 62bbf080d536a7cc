// Collecting the device's replies: a reply ends on a lone ACK or after 0.3 s without a new byte.
#include <algorithm>
#include <cstring>

#include "link/device_link.h"
#include "platform/engine/engine.h"

namespace {

constexpr uint8_t ACK = 0x06;
constexpr double kQuietSeconds = 0.3;
constexpr size_t kLogPiece = 999;

uint8_t receiveBuffer[kReceiveBufferSize];

bool IsDroppedControl(uint8_t byte) {
    return byte == 0x01 || byte == 0x04 || byte == 0x06 || byte == 0x15 || byte == 0x18;
}

}  // namespace

void LogReceived(const char* text, size_t length, ReplyListener& listener) {
    // Appended in pieces of at most 999 characters: a long reply is shown whole. A NUL is dropped
    // like the control bytes: what the device says after it ("OK\0 but FLASH VERIFY FAILED") is
    // the part that matters.
    char piece[kLogPiece + 1];
    size_t used = 0;
    for (const char* p = text; p != text + length; ++p) {
        if (*p == 0 || IsDroppedControl(static_cast<uint8_t>(*p))) continue;
        piece[used++] = *p;
        if (used == kLogPiece) {
            piece[used] = 0;
            listener.ReplyText(piece);
            used = 0;
        }
    }
    if (used > 0) {
        piece[used] = 0;
        listener.ReplyText(piece);
    }
}

ReplyRead ReadReplyByte(uint8_t* reply, float timeoutSeconds, ReplyListener& listener) {
    // The time-out restarts while bytes keep coming, so a line that never falls silent (noise, a
    // device babbling) would hold the wait until the buffer is full: half an hour at 115200 baud.
    // The whole wait ends by its time-out, plus the quiet time a reply begun just before it needs.
    return ReadReplyByteUntil(reply, timeoutSeconds, Timer() + timeoutSeconds + kQuietSeconds, listener);
}

ReplyRead ReadReplyByteUntil(uint8_t* reply, float timeoutSeconds, double deadline, ReplyListener& listener) {
    if (deviceLink.lastStatus != FT_OK) return ReplyRead::LinkDown;
    const double timeout = timeoutSeconds;
    uint32_t received = 0;
    uint8_t lastSingleByte = 0;
    double lastArrival = 0;
    double start = Timer();
    for (;;) {
        uint32_t waiting = 0, tx = 0, event = 0;
        if (!StoreStatus(FT_GetStatus(deviceLink.handle, &waiting, &tx, &event))) return ReplyRead::DriverFailed;
        if (waiting > 0) {
            // The time-out counts from the last moment bytes were waiting.
            start = Timer();
            // One byte of the buffer stays free for the terminating zero.
            const uint32_t room = kReceiveBufferSize - 1 - received;
            const uint32_t asked = std::min(waiting, room);
            uint32_t got = 0;
            const bool read = StoreStatus(FT_Read(deviceLink.handle, receiveBuffer + received, asked, &got));
            got = std::min(got, asked);
            if (got >= 1) lastArrival = Timer();
            if (got == 1) lastSingleByte = receiveBuffer[received];
            if (!read) return ReplyRead::DriverFailed;
            received += got;
        }
        // A reply that has come is read before an abort is honoured: a device that had already
        // acknowledged must not be taken for one that never answered. The request stays for the
        // procedure's next step.
        if (received > 0 && lastSingleByte == ACK) break;
        if (received == 0 && listener.TakeAbortRequest()) return ReplyRead::Aborted;
        if (received > 0 && listener.AbortRequested()) break;
        if (Timer() > start + timeout) return ReplyRead::TimedOut;
        if (Timer() > deadline) {
            if (received == 0) return ReplyRead::TimedOut;
            break;
        }
        if (received == 0) continue;
        if (Timer() - lastArrival < kQuietSeconds) continue;
        break;
    }
    receiveBuffer[received] = 0;
    LogReceived(reinterpret_cast<const char*>(receiveBuffer), received, listener);
    *reply = receiveBuffer[0];
    return received == 1 ? ReplyRead::OneByte : ReplyRead::SeveralBytes;
}
