// FTDI converters for a listing: the backend's own enumeration, plus where the pins stand, read from
// two EEPROM bytes over a handle that claims no interface and leaves the kernel's serial driver
// attached.
#include <libusb.h>

#include "platform/usb/device_listing.h"
#include "platform/usb/ftdi/ftdi_backend.h"
#include "platform/usb/ftdi/ftdi_device_type.h"
#include "platform/usb/ftdi/ftdi_failure_reasons.h"

namespace {

constexpr uint8_t SIO_READ_EEPROM = 0x90;
// The FT232R keeps its CBUS0..3 functions in word 0x0A, a nibble each: CBUS2 is the low nibble of
// its high byte.
constexpr uint16_t FT232R_CBUS_WORD = 0x0A;
constexpr uint8_t PIN_TRANSMIT_ENABLE = 0, PIN_IO_MODE = 10;

// "direct", "bus" or "other" for an FT232R whose EEPROM can be read; "" otherwise.
std::string PinConfiguration(const FtdiFoundDevice& found) {
    if (found.type != FT_DEVICE_232R || found.accessDenied) return "";
    libusb_device_handle* handle = nullptr;
    if (libusb_open(found.device, &handle) != 0) return "";
    unsigned char word[2];
    const uint8_t requestType = static_cast<uint8_t>(LIBUSB_REQUEST_TYPE_VENDOR) | static_cast<uint8_t>(LIBUSB_ENDPOINT_IN);
    const int got = libusb_control_transfer(handle, requestType, SIO_READ_EEPROM, 0, FT232R_CBUS_WORD, word,
                                            sizeof word, 1000);
    libusb_close(handle);
    if (got != 2) return "";
    const int pin2 = word[1] & 0x0F;
    return pin2 == PIN_TRANSMIT_ENABLE ? "direct" : pin2 == PIN_IO_MODE ? "bus" : "other";
}

}  // namespace

std::vector<AttachedDevice> ListFtdiConverters() {
    std::vector<AttachedDevice> converters;
    FtdiBackend lister("");
    std::vector<FtdiFoundDevice> found;
    if (lister.ListAttached(&found) != FT_OK) return converters;
    for (const FtdiFoundDevice& device : found) {
        AttachedDevice converter;
        converter.kind = "ftdi";
        converter.chip = FtdiChipName(device.type);
        converter.serialNumber = device.serialNumber;
        converter.description = device.description;
        converter.location = device.portPath;
        converter.path = device.node;
        converter.accessible = !device.accessDenied;
        if (device.accessDenied) converter.reason = FtdiPermissionReason(device.node);
        const std::string refusal = FtdiChipRefusal(device.type, device.productId, device.bcdDevice);
        if (!refusal.empty()) converter.reason = refusal;
        converter.pins = PinConfiguration(device);
        converter.deviceString =
            converter.serialNumber.empty() ? "ftdi:@" + converter.location : "ftdi:" + converter.serialNumber;
        converters.push_back(converter);
    }
    FtdiBackend::ReleaseDevices(&found);
    return converters;
}
