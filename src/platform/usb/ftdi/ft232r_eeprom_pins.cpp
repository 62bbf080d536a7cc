/*
 * Translates between the packed nibbles of bytes 0x14 and 0x15 and one function code per pin,
 * CBUS0 to CBUS3. A single table gives reading and patching the same positions, so a patched code
 * reads back unchanged. After a patch that changes a code, the caller has to store a new checksum.
 */
#include "platform/usb/ftdi/ft232r_eeprom.h"

#include "platform/usb/usb_driver.h"

namespace {

// Where each of CBUS0..CBUS3 keeps its function code: byte, and whether in the high nibble.
struct PinNibble {
    size_t byte;
    bool high;
};
constexpr PinNibble kPinNibbles[4] = {{0x14, false}, {0x14, true}, {0x15, false}, {0x15, true}};

}  // namespace

bool IsValidCbusFunctionCode(uint8_t code) { return code <= FT_CBUS_MAX_CODE; }

std::array<uint8_t, 4> Ft232rCbusFunctions(const Ft232rEepromImage& image) {
    std::array<uint8_t, 4> codes{};
    for (size_t pin = 0; pin < codes.size(); ++pin) {
        const uint8_t byte = image[kPinNibbles[pin].byte];
        codes[pin] = static_cast<uint8_t>(kPinNibbles[pin].high ? byte >> 4 : byte & 0x0F);
    }
    return codes;
}

bool PatchFt232rCbusFunctions(Ft232rEepromImage* image, const std::array<uint8_t, 4>& codes) {
    // Checking comes first, so a refused set of codes changes no byte.
    for (uint8_t code : codes) {
        if (!IsValidCbusFunctionCode(code)) return false;
    }
    for (size_t pin = 0; pin < codes.size(); ++pin) {
        uint8_t& byte = (*image)[kPinNibbles[pin].byte];
        byte = kPinNibbles[pin].high ? static_cast<uint8_t>((byte & 0x0F) | (codes[pin] << 4))
                                     : static_cast<uint8_t>((byte & 0xF0) | codes[pin]);
    }
    return true;
}
