// The FT232R's EEPROM as the device link reads and programs it, whatever moves its words.
#include "platform/usb/ft232r_eeprom_program.h"

#include <array>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ini/ini_utf8.h"
#include "platform/os/file_access.h"

namespace {

// Text buffers of the program-data record, terminating zero included.
constexpr size_t kManufacturerRoom = 32;
constexpr size_t kManufacturerIdRoom = 16;
constexpr size_t kDescriptionRoom = 64;
constexpr size_t kSerialNumberRoom = 16;
// The vendor's tools take the manufacturer id from the start of the serial number; the chip
// keeps none of its own.
constexpr size_t kManufacturerIdLength = 2;

// The two pin configurations the device link writes.
constexpr std::array<uint8_t, 4> kBusPins = {FT_CBUS_IOMODE, FT_CBUS_IOMODE, FT_CBUS_IOMODE, FT_CBUS_IOMODE};
constexpr std::array<uint8_t, 4> kDirectPins = {FT_CBUS_RXLED, FT_CBUS_TXLED, FT_CBUS_TXDEN, FT_CBUS_PWRON};

constexpr size_t kChecksumWord = kFt232rEepromSize / 2 - 1;

constexpr const char* kRestoreAdvice =
    "restore the converter's EEPROM with FTDI's FT_PROG (Windows) or ftdi_eeprom (Linux), or replace the "
    "converter";

uint16_t WordAt(const Ft232rEepromImage& image, size_t word) {
    return static_cast<uint16_t>(image[2 * word] | image[2 * word + 1] << 8);
}

std::string Hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
    return text;
}

// Whether the stored checksum is the one the image would have with the other configuration's pin
// word: the checksum write of our own pin change never happened.
bool HalfWrittenPinChange(const Ft232rEepromImage& image) {
    const std::array<uint8_t, 4> pins = Ft232rCbusFunctions(image);
    const std::array<uint8_t, 4>* other = pins == kBusPins ? &kDirectPins : pins == kDirectPins ? &kBusPins : nullptr;
    if (other == nullptr) return false;
    Ft232rEepromImage before = image;
    PatchFt232rCbusFunctions(&before, *other);
    return FtdiEepromChecksumMatches(before.data(), before.size());
}

}  // namespace

FT_STATUS ReadValidFt232rImage(Ft232rEepromWords& words, Ft232rEepromImage* image) {
    FT_STATUS status = words.ReadImage(image);
    if (status != FT_OK) return status;
    if (FtdiEepromChecksumMatches(image->data(), image->size())) return FT_OK;
    if (std::all_of(image->begin(), image->end(), [](uint8_t b) { return b == 0xFF; })) {
        words.NoteFailure(
            "the converter's EEPROM is blank (every word erased): the chip then ignores it and gives its pins their "
            "factory functions, without the transmit enable on CBUS2 that this device needs, and this program "
            "writes pin functions only into a valid image; give the converter a valid FT232R image with FTDI's "
            "FT_PROG (Windows) or libftdi's ftdi_eeprom (Linux), then run the upgrade again");
        return FT_EEPROM_READ_FAILED;
    }
    if (!HalfWrittenPinChange(*image)) {
        words.NoteFailure(
            "the converter's EEPROM checksum is invalid (a blank or corrupt EEPROM, not written by "
            "this program): its pin configuration is not changed; " +
            std::string(kRestoreAdvice));
        return FT_EEPROM_READ_FAILED;
    }
    Ft232rEepromImage repaired = *image;
    FtdiEepromStoreChecksum(repaired.data(), repaired.size());
    status = words.WriteWord(kChecksumWord, WordAt(repaired, kChecksumWord));
    if (status != FT_OK) return status;
    Ft232rEepromImage readBack{};
    status = words.ReadImage(&readBack);
    if (status != FT_OK) return status;
    if (readBack != repaired) {
        words.NoteFailure(
            "the converter's EEPROM holds a half-written pin change and its checksum could not be "
            "repaired (it reads back " +
            Hex4(WordAt(readBack, kChecksumWord)) + "); " + kRestoreAdvice);
        return FT_EEPROM_WRITE_FAILED;
    }
    std::fprintf(stderr,
                 "%s: the converter's EEPROM held a pin change whose checksum was never written (the write was "
                 "cut off); its checksum has been repaired (%s -> %s)\n",
                 ProgramShortName(), Hex4(WordAt(*image, kChecksumWord)).c_str(),
                 Hex4(WordAt(repaired, kChecksumWord)).c_str());
    *image = repaired;
    return FT_OK;
}

