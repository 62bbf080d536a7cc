// Finding the FTDI converters on the bus. The device type code of a chip, told by its USB device
// descriptor, is the one piece the tests look at alone.
#pragma once

#include <cstdint>

// bcdDevice is the release number of the USB device descriptor; hasSerialNumber says whether the
// descriptor names a serial number string (iSerialNumber is not 0). Unknown releases give
// FT_DEVICE_UNKNOWN, so a chip we do not know is never taken for a FT232R or for a chip without
// EEPROM configuration.
uint32_t FtdiDeviceTypeFromDescriptor(uint16_t bcdDevice, bool hasSerialNumber);
