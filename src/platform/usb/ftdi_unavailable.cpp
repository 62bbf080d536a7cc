// A build without libftdi1 (or, on Windows, the D2XX backend) still offers the device string "ftdi", and refuses it
// plainly.
#include "platform/usb/backends.h"
#include "platform/usb/device_listing.h"

#if !defined(ZAL_HAVE_FTDI) && !defined(ZAL_HAVE_D2XX)

std::unique_ptr<UsbBackend> MakeFtdiBackend(const std::string& /*serial*/, std::string* error) {
    if (error != nullptr) *error = ZAL_NO_FTDI_REASON;
    return nullptr;
}

std::vector<AttachedDevice> ListFtdiConverters() { return {}; }

#endif
