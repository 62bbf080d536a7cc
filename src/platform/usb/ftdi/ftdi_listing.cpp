// FTDI converters as libusb sees them. Opening a device handle to read its strings and two EEPROM
// words claims no interface and leaves the kernel's serial driver attached.
#include <ftdi.h>
#include <libusb.h>

#include "platform/usb/device_listing.h"

namespace {

constexpr uint16_t FTDI_VENDOR = 0x0403;
constexpr uint8_t SIO_READ_EEPROM = 0x90;
// The FT232R keeps its CBUS0..3 functions in one word, a nibble each.
constexpr uint16_t FT232R_CBUS_WORD = 0x0A;
constexpr uint8_t PIN_TRANSMIT_ENABLE = 0, PIN_IO_MODE = 10;

// The chip by its bcdDevice, as FTDI numbers them.
const char* ChipName(uint16_t bcdDevice) {
    switch (bcdDevice) {
        case 0x0200: return "FT232AM";
        case 0x0400: return "FT232BM";
        case 0x0500: return "FT2232C";
        case 0x0600: return "FT232R";
        case 0x0700: return "FT2232H";
        case 0x0800: return "FT4232H";
        case 0x0900: return "FT232H";
        case 0x1000: return "FT-X";
        default: return "unknown FTDI chip";
    }
}

std::string Location(libusb_device* device) {
    uint8_t ports[8];
    const int count = libusb_get_port_numbers(device, ports, sizeof ports);
    std::string location = std::to_string(libusb_get_bus_number(device));
    for (int i = 0; i < count; ++i) location += (i == 0 ? "-" : ".") + std::to_string(ports[i]);
    return location;
}

std::string Text(libusb_device_handle* handle, uint8_t index) {
    unsigned char text[128] = "";
    if (index == 0 || libusb_get_string_descriptor_ascii(handle, index, text, sizeof text) < 0) return "";
    return reinterpret_cast<const char*>(text);
}

}  // namespace

const char* const kUdevRuleAdvice =
    "permission denied: install the udev rule (sudo cp data/60-zal-ftdi.rules /etc/udev/rules.d/ && sudo udevadm "
    "control --reload && sudo udevadm trigger), then plug the converter in again";

std::vector<AttachedDevice> ListFtdiConverters() {
    std::vector<AttachedDevice> converters;
    ftdi_context* context = ftdi_new();
    if (!context) return converters;
    ftdi_device_list* list = nullptr;
    if (ftdi_usb_find_all(context, &list, 0, 0) > 0) {
        for (ftdi_device_list* item = list; item; item = item->next) {
            libusb_device_descriptor descriptor{};
            if (libusb_get_device_descriptor(item->dev, &descriptor) != 0 || descriptor.idVendor != FTDI_VENDOR)
                continue;
            AttachedDevice converter;
            converter.kind = "ftdi";
            converter.chip = ChipName(descriptor.bcdDevice);
            converter.location = Location(item->dev);
            libusb_device_handle* handle = nullptr;
            const int opened = libusb_open(item->dev, &handle);
            if (opened == LIBUSB_ERROR_ACCESS) {
                converter.accessible = false;
                converter.reason = kUdevRuleAdvice;
            } else if (opened != 0) {
                converter.accessible = false;
                converter.reason = libusb_strerror(static_cast<libusb_error>(opened));
            } else {
                converter.serialNumber = Text(handle, descriptor.iSerialNumber);
                converter.description = Text(handle, descriptor.iProduct);
                unsigned char word[2];
                if (descriptor.bcdDevice == 0x0600 &&
                    libusb_control_transfer(handle, static_cast<uint8_t>(LIBUSB_REQUEST_TYPE_VENDOR) | static_cast<uint8_t>(LIBUSB_ENDPOINT_IN), SIO_READ_EEPROM, 0,
                                            FT232R_CBUS_WORD, word, sizeof word, 1000) == 2) {
                    const int cbus2 = word[1] & 0x0F;
                    converter.pins = cbus2 == PIN_TRANSMIT_ENABLE ? "direct" : cbus2 == PIN_IO_MODE ? "bus" : "other";
                }
                libusb_close(handle);
            }
            converter.deviceString =
                converter.serialNumber.empty() ? "ftdi:@" + converter.location : "ftdi:" + converter.serialNumber;
            converters.push_back(converter);
        }
    }
    ftdi_list_free(&list);
    ftdi_free(context);
    return converters;
}
