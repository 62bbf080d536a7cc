#include "platform/usb/ftdi/ftdi_device_type.h"

#include "platform/usb/usb_driver.h"

// bcdDevice  chip                          type code
// 0x0200     FT8U232AM, serial string      FT_DEVICE_AM
// 0x0200     without a serial string       FT_DEVICE_BM (the BM reports 0x0200 when its EEPROM is blank)
// 0x0400     FT232BM / FT245BM             FT_DEVICE_BM
// 0x0500     FT2232C/D                     FT_DEVICE_2232C
// 0x0600     FT232R / FT245R               FT_DEVICE_232R
// 0x0700     FT2232H                       FT_DEVICE_2232H
// 0x0800     FT4232H                       FT_DEVICE_4232H
// 0x0900     FT232H                        FT_DEVICE_232H
// 0x1000     FT-X series                   FT_DEVICE_X_SERIES
// Source: the release numbers FTDI assigns (the same table libftdi1 uses to guess its chip type).
uint32_t FtdiDeviceTypeFromDescriptor(uint16_t bcdDevice, bool hasSerialNumber) {
    switch (bcdDevice) {
    case 0x0200: return hasSerialNumber ? FT_DEVICE_AM : FT_DEVICE_BM;
    case 0x0400: return FT_DEVICE_BM;
    case 0x0500: return FT_DEVICE_2232C;
    case 0x0600: return FT_DEVICE_232R;
    case 0x0700: return FT_DEVICE_2232H;
    case 0x0800: return FT_DEVICE_4232H;
    case 0x0900: return FT_DEVICE_232H;
    case 0x1000: return FT_DEVICE_X_SERIES;
    default: return FT_DEVICE_UNKNOWN;
    }
}
