// The chip's bulk-in packets: every USB packet starts with two modem status bytes, followed by
// the received bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// Copies the received bytes of a bulk transfer of `length` bytes, made of packets of
// `packetSize` bytes (the last one may be shorter), to `out` (room for `length` bytes), without
// the status bytes. Returns the count copied.
size_t StripModemStatus(const uint8_t* transfer, size_t length, size_t packetSize, uint8_t* out);

// The transmitter-empty bit of the modem status as libftdi's ftdi_poll_modem_status returns it
// (line status in the high byte).
constexpr uint16_t kModemStatusTransmitterEmpty = 0x4000;
