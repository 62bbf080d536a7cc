// Why a call on the open converter failed, for the operator. libftdi reports a failed request in
// its own words without libusb's cause, and a converter pulled from the bus fails every request
// in a different one: so a failure first asks the bus whether the converter is still there, and
// once it is gone every later call says so without waiting on it.
#include <ftdi.h>
#include <libusb.h>

#include "platform/usb/ftdi/ftdi_backend.h"
#include "platform/usb/ftdi/ftdi_failure_reasons.h"

namespace {

constexpr uint8_t kStandardIn = 0x80;
constexpr uint8_t kGetStatus = 0x00;
constexpr unsigned int kPresenceTimeoutMs = 200;

}  // namespace

bool FtdiBackend::DeviceGone() {
    if (gone_.load()) return true;
    if (ctx_ == nullptr || ctx_->usb_dev == nullptr) return false;
    // The one request every USB device answers; only a device that left the bus fails it so.
    unsigned char status[2] = {};
    const int rc = libusb_control_transfer(ctx_->usb_dev, kStandardIn, kGetStatus, 0, 0, status, sizeof status,
                                           kPresenceTimeoutMs);
    if (rc == LIBUSB_ERROR_NO_DEVICE) gone_ = true;
    return gone_.load();
}

FT_STATUS FtdiBackend::CallFailed(FT_STATUS status, const char* what, const std::string& cause) {
    if (gone_.load()) return status;  // said once, when it was found gone
    if (DeviceGone()) {
        UsbSetFailureReason(FtdiDisconnectedReason(what));
    } else if (!cause.empty()) {
        UsbSetFailureReason(std::string("the converter failed when asked to ") + what + ": " + cause);
    }
    return status;
}

FT_STATUS FtdiBackend::LibftdiFailed(FT_STATUS status, const char* what) {
    return CallFailed(status, what, ftdi_get_error_string(ctx_));
}

FT_STATUS FtdiBackend::LibusbFailed(FT_STATUS status, const char* what, int rc) {
    if (rc == LIBUSB_ERROR_NO_DEVICE && !gone_.exchange(true)) UsbSetFailureReason(FtdiDisconnectedReason(what));
    return CallFailed(status, what, libusb_strerror(rc));
}
