// A build without libftdi1 still offers the device string "ftdi", and refuses it plainly.
#include "platform/usb/backends.h"
#include "platform/usb/device_listing.h"

#ifndef ZAL_HAVE_FTDI

std::unique_ptr<UsbBackend> MakeFtdiBackend(const std::string& /*serial*/, std::string* error) {
    if (error != nullptr) *error = ZAL_NO_FTDI_REASON;
    return nullptr;
}

std::vector<AttachedDevice> ListFtdiConverters() { return {}; }

#endif
