/*
 * Computes the 16-bit checksum that closes an EEPROM image and either compares it with the stored
 * word or stores it there, low byte first. Both uses share one calculation that skips the last
 * word, so storing the sum does not alter its own input.
 */
#include "platform/usb/ftdi/ft232r_eeprom.h"

uint16_t FtdiEepromChecksum(const uint8_t* image, size_t size) {
    uint16_t sum = 0xAAAA;
    for (size_t word = 0; word + 1 < size / 2; ++word) {
        const uint16_t value = static_cast<uint16_t>(image[2 * word] | (image[2 * word + 1] << 8));
        sum = static_cast<uint16_t>(sum ^ value);
        sum = static_cast<uint16_t>((sum << 1) | (sum >> 15));
    }
    return sum;
}

bool FtdiEepromChecksumMatches(const uint8_t* image, size_t size) {
    const uint16_t stored = static_cast<uint16_t>(image[size - 2] | (image[size - 1] << 8));
    return stored == FtdiEepromChecksum(image, size);
}

void FtdiEepromStoreChecksum(uint8_t* image, size_t size) {
    const uint16_t sum = FtdiEepromChecksum(image, size);
    image[size - 2] = static_cast<uint8_t>(sum & 0xFF);
    image[size - 1] = static_cast<uint8_t>(sum >> 8);
}
