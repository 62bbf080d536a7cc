// The FT232R's EEPROM image and the changes we make to it. Pure functions on the raw bytes, so an
// EEPROM change keeps every byte we do not mean to change (libftdi's own rebuild zeroes all it
// does not model).
//
// Layout of the 128-byte image (16-bit words, little-endian):
//   offset  bytes  content
//   0x02    2      vendor id
//   0x04    2      product id
//   0x06    2      release number
//   0x0A    1      chip configuration (bit 3: the serial number string is used)
//   0x0E    1      manufacturer string: offset in the image | 0x80
//   0x0F    1      manufacturer string: descriptor length in bytes
//   0x10    2      product description string: offset | 0x80, length
//   0x12    2      serial number string: offset | 0x80, length
//   0x14    1      CBUS0 function (low nibble), CBUS1 function (high nibble)
//   0x15    1      CBUS2 function (low nibble), CBUS3 function (high nibble)
//   0x16    1      CBUS4 function (low nibble)
//   0x18    102    string area: USB string descriptors (length, 0x03, UTF-16LE text), then
//                  whatever the programming tool put after them
//   0x7E    2      checksum of the words 0x00 to 0x7C
// Source: libftdi1's ftdi_eeprom_build and ftdi_eeprom_decode for TYPE_R chips.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kFt232rEepromSize = 128;
constexpr size_t kFt232rStringAreaStart = 0x18;
constexpr size_t kFt232rStringAreaEnd = 0x7E;  // the checksum word follows
using Ft232rEepromImage = std::array<uint8_t, kFt232rEepromSize>;

// --- checksum ---------------------------------------------------------------------------------
// FTDI's EEPROM checksum over the first size/2 - 1 words: start at 0xAAAA, then for each word
// xor it in and rotate the sum left by one bit. The last word of the image holds the result.
uint16_t FtdiEepromChecksum(const uint8_t* image, size_t size);
bool FtdiEepromChecksumMatches(const uint8_t* image, size_t size);
void FtdiEepromStoreChecksum(uint8_t* image, size_t size);

// --- pin functions ----------------------------------------------------------------------------
// The function codes a configurable pin accepts: 0 (FT_CBUS_TXDEN) to 12 (FT_CBUS_MAX_CODE).
// libftdi maps any other code silently to a default, so codes are checked before they reach it.
bool IsValidCbusFunctionCode(uint8_t code);
// The function codes of CBUS0 to CBUS3.
std::array<uint8_t, 4> Ft232rCbusFunctions(const Ft232rEepromImage& image);
// Writes the function codes of CBUS0 to CBUS3 and nothing else (CBUS4 keeps its code). Returns
// false, leaving the image as it was, when a code is out of range. The checksum is not touched.
bool PatchFt232rCbusFunctions(Ft232rEepromImage* image, const std::array<uint8_t, 4>& codes);

// --- strings ----------------------------------------------------------------------------------
struct Ft232rStrings {
    std::string manufacturer;
    std::string description;
    std::string serialNumber;
};
// Reads the three strings. Each UTF-16 code unit above 0xFF reads as '?'; a descriptor that
// reaches past the string area is cut at its end.
Ft232rStrings ReadFt232rStrings(const Ft232rEepromImage& image);
// Bytes the three descriptors take: 2 + 2 per character each (an empty string whose descriptor
// is absent takes none).
size_t Ft232rStringDescriptorBytes(const Ft232rStrings& strings, const Ft232rEepromImage& image);
// Lays the three descriptors out again from the start of the string area, followed by the bytes
// that followed the old descriptors (trailing zeros dropped), and zero-fills the rest of the area.
// Returns false, leaving the image as it was, when they do not fit before the checksum word.
// The checksum is not touched.
bool PatchFt232rStrings(Ft232rEepromImage* image, const Ft232rStrings& strings);

// --- the whole change -------------------------------------------------------------------------
enum class Ft232rPatchResult {
    kOk,           // the image holds the change (possibly none) and a matching checksum
    kInvalidCode,  // a pin function code is out of range; the image is unchanged
    kNoRoom,       // the strings do not fit; the image is unchanged
};
// Sets the four pin function codes and, when strings is given and differs from what the image
// holds, the strings. When anything changed, the checksum is computed again; an image that
// needs no change is left byte for byte as it was.
Ft232rPatchResult PatchFt232rImage(Ft232rEepromImage* image, const std::array<uint8_t, 4>& codes,
                                   const Ft232rStrings* strings);
