// Finding the FTDI converters on the bus: their device type, the list the driver operations
// serve, and the listing zal-flash --list and the device choice show.
#include "platform/usb/ftdi/ftdi_listing.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ini/ini_utf8.h"
#include "platform/usb/device_listing.h"
#include "platform/usb/ftdi/ftdi_backend.h"
#include "platform/usb/ftdi_chips.h"
#include "platform/usb/usb_driver.h"

// A blank FT232BM's EEPROM leaves its descriptor with the FT8U232AM's release and no serial
// number string; the rest are told by their release alone (the table in ftdi_chips.cpp).
uint32_t FtdiDeviceTypeFromDescriptor(uint16_t bcdDevice, bool hasSerialNumber) {
    const FtdiChip* chip = FtdiChipOfRelease(bcdDevice);
    if (!chip) return FT_DEVICE_UNKNOWN;
    if (chip->type == FT_DEVICE_AM && !hasSerialNumber) return FT_DEVICE_BM;
    return chip->type;
}

// Finding FTDI devices: the vendor and product ids libftdi looks for by default, in libusb's
// order (which is libftdi's), the type code from the USB descriptor.
namespace {

constexpr uint16_t kFtdiVendorId = 0x0403;
constexpr uint16_t kFtdiProductIds[] = {0x6001, 0x6010, 0x6011, 0x6014, 0x6015};

bool IsFtdiDevice(const libusb_device_descriptor& descriptor) {
    return descriptor.idVendor == kFtdiVendorId && std::find(std::begin(kFtdiProductIds), std::end(kFtdiProductIds),
                                                             descriptor.idProduct) != std::end(kFtdiProductIds);
}

std::string ReadString(libusb_device_handle* handle, uint8_t index) {
    if (index == 0) return {};
    unsigned char text[256] = {};
    const int length = libusb_get_string_descriptor_ascii(handle, index, text, sizeof text);
    if (length <= 0) return {};
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
}

}  // namespace

FT_STATUS FtdiBackend::EnsureContext() {
    if (ctx_ == nullptr) ctx_ = ftdi_new();  // fails when libusb cannot start
    if (ctx_ == nullptr) NoteFailure("the USB library (libusb) could not be started");
    return ctx_ != nullptr ? FT_OK : FT_OTHER_ERROR;
}

std::string FtdiPortPath(libusb_device* device) {
    uint8_t ports[8];
    const int count = libusb_get_port_numbers(device, ports, sizeof ports);
    std::string path = std::to_string(libusb_get_bus_number(device));
    for (int i = 0; i < count; ++i) path += (i == 0 ? "-" : ".") + std::to_string(ports[i]);
    return path;
}

FT_STATUS FtdiBackend::Enumerate(std::vector<FtdiFoundDevice>* found, bool bySerialFilter, size_t* unreadable) {
    found->clear();
    if (unreadable != nullptr) *unreadable = 0;
    FT_STATUS status = EnsureContext();
    if (status != FT_OK) return status;
    libusb_device** devices = nullptr;
    if (libusb_get_device_list(ctx_->usb_ctx, &devices) < 0) return FT_IO_ERROR;
    for (libusb_device** at = devices; *at != nullptr; ++at) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(*at, &descriptor) != 0 || !IsFtdiDevice(descriptor)) continue;
        FtdiFoundDevice device;
        device.vendorId = descriptor.idVendor;
        device.productId = descriptor.idProduct;
        device.type = FtdiDeviceTypeFromDescriptor(descriptor.bcdDevice, descriptor.iSerialNumber != 0);
        device.bcdDevice = descriptor.bcdDevice;
        device.locationId = static_cast<uint32_t>(libusb_get_bus_number(*at)) << 8 | libusb_get_device_address(*at);
        device.portPath = FtdiPortPath(*at);
        char node[32];
        std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", libusb_get_bus_number(*at),
                      libusb_get_device_address(*at));
        device.node = node;
        // The strings need the device opened; without access to it they stay empty.
        libusb_device_handle* handle = nullptr;
        const int opened = libusb_open(*at, &handle);
        if (opened == 0) {
            device.serialNumber = ReadString(handle, descriptor.iSerialNumber);
            device.description = ReadString(handle, descriptor.iProduct);
            libusb_close(handle);
        }
        device.accessDenied = opened == LIBUSB_ERROR_ACCESS;
        // "@1-2.3" selects by the USB port it is plugged into, anything else by serial number.
        const bool byPort = !serialFilter_.empty() && serialFilter_[0] == '@';
        const bool wanted = byPort ? device.portPath == serialFilter_.substr(1) : device.serialNumber == serialFilter_;
        if (bySerialFilter && !serialFilter_.empty() && !wanted) {
            if (device.accessDenied && unreadable != nullptr) ++*unreadable;
            continue;
        }
        device.device = libusb_ref_device(*at);
        found->push_back(std::move(device));
    }
    libusb_free_device_list(devices, 1);
    return FT_OK;
}

