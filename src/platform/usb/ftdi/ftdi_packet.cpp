/*
 * Joins the payloads of a bulk transfer's packets into one unbroken run of bytes.
 */
#include "platform/usb/ftdi/ftdi_packet.h"

#include <algorithm>
#include <cstring>

size_t StripModemStatus(const uint8_t* transfer, size_t length, size_t packetSize, uint8_t* out) {
    constexpr size_t kStatusBytes = 2;
    // A packetSize of 0 would keep the loop from advancing.
    if (packetSize <= kStatusBytes) return 0;
    size_t copied = 0;
    for (size_t start = 0; start < length; start += packetSize) {
        const size_t end = std::min(length, start + packetSize);
        // Keeps the unsigned subtraction below from wrapping on a 1-byte tail.
        if (end - start <= kStatusBytes) continue;
        const size_t payload = end - start - kStatusBytes;
        std::memcpy(out + copied, transfer + start + kStatusBytes, payload);
        copied += payload;
    }
    return copied;
}
