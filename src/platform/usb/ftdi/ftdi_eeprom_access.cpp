// EEPROM read and program on a FT232R. The chip's raw image is read, only the pin function codes
// and (when they changed) the strings are patched, the checksum is computed again, and only the
// words that differ are written (libftdi's ftdi_write_eeprom rewrites every word, wearing the
// EEPROM of a converter that is reconfigured on every upgrade); the image is then read again and
// compared.
#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ini/ini_utf8.h"
#include "platform/usb/ftdi/ft232r_eeprom.h"
#include "platform/usb/ftdi/ftdi_backend.h"
#include "platform/usb/ftdi/ftdi_failure_reasons.h"

namespace {

constexpr int kEepromReadSize = 256;  // libftdi reads this much whatever the chip holds
// Text buffers of the program-data record, terminating zero included.
constexpr size_t kManufacturerRoom = 32;
constexpr size_t kManufacturerIdRoom = 16;
constexpr size_t kDescriptionRoom = 64;
constexpr size_t kSerialNumberRoom = 16;
// The vendor's tools take the manufacturer id from the start of the serial number; the chip
// keeps none of its own.
constexpr size_t kManufacturerIdLength = 2;

// The FT232R's documented vendor request that writes one EEPROM word: wValue the data, wIndex
// the word address.
constexpr uint8_t kWriteEepromRequest = 0x91;
constexpr uint8_t kVendorOut = 0x40;

FT_STATUS ReadImage(ftdi_context* ctx, Ft232rEepromImage* image) {
    unsigned char buffer[kEepromReadSize] = {};
    if (ftdi_read_eeprom(ctx) != 0 || ftdi_get_eeprom_buf(ctx, buffer, sizeof buffer) != 0) {
        UsbSetFailureReason(std::string("cannot read the converter's EEPROM: ") + ftdi_get_error_string(ctx));
        return FT_EEPROM_READ_FAILED;
    }
    std::copy_n(buffer, image->size(), image->begin());
    return FT_OK;
}

// The image as the chip holds it, refused when its checksum does not match: a blank or corrupt
// EEPROM, whose pin functions the chip itself ignores.
FT_STATUS ReadValidImage(ftdi_context* ctx, Ft232rEepromImage* image) {
    const FT_STATUS status = ReadImage(ctx, image);
    if (status != FT_OK) return status;
    if (std::all_of(image->begin(), image->end(), [](uint8_t b) { return b == 0xFF; })) {
        UsbSetFailureReason(FtdiBlankEepromReason());
        return FT_EEPROM_READ_FAILED;
    }
    if (!FtdiEepromChecksumMatches(image->data(), image->size())) {
        UsbSetFailureReason("the converter's EEPROM checksum is invalid (a blank or corrupt EEPROM): "
                            "its pin configuration is not changed");
        return FT_EEPROM_READ_FAILED;
    }
    return FT_OK;
}

std::string Hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
    return text;
}

void CopyIn(const char* from, size_t room, std::string* text) {
    if (from == nullptr) return;  // no buffer: that string stays as it is
    text->assign(from, strnlen(from, room - 1));
}

}  // namespace

FT_STATUS FtdiBackend::EE_Read(FT_HANDLE handle, FtProgramData* data) {
    Session* session = nullptr;
    if (const FT_STATUS usable = UsableSession(handle, &session); usable != FT_OK) return usable;
    if (data == nullptr) return FT_INVALID_PARAMETER;
    if (session->type != FT_DEVICE_232R) return FT_NOT_SUPPORTED;  // the pin layout is the FT232R's
    Ft232rEepromImage image{};
    const FT_STATUS status = ReadValidImage(ctx_, &image);
    if (status != FT_OK) return CallFailed(status, "read its EEPROM", "");
    const Ft232rStrings strings = ReadFt232rStrings(image);
    const std::array<uint8_t, 4> pins = Ft232rCbusFunctions(image);
    data->vendorId = static_cast<uint16_t>(image[0x02] | image[0x03] << 8);
    data->productId = static_cast<uint16_t>(image[0x04] | image[0x05] << 8);
    Utf8CopyBounded(strings.manufacturer, data->manufacturer, kManufacturerRoom);
    Utf8CopyBounded(strings.serialNumber.substr(0, kManufacturerIdLength), data->manufacturerId, kManufacturerIdRoom);
    Utf8CopyBounded(strings.description, data->description, kDescriptionRoom);
    Utf8CopyBounded(strings.serialNumber, data->serialNumber, kSerialNumberRoom);
    data->cbus0 = pins[0];
    data->cbus1 = pins[1];
    data->cbus2 = pins[2];
    data->cbus3 = pins[3];
    return FT_OK;
}

