// The FT232R's side of the USB link, as libftdi leaves it to us: its bulk-in packets and the queue
// a reader thread fills from them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/usb/usb_driver.h"

// The chip's bulk-in packets: every USB packet starts with two modem status bytes, followed by
// the received bytes.
// Copies the received bytes of a bulk transfer of `length` bytes, made of packets of
// `packetSize` bytes (the last one may be shorter), to `out` (room for `length` bytes), without
// the status bytes. Returns the count copied.
size_t StripModemStatus(const uint8_t* transfer, size_t length, size_t packetSize, uint8_t* out);

// The transmitter-empty bit of the modem status as libftdi's ftdi_poll_modem_status returns it
// (line status in the high byte).
constexpr uint16_t kModemStatusTransmitterEmpty = 0x4000;

// The receive buffer of an open FTDI device. libftdi has no "bytes waiting" query, so a reader
// thread drains the chip into this queue and the driver operations serve from it.
class FtdiReceiveQueue {
public:
    using Clock = std::chrono::steady_clock;

    // Each Clear starts a new generation. The reader takes the generation before it asks the
    // chip for bytes and hands it back with them, so bytes that were on their way while the
    // queue was cleared are dropped with the rest.
    uint64_t Generation() const;
    void Push(const uint8_t* data, size_t count, uint64_t generation);
    void Clear();

    // The reader stopped on a failure (e.g. the device is gone): waiters wake and every later
    // query reports `status`, until Reset.
    void Fail(FT_STATUS status);
    // Empty, no failure: as after opening.
    void Reset();

    // Bytes waiting. When none wait, waits up to `wait` for some to arrive. Returns the failure
    // status, or FT_OK with the count in *count.
    FT_STATUS Available(std::chrono::microseconds wait, uint32_t* count);
    // Takes up to `count` bytes, waiting until `count` are there or the deadline has passed (no
    // deadline: waits for all of them). Never delivers more than asked. The failure status is
    // returned once nothing is left to deliver.
    FT_STATUS Take(uint8_t* out, size_t count, std::optional<Clock::time_point> deadline, size_t* taken);

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<uint8_t> bytes_;
    uint64_t generation_ = 0;
    FT_STATUS failure_ = FT_OK;
};
