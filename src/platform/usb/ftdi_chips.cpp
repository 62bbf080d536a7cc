#include "platform/usb/ftdi_chips.h"

#include "platform/usb/usb_driver.h"

namespace {

// Sources: the device type codes are those of FTDI's D2XX Programmer's Guide (FT_GetDeviceInfo);
// the release numbers (bcdDevice) are the ones FTDI assigns each chip family, the same table
// libftdi1 uses to guess its chip type; the names are those of FTDI's data sheets. Parts that
// share a die and a descriptor share a row (FT232R and FT245R, FT232BM and FT245BM).
constexpr FtdiChip kChips[] = {
    // type             release  name         in a sentence
    {FT_DEVICE_AM, 0x0200, "FT8U232AM", "an FT8U232AM"},
    {FT_DEVICE_BM, 0x0400, "FT232BM", "an FT232BM"},
    {FT_DEVICE_2232C, 0x0500, "FT2232C/D", "an FT2232C/D"},
    {FT_DEVICE_232R, 0x0600, "FT232R", "an FT232R"},
    {FT_DEVICE_2232H, 0x0700, "FT2232H", "an FT2232H"},
    {FT_DEVICE_4232H, 0x0800, "FT4232H", "an FT4232H"},
    {FT_DEVICE_232H, 0x0900, "FT232H", "an FT232H"},
    {FT_DEVICE_X_SERIES, 0x1000, "FT-X", "an FT-X series chip (FT230X, FT231X, FT234XD)"},
};

}  // namespace

const FtdiChip* FtdiChipOfType(uint32_t type) {
    for (const FtdiChip& chip : kChips)
        if (chip.type == type) return &chip;
    return nullptr;
}

const FtdiChip* FtdiChipOfRelease(uint16_t release) {
    for (const FtdiChip& chip : kChips)
        if (chip.release == release) return &chip;
    return nullptr;
}

const char* FtdiChipName(uint32_t type) {
    const FtdiChip* chip = FtdiChipOfType(type);
    return chip ? chip->name : "unknown FTDI chip";
}