FT_STATUS ReadFt232rProgramData(Ft232rEepromWords& words, FtProgramData* data) {
    Ft232rEepromImage image{};
    const FT_STATUS status = ReadValidFt232rImage(words, &image);
    if (status != FT_OK) return status;
    const Ft232rStrings strings = ReadFt232rStrings(image);
    const std::array<uint8_t, 4> pins = Ft232rCbusFunctions(image);
    data->vendorId = WordAt(image, 1);
    data->productId = WordAt(image, 2);
    if (data->manufacturer != nullptr) Utf8CopyBounded(strings.manufacturer, data->manufacturer, kManufacturerRoom);
    if (data->manufacturerId != nullptr) {
        Utf8CopyBounded(strings.serialNumber.substr(0, kManufacturerIdLength), data->manufacturerId,
                        kManufacturerIdRoom);
    }
    if (data->description != nullptr) Utf8CopyBounded(strings.description, data->description, kDescriptionRoom);
    if (data->serialNumber != nullptr) Utf8CopyBounded(strings.serialNumber, data->serialNumber, kSerialNumberRoom);
    data->cbus0 = pins[0];
    data->cbus1 = pins[1];
    data->cbus2 = pins[2];
    data->cbus3 = pins[3];
    return FT_OK;
}

FT_STATUS ProgramFt232rEeprom(Ft232rEepromWords& words, const FtProgramData& data, std::string* serialNumber) {
    const std::array<uint8_t, 4> pins = {data.cbus0, data.cbus1, data.cbus2, data.cbus3};
    for (uint8_t code : pins) {
        if (!IsValidCbusFunctionCode(code)) return FT_INVALID_PARAMETER;
    }
    Ft232rEepromImage image{};
    FT_STATUS status = ReadValidFt232rImage(words, &image);
    if (status != FT_OK) return status;
    // Only the pins are ours to change. The record's texts come back from FT_EE_Read cut to its
    // buffers (a serial number to 15 characters): written back, they would rename the converter,
    // and a device string naming its full serial number would no longer find it. Ids and strings
    // stay as the chip holds them.
    const Ft232rStrings strings = ReadFt232rStrings(image);
    Ft232rEepromImage patched = image;
    if (PatchFt232rImage(&patched, pins, nullptr) != Ft232rPatchResult::kOk) return FT_INVALID_PARAMETER;
    if (patched == image) {  // nothing to change: the EEPROM is not worn for nothing
        if (serialNumber != nullptr) *serialNumber = strings.serialNumber;
        return FT_OK;
    }

    // In address order, so the checksum word, last, is written only once everything it covers is.
    for (size_t word = 0; word < kFt232rEepromSize / 2; ++word) {
        if (WordAt(image, word) == WordAt(patched, word)) continue;
        status = words.WriteWord(word, WordAt(patched, word));
        if (status != FT_OK) return status;
    }
    Ft232rEepromImage readBack{};
    if (words.ReadImage(&readBack) != FT_OK) return FT_EEPROM_WRITE_FAILED;
    for (size_t word = 0; word < kFt232rEepromSize / 2; ++word) {
        if (WordAt(readBack, word) != WordAt(patched, word)) {
            words.NoteFailure("the converter's EEPROM reads back different after the write: word " +
                              std::to_string(word) + " holds " + Hex4(WordAt(readBack, word)) + ", " +
                              Hex4(WordAt(patched, word)) + " was written");
            return FT_EEPROM_WRITE_FAILED;
        }
    }
    if (serialNumber != nullptr) *serialNumber = strings.serialNumber;
    return FT_OK;
}
