// What this program knows of each FTDI chip: its device type code, the release number its USB
// device descriptor carries, and its names. Listings, reasons and the ftdi backend's guess of a
// chip from its descriptor all read the one table.
#pragma once

#include <cstdint>

struct FtdiChip {
    uint32_t type;           // device type code, FT_DEVICE_* (usb_driver.h)
    uint16_t release;        // bcdDevice of its USB device descriptor
    const char* name;        // as listings and the window show it
    const char* inSentence;  // as a reason names it, with its article
};

// The known chip of a device type code; null for a code not in the table.
const FtdiChip* FtdiChipOfType(uint32_t type);
// The known chip whose descriptor carries this release number; null for an unknown release.
// 0x0200 is the FT8U232AM's (a blank FT232BM reports it too: FtdiDeviceTypeFromDescriptor tells them).
const FtdiChip* FtdiChipOfRelease(uint16_t release);
