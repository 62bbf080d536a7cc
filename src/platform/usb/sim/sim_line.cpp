// The simulated line: bytes written go to the target at the current rate; the target's answers
// wait in the chip's receive queue from the clock time they arrive.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

#include "platform/engine/clock.h"
#include "platform/usb/sim/sim_device.h"

namespace {

// 11 bits per character: start bit, eight data bits, two stop bits.
constexpr double kBitsPerByte = 11.0;
// How long a status query waits for a first byte, in real time.

}  // namespace

double SimDevice::ByteTime() const { return scenario_.lineTiming && chip_.baud > 0 ? kBitsPerByte / chip_.baud : 0.0; }

void SimDevice::QueueFromTarget(const uint8_t* bytes, std::size_t size, double sendTime) {
    // One line from the target: a byte cannot arrive before the one sent ahead of it.
    const double byteTime = ByteTime();
    for (std::size_t i = 0; i < size; ++i) {
        const double at = std::max(sendTime, lastQueuedAt_) + byteTime;
        rx_.push_back({bytes[i], at});
        lastQueuedAt_ = at;
    }
    if (size > 0) arrived_.notify_all();
}

std::size_t SimDevice::ArrivedLocked(double now) const {
    // The queue is in arrival order.
    std::size_t n = 0;
    while (n < rx_.size() && rx_[n].at <= now) ++n;
    return n;
}

double SimDevice::NextDue(double now) const {
    double due = std::numeric_limits<double>::infinity();
    const std::size_t n = ArrivedLocked(now);
    if (n < rx_.size()) due = rx_[n].at;
    if (RequestPending()) {
        const double next = session_.firstRequestAt + kSimRequestRepeat * session_.requestsSent;
        due = std::min(due, std::max(next, lastQueuedAt_) + ByteTime());
    } else if (session_.active && session_.hasUnit && xmodem_ && !xmodem_->Started()) {
        // A silent unit gives way to the next one when that arrives.
        due = std::min(due, UnitArrival(session_.unit + 1));
    }
    return due;
}

FT_STATUS SimDevice::GetStatus(FT_HANDLE handle, uint32_t* rx, uint32_t* tx, uint32_t* event) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (CountAndFail(SimOp::kGetStatus)) return FT_IO_ERROR;
    if (!ValidHandle(handle)) return FT_INVALID_HANDLE;
    if (rx == nullptr || tx == nullptr || event == nullptr) return FT_INVALID_PARAMETER;
    double now = ClockNow();
    AdvanceTarget(now);
    std::size_t n = ArrivedLocked(now);
    if (n == 0 && statusMayWait.load()) {
        // Wait a little for the first byte, so that a polling loop does not burn a core; but
        // only until a byte is due, so that it sees the byte as soon as it is there.
        const auto wait = std::chrono::milliseconds(statusWaitMs.load(std::memory_order_relaxed));
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            auto wake = deadline;
            const double due = NextDue(now);
            if (due != std::numeric_limits<double>::infinity()) {
                const auto untilDue = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(ClockToReal(std::max(0.0, due - now))));
                if (untilDue < wait) wake = std::min(deadline, std::chrono::steady_clock::now() + untilDue);
            }
            arrived_.wait_until(lock, wake);
            now = ClockNow();
            AdvanceTarget(now);
            n = ArrivedLocked(now);
            if (n > 0 || std::chrono::steady_clock::now() >= deadline || !ValidHandle(handle)) break;
        }
    }
    *rx = static_cast<uint32_t>(n);
    *tx = 0;
    *event = 0;
    return FT_OK;
}

FT_STATUS SimDevice::Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* got) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (got != nullptr) *got = 0;
    if (CountAndFail(SimOp::kRead)) return FT_IO_ERROR;
    if (!ValidHandle(handle)) return FT_INVALID_HANDLE;
    if (got == nullptr || (buffer == nullptr && count > 0)) return FT_INVALID_PARAMETER;
    const double now = ClockNow();
    AdvanceTarget(now);
    const std::size_t n = std::min<std::size_t>(count, ArrivedLocked(now));
    auto* out = static_cast<uint8_t*>(buffer);
    for (std::size_t i = 0; i < n; ++i) out[i] = rx_[i].byte;
    rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(n));
    *got = static_cast<uint32_t>(n);
    return FT_OK;
}

FT_STATUS SimDevice::Write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* written) {
    double returnAt = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (written != nullptr) *written = 0;
        if (CountAndFail(SimOp::kWrite)) return FT_IO_ERROR;
        if (!ValidHandle(handle)) return FT_INVALID_HANDLE;
        if (written == nullptr || (buffer == nullptr && count > 0)) return FT_INVALID_PARAMETER;
        const double now = ClockNow();
        AdvanceTarget(now);
        uint32_t n = count;
        if (scenario_.writeLimit > 0) n = std::min(n, scenario_.writeLimit);
        if (n > 0) {
            const auto* bytes = static_cast<const uint8_t*>(buffer);
            line_.push_back({now, chip_.baud, chip_.bitMode, std::vector<uint8_t>(bytes, bytes + n)});
            // The bytes go out after those still in the chip's transmit buffer.
            const double start = std::max(now, txBusyUntil_);
            txBusyUntil_ = start + (scenario_.lineTiming ? n * kBitsPerByte / chip_.baud : 0.0);
            DeliverToTarget(bytes, n, txBusyUntil_);
            // The call returns once what is left fits the chip's buffer, so a host that writes
            // again at once keeps the line busy, as with the real chip.
            if (scenario_.lineTiming) returnAt = txBusyUntil_ - kTxBufferBytes * kBitsPerByte / chip_.baud;
        }
        *written = n;
    }
    // Waits against an absolute time, so late wake-ups do not add up over many writes.
    ClockSleep(returnAt - ClockNow());
    return FT_OK;
}

void SimDevice::DrainTransmitter() {
    double until;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        until = txBusyUntil_;
    }
    ClockSleep(until - ClockNow());
}

void SimDevice::InjectReply(const std::vector<uint8_t>& bytes, double delaySeconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    const double now = ClockNow();
    AdvanceTarget(now);
    // Counted from the last byte still on its way, so that successive calls leave gaps.
    QueueFromTarget(bytes.data(), bytes.size(), std::max(now, lastQueuedAt_) + std::max(0.0, delaySeconds));
}
