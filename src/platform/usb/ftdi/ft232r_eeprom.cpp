// The FT232R's EEPROM image: checksum, pin functions, strings.
#include "platform/usb/ftdi/ft232r_eeprom.h"

#include <algorithm>
#include <vector>

#include "platform/usb/usb_driver.h"

// The last word is left out because it holds the result: for 128 bytes the loop covers words 0 to
// 62, bytes 0 to 125.
uint16_t FtdiEepromChecksum(const uint8_t* image, size_t size) {
    uint16_t sum = 0xAAAA;
    for (size_t word = 0; word + 1 < size / 2; ++word) {
        const uint16_t value = static_cast<uint16_t>(image[2 * word] | (image[2 * word + 1] << 8));
        sum = static_cast<uint16_t>(sum ^ value);
        // The bit shifted out at the top comes back at the bottom, so a word's place counts as
        // well as its value. A first word of 0x4000 gives 0xAAAA ^ 0x4000 = 0xEAAA, rotated to
        // 0xD555.
        sum = static_cast<uint16_t>((sum << 1) | (sum >> 15));
    }
    return sum;
}

// Needs at least two bytes, since the stored sum is read from the end, low byte first.
bool FtdiEepromChecksumMatches(const uint8_t* image, size_t size) {
    const uint16_t stored = static_cast<uint16_t>(image[size - 2] | (image[size - 1] << 8));
    return stored == FtdiEepromChecksum(image, size);
}

void FtdiEepromStoreChecksum(uint8_t* image, size_t size) {
    const uint16_t sum = FtdiEepromChecksum(image, size);
    image[size - 2] = static_cast<uint8_t>(sum & 0xFF);
    image[size - 1] = static_cast<uint8_t>(sum >> 8);
}

namespace {

// Compares texts as ReadFt232rStrings returns them, so a character above 0xFF in the image counts
// as equal to '?'.
bool SameStrings(const Ft232rStrings& a, const Ft232rStrings& b) {
    return a.manufacturer == b.manufacturer && a.description == b.description && a.serialNumber == b.serialNumber;
}

}  // namespace

Ft232rPatchResult PatchFt232rImage(Ft232rEepromImage* image, const std::array<uint8_t, 4>& codes,
                                   const Ft232rStrings* strings) {
    // All changes go into a copy, so when the strings do not fit, the pin change made before them
    // is dropped too.
    Ft232rEepromImage patched = *image;
    if (!PatchFt232rCbusFunctions(&patched, codes)) return Ft232rPatchResult::kInvalidCode;
    // Strings are laid out again only when they changed, so an image written by another tool
    // keeps its string area byte for byte otherwise.
    if (strings != nullptr && !SameStrings(ReadFt232rStrings(patched), *strings) &&
        !PatchFt232rStrings(&patched, *strings)) {
        return Ft232rPatchResult::kNoRoom;
    }
    // Without a change the stored checksum is not touched either; ProgramFt232rEeprom relies on
    // this to see that there is nothing to write.
    if (patched != *image) {
        FtdiEepromStoreChecksum(patched.data(), patched.size());
        *image = patched;
    }
    return Ft232rPatchResult::kOk;
}

namespace {

// Where each of CBUS0..CBUS3 keeps its function code: byte, and whether in the high nibble.
struct PinNibble {
    size_t byte;
    bool high;
};
// Indexed by pin number and used for both reading and patching. CBUS4, in byte 0x16, is left out
// on purpose: adding it would need wider code arrays.
constexpr PinNibble kPinNibbles[4] = {{0x14, false}, {0x14, true}, {0x15, false}, {0x15, true}};

}  // namespace

bool IsValidCbusFunctionCode(uint8_t code) { return code <= FT_CBUS_MAX_CODE; }

// Codes come back as stored, without a range check, so 13 to 15 are possible. A byte 0x14 of 0x23
// gives CBUS0 code 3 and CBUS1 code 2.
std::array<uint8_t, 4> Ft232rCbusFunctions(const Ft232rEepromImage& image) {
    std::array<uint8_t, 4> codes{};
    for (size_t pin = 0; pin < codes.size(); ++pin) {
        const uint8_t byte = image[kPinNibbles[pin].byte];
        codes[pin] = static_cast<uint8_t>(kPinNibbles[pin].high ? byte >> 4 : byte & 0x0F);
    }
    return codes;
}

bool PatchFt232rCbusFunctions(Ft232rEepromImage* image, const std::array<uint8_t, 4>& codes) {
    // Every code is checked before the first byte changes, so a bad code for the last pin cannot
    // leave the earlier ones patched.
    for (uint8_t code : codes) {
        if (!IsValidCbusFunctionCode(code)) return false;
    }
    for (size_t pin = 0; pin < codes.size(); ++pin) {
        // Two pins share each byte, so the neighbour's nibble is masked and kept: code 10 for
        // CBUS1 turns 0x23 into 0xA3.
        uint8_t& byte = (*image)[kPinNibbles[pin].byte];
        byte = kPinNibbles[pin].high ? static_cast<uint8_t>((byte & 0x0F) | (codes[pin] << 4))
                                     : static_cast<uint8_t>((byte & 0xF0) | codes[pin]);
    }
    return true;
}