FT_STATUS FtdiBackend::EE_Program(FT_HANDLE handle, FtProgramData* data) {
    Session* session = nullptr;
    if (const FT_STATUS usable = UsableSession(handle, &session); usable != FT_OK) return usable;
    if (data == nullptr) return FT_INVALID_PARAMETER;
    if (session->type != FT_DEVICE_232R) return FT_NOT_SUPPORTED;
    const std::array<uint8_t, 4> pins = {data->cbus0, data->cbus1, data->cbus2, data->cbus3};
    for (uint8_t code : pins) {
        if (!IsValidCbusFunctionCode(code)) return FT_INVALID_PARAMETER;
    }
    Ft232rEepromImage image{};
    FT_STATUS status = ReadValidImage(ctx_, &image);
    if (status != FT_OK) return CallFailed(status, "read its EEPROM", "");
    Ft232rStrings strings = ReadFt232rStrings(image);
    CopyIn(data->manufacturer, kManufacturerRoom, &strings.manufacturer);
    CopyIn(data->description, kDescriptionRoom, &strings.description);
    CopyIn(data->serialNumber, kSerialNumberRoom, &strings.serialNumber);
    // Vendor and product id are not ours to change; they stay as the chip holds them.
    Ft232rEepromImage patched = image;
    if (PatchFt232rImage(&patched, pins, &strings) != Ft232rPatchResult::kOk) return FT_INVALID_PARAMETER;
    if (patched == image) return FT_OK;  // nothing to change: the EEPROM is not worn for nothing

    status = WriteChangedWords(image.data(), patched.data(), patched.size());
    if (status != FT_OK) return status;
    Ft232rEepromImage readBack{};
    if (ReadImage(ctx_, &readBack) != FT_OK) return CallFailed(FT_EEPROM_WRITE_FAILED, "read its EEPROM back", "");
    for (size_t at = 0; at < patched.size(); at += 2) {
        if (readBack[at] != patched[at] || readBack[at + 1] != patched[at + 1]) {
            UsbSetFailureReason("the converter's EEPROM reads back different after the write: word " +
                                std::to_string(at / 2) + " holds " + Hex4(readBack[at] | readBack[at + 1] << 8) +
                                ", " + Hex4(patched[at] | patched[at + 1] << 8) + " was written");
            return FT_EEPROM_WRITE_FAILED;
        }
    }
    // A port reset that has to find the device again looks for the serial number it now has.
    session->serialNumber = strings.serialNumber;
    return FT_OK;
}

FT_STATUS FtdiBackend::WriteChangedWords(const uint8_t* before, const uint8_t* after, size_t size) {
    // In address order, so the checksum word, last, is written only once everything it covers is.
    for (size_t at = 0; at + 1 < size; at += 2) {
        if (before[at] == after[at] && before[at + 1] == after[at + 1]) continue;
        const uint16_t word = static_cast<uint16_t>(after[at] | after[at + 1] << 8);
        const int rc = libusb_control_transfer(ctx_->usb_dev, kVendorOut, kWriteEepromRequest, word,
                                               static_cast<uint16_t>(at / 2), nullptr, 0,
                                               static_cast<unsigned int>(ctx_->usb_write_timeout));
        if (rc < 0) {
            UsbSetFailureReason("cannot write word " + std::to_string(at / 2) + " of the converter's EEPROM: " +
                                libusb_strerror(rc));
            return CallFailed(FT_EEPROM_WRITE_FAILED, "write its EEPROM", "");
        }
    }
    return FT_OK;
}
