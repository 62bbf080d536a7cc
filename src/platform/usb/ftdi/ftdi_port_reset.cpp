// A USB port reset. The chip comes back with its EEPROM read again and its settings lost, so
// they are applied again; if the device re-enumerated, it is found again by its serial number.
#include <ftdi.h>
#include <libusb.h>

#include <chrono>
#include <thread>

#include "platform/usb/ftdi/ftdi_backend.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kReappearLimit = std::chrono::seconds(5);
constexpr auto kReappearPoll = std::chrono::milliseconds(100);

}  // namespace

FT_STATUS FtdiBackend::ResetPort(FT_HANDLE handle) {
    Session* session = SessionFor(handle);
    if (session == nullptr) return FT_INVALID_HANDLE;
    if (!session->usbOpen) return FT_IO_ERROR;
    StopReader();
    const int rc = libusb_reset_device(ctx_->usb_dev);
    FT_STATUS status = FT_OK;
    if (rc == LIBUSB_ERROR_NOT_FOUND) {
        status = ReopenBySerialNumber();
    } else if (rc != 0) {
        status = FT_IO_ERROR;
    }
    if (status == FT_OK) status = ApplySettings();
    if (session->usbOpen) StartReader();
    return status;
}

FT_STATUS FtdiBackend::ReopenBySerialNumber() {
    session_.usbOpen = false;
    CloseUsb();  // the old handle is dead
    queue_.Reset();
    if (session_.serialNumber.empty()) return FT_DEVICE_NOT_FOUND;
    const Clock::time_point deadline = Clock::now() + kReappearLimit;
    for (;;) {
        std::vector<FtdiFoundDevice> found;
        if (Enumerate(&found, false) == FT_OK) {
            for (const FtdiFoundDevice& device : found) {
                if (device.serialNumber == session_.serialNumber && OpenUsb(device.device) == FT_OK) {
                    session_.usbOpen = true;
                    break;
                }
            }
            ReleaseDevices(&found);
        }
        if (session_.usbOpen) return FT_OK;
        if (Clock::now() >= deadline) return FT_DEVICE_NOT_FOUND;
        std::this_thread::sleep_for(kReappearPoll);
    }
}