namespace {

// Where each string descriptor is found: the byte with its offset (| 0x80) and the byte with its
// length, in the order manufacturer, description, serial number.
struct StringField {
    size_t offsetByte;
    size_t lengthByte;
};
// The order must match TextOf, as both are indexed by the same number.
constexpr StringField kStringFields[3] = {{0x0E, 0x0F}, {0x10, 0x11}, {0x12, 0x13}};
constexpr uint8_t kStringDescriptorType = 0x03;

size_t DescriptorOffset(const Ft232rEepromImage& image, const StringField& field) {
    // Masking with 0x7F removes the 0x80 flag, 0x98 giving 0x18, and keeps any stored value inside
    // the image.
    return image[field.offsetByte] & (kFt232rEepromSize - 1);
}

bool DescriptorPresent(const Ft232rEepromImage& image, const StringField& field) {
    // The length counts the descriptor's own length and type bytes, so less than 2 cannot be a
    // descriptor.
    return image[field.lengthByte] >= 2;
}

std::string ReadDescriptor(const Ft232rEepromImage& image, const StringField& field) {
    std::string text;
    if (!DescriptorPresent(image, field)) return text;
    const size_t start = DescriptorOffset(image, field) + 2;
    // Offset 0x18 with length 10 reads from 0x1A up to 0x22, four characters. Cutting at the
    // area's end keeps the checksum word out of the text.
    const size_t end = std::min<size_t>(DescriptorOffset(image, field) + image[field.lengthByte], kFt232rStringAreaEnd);
    // Only whole two-byte units are read; the odd last byte of an odd length is ignored.
    for (size_t at = start; at + 2 <= end; at += 2) {
        const uint8_t low = image[at];
        const uint8_t high = image[at + 1];
        text.push_back(high == 0 ? static_cast<char>(low) : '?');
    }
    return text;
}

const std::string& TextOf(const Ft232rStrings& strings, size_t index) {
    return index == 0 ? strings.manufacturer : index == 1 ? strings.description : strings.serialNumber;
}

// Bytes the descriptor of one new string takes: none for an empty string that had no descriptor.
size_t NewDescriptorBytes(const Ft232rEepromImage& image, size_t index, const std::string& text) {
    if (text.empty() && !DescriptorPresent(image, kStringFields[index])) return 0;
    // An empty string that had a descriptor keeps a bare two-byte header; "AB" takes 6 bytes.
    return 2 + 2 * text.size();
}

// What followed the old descriptors in the string area, without its trailing zeros.
std::vector<uint8_t> BytesAfterDescriptors(const Ft232rEepromImage& image) {
    // With no descriptor present the whole string area counts as tail and is preserved.
    size_t end = kFt232rStringAreaStart;
    for (const StringField& field : kStringFields) {
        if (DescriptorPresent(image, field)) {
            // The furthest end counts, so the descriptors may lie in any order.
            end = std::max(end, DescriptorOffset(image, field) + image[field.lengthByte]);
        }
    }
    end = std::min(end, kFt232rStringAreaEnd);
    size_t last = kFt232rStringAreaEnd;
    while (last > end && image[last - 1] == 0) --last;
    return std::vector<uint8_t>(image.begin() + static_cast<std::ptrdiff_t>(end),
                                image.begin() + static_cast<std::ptrdiff_t>(last));
}

}  // namespace

Ft232rStrings ReadFt232rStrings(const Ft232rEepromImage& image) {
    return {ReadDescriptor(image, kStringFields[0]), ReadDescriptor(image, kStringFields[1]),
            ReadDescriptor(image, kStringFields[2])};
}

size_t Ft232rStringDescriptorBytes(const Ft232rStrings& strings, const Ft232rEepromImage& image) {
    size_t total = 0;
    for (size_t index = 0; index < 3; ++index) total += NewDescriptorBytes(image, index, TextOf(strings, index));
    return total;
}

bool PatchFt232rStrings(Ft232rEepromImage* image, const Ft232rStrings& strings) {
    // Taken before anything moves, because the new layout may overwrite these bytes.
    const std::vector<uint8_t> tail = BytesAfterDescriptors(*image);
    // The area has 102 bytes and may be filled exactly: three strings without a tail have room for
    // 48 characters together. Passing this check also means that the lengths and offsets below fit
    // their bytes.
    if (kFt232rStringAreaStart + Ft232rStringDescriptorBytes(strings, *image) + tail.size() > kFt232rStringAreaEnd) {
        return false;
    }
    Ft232rEepromImage patched = *image;
    std::fill(patched.begin() + kFt232rStringAreaStart, patched.begin() + kFt232rStringAreaEnd, 0);
    size_t at = kFt232rStringAreaStart;
    for (size_t index = 0; index < 3; ++index) {
        const StringField& field = kStringFields[index];
        const std::string& text = TextOf(strings, index);
        // Presence is judged on the old image, as in the room check, so both arrive at the same
        // sizes.
        const size_t bytes = NewDescriptorBytes(*image, index, text);
        if (bytes == 0) continue;  // stays absent
        patched[field.offsetByte] = static_cast<uint8_t>(0x80 | at);
        patched[field.lengthByte] = static_cast<uint8_t>(bytes);
        patched[at++] = static_cast<uint8_t>(bytes);
        patched[at++] = kStringDescriptorType;
        for (char c : text) {
            patched[at++] = static_cast<uint8_t>(c);
            patched[at++] = 0;
        }
    }
    // The tail follows the last new descriptor directly, so its offset shifts when the strings
    // grow or shrink.
    std::copy(tail.begin(), tail.end(), patched.begin() + static_cast<std::ptrdiff_t>(at));
    *image = patched;
    return true;
}
