/*
 * Maps the chip type number a driver reports to a printable name; the result is a string literal,
 * so callers never free it.
 */
#include "platform/usb/usb_driver.h"

const char* FtdiChipName(uint32_t type) {
    switch (type) {
    case FT_DEVICE_BM: return "FT232BM";
    case FT_DEVICE_AM: return "FT8U232AM";
    case FT_DEVICE_2232C: return "FT2232C/D";
    case FT_DEVICE_232R: return "FT232R";
    case FT_DEVICE_2232H: return "FT2232H";
    case FT_DEVICE_4232H: return "FT4232H";
    case FT_DEVICE_232H: return "FT232H";
    case FT_DEVICE_X_SERIES: return "FT-X";
    default: return "unknown FTDI chip";
    }
}
