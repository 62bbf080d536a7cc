#include "platform/usb/ftdi/ftdi_device_type.h"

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
