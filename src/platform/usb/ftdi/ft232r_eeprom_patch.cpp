#include "platform/usb/ftdi/ft232r_eeprom.h"

namespace {

bool SameStrings(const Ft232rStrings& a, const Ft232rStrings& b) {
    return a.manufacturer == b.manufacturer && a.description == b.description &&
           a.serialNumber == b.serialNumber;
}

}  // namespace

Ft232rPatchResult PatchFt232rImage(Ft232rEepromImage* image, const std::array<uint8_t, 4>& codes,
                                   const Ft232rStrings* strings) {
    Ft232rEepromImage patched = *image;
    if (!PatchFt232rCbusFunctions(&patched, codes)) return Ft232rPatchResult::kInvalidCode;
    // Strings are laid out again only when they changed, so an image written by another tool
    // keeps its string area byte for byte otherwise.
    if (strings != nullptr && !SameStrings(ReadFt232rStrings(patched), *strings) &&
        !PatchFt232rStrings(&patched, *strings)) {
        return Ft232rPatchResult::kNoRoom;
    }
    if (patched != *image) {
        FtdiEepromStoreChecksum(patched.data(), patched.size());
        *image = patched;
    }
    return Ft232rPatchResult::kOk;
}
