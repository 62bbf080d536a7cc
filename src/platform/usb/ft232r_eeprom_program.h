// Reading and programming a FT232R's EEPROM, the same for every backend that reaches the chip's
// EEPROM word by word (libusb vendor requests on Linux, FT_ReadEE / FT_WriteEE on Windows). One
// place computes the image, its checksum and the patch; a backend only moves words.
//
// Programming reads the whole image, patches only the pin function codes, computes the checksum
// again, writes only the words that differ (the pin word and the checksum), the checksum last, and
// reads the image back to compare. The strings are never written.
//
// An image whose checksum is invalid is refused, with one exception: our own pin change cut off
// between the pin word and the checksum word (a pulled cable, a stall) leaves the checksum of the
// other pin configuration. That image is repaired by writing the checksum of the words it holds,
// and the repair is said on standard error; without it the converter could never be used again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/usb/ftdi/ft232r_eeprom.h"
#include "platform/usb/usb_driver.h"

// How one backend moves the words, and keeps why a step failed as that backend's failure.
class Ft232rEepromWords {
public:
    virtual ~Ft232rEepromWords() = default;
    virtual void NoteFailure(const std::string& reason) = 0;
    // The whole 128-byte image as the chip holds it. FT_EEPROM_READ_FAILED (or the library's
    // status) when it cannot be read.
    virtual FT_STATUS ReadImage(Ft232rEepromImage* image) = 0;
    // One 16-bit word at a word address. FT_EEPROM_WRITE_FAILED (or the library's status).
    virtual FT_STATUS WriteWord(size_t wordAddress, uint16_t value) = 0;
};

// The image, valid: read, and repaired when it holds our half-written pin change. Refused with
// FT_EEPROM_READ_FAILED and a reason that says how to restore it when the checksum is otherwise
// invalid.
FT_STATUS ReadValidFt232rImage(Ft232rEepromWords& words, Ft232rEepromImage* image);

// FT_EE_Read: fills the record's ids, four texts (into the caller's buffers, any of them may be
// null) and pin function codes.
FT_STATUS ReadFt232rProgramData(Ft232rEepromWords& words, FtProgramData* data);

// FT_EE_Program: stores the record's pin codes; its ids and texts are left as the chip holds them.
// *serialNumber (optional) receives the serial number the chip holds, which is how a re-enumerated
// chip is found again. FT_INVALID_PARAMETER for a pin code out of range;
// FT_EEPROM_WRITE_FAILED when a word cannot be written or the image reads back different.
FT_STATUS ProgramFt232rEeprom(Ft232rEepromWords& words, const FtProgramData& data, std::string* serialNumber);