void FtdiBackend::ReleaseDevices(std::vector<FtdiFoundDevice>* found) {
    for (FtdiFoundDevice& device : *found) libusb_unref_device(device.device);
    found->clear();
}

FT_STATUS FtdiBackend::CreateDeviceInfoList(uint32_t* deviceCount) {
    if (deviceCount == nullptr) return FT_INVALID_PARAMETER;
    *deviceCount = 0;
    // With no device open, the list comes from a fresh scan of the bus: a converter pulled out
    // or plugged in since the last list is seen even when libusb missed the hotplug event.
    if (!session_.open) FreshContext();
    std::vector<FtdiFoundDevice> found;
    size_t unreadable = 0;
    const FT_STATUS status = Enumerate(&found, true, &unreadable);
    if (status != FT_OK) return status;
    if (found.empty()) NoteFailure(FtdiNoConverterReason(serialFilter_, unreadable));
    ReleaseDevices(&list_);
    list_ = std::move(found);
    *deviceCount = static_cast<uint32_t>(list_.size());
    return FT_OK;
}

FT_STATUS FtdiBackend::GetDeviceInfoList(FtDeviceListEntry* list, uint32_t* deviceCount) {
    if (list == nullptr || deviceCount == nullptr) return FT_INVALID_PARAMETER;
    libusb_device* openDevice =
        session_.usbOpen && ctx_->usb_dev != nullptr ? libusb_get_device(ctx_->usb_dev) : nullptr;
    for (size_t i = 0; i < list_.size(); ++i) {
        const FtdiFoundDevice& device = list_[i];
        FtDeviceListEntry& entry = list[i];
        std::memset(&entry, 0, sizeof entry);
        const bool ours = device.device == openDevice;
        entry.flags = ours ? 1u : 0u;  // bit 0: opened
        entry.type = device.type;
        entry.id = static_cast<uint32_t>(device.vendorId) << 16 | device.productId;
        entry.locationId = device.locationId;
        Utf8CopyBounded(device.serialNumber, entry.serialNumber, sizeof entry.serialNumber);
        Utf8CopyBounded(device.description, entry.description, sizeof entry.description);
        entry.handle = ours ? static_cast<FT_HANDLE>(&session_) : nullptr;
    }
    *deviceCount = static_cast<uint32_t>(list_.size());
    return FT_OK;
}

DevicePresence FtdiBackend::Presence() {
    // A scan of its own: this backend's list and context stay as the device link left them.
    FtdiBackend lister(serialFilter_);
    std::vector<FtdiFoundDevice> found;
    size_t unreadable = 0;
    DevicePresence presence;
    if (lister.Enumerate(&found, true, &unreadable) != FT_OK || found.empty()) {
        presence.state = DevicePresenceState::NotFound;
        presence.reason = found.empty() ? FtdiNoConverterReason(serialFilter_, unreadable) : LastFailure().reason;
        ReleaseDevices(&found);
        return presence;
    }
    const FtdiFoundDevice& device = found.front();
    presence.converter = FtdiChipName(device.type);
    presence.serialNumber = device.serialNumber;
    if (device.accessDenied) {
        presence.state = DevicePresenceState::NoPermission;
        presence.reason = FtdiPermissionReason(device.node);
    } else if (std::string refusal = FtdiChipRefusal(device.type, device.productId, device.bcdDevice);
               !refusal.empty()) {
        presence.state = DevicePresenceState::Unsupported;
        presence.reason = std::move(refusal);
    }
    ReleaseDevices(&found);
    return presence;
}

// FTDI converters for a listing: the backend's own enumeration, plus where the pins stand, read from
// two EEPROM bytes over a handle that claims no interface and leaves the kernel's serial driver
// attached.
namespace {

constexpr uint8_t SIO_READ_EEPROM = 0x90;
// The FT232R keeps its CBUS0..3 functions in word 0x0A, a nibble each: CBUS2 is the low nibble of
// its high byte.
constexpr uint16_t kFt232rCbusWord = 0x0A;
constexpr uint8_t kPinTransmitEnable = 0, PIN_IO_MODE = 10;

// "direct", "bus" or "other" for an FT232R whose EEPROM can be read; "" otherwise.
std::string PinConfiguration(const FtdiFoundDevice& found) {
    if (found.type != FT_DEVICE_232R || found.accessDenied) return "";
    libusb_device_handle* handle = nullptr;
    if (libusb_open(found.device, &handle) != 0) return "";
    unsigned char word[2];
    const uint8_t requestType =
        static_cast<uint8_t>(LIBUSB_REQUEST_TYPE_VENDOR) | static_cast<uint8_t>(LIBUSB_ENDPOINT_IN);
    const int got =
        libusb_control_transfer(handle, requestType, SIO_READ_EEPROM, 0, kFt232rCbusWord, word, sizeof word, 1000);
    libusb_close(handle);
    if (got != 2) return "";
    const int pin2 = word[1] & 0x0F;
    return pin2 == kPinTransmitEnable ? "direct" : pin2 == PIN_IO_MODE ? "bus" : "other";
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
