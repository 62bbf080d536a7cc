// A port reset. The chip reads its EEPROM, and so takes up newly written pin functions, only when
// it enumerates after a disconnect: FTDI's D2XX guide gives FT_CyclePort ("the same as
// disconnecting then reconnecting the device") as the way to make it read reprogrammed EEPROM
// contents, and libftdi's ftdi_eeprom tells users to replug; a USB bus reset alone leaves the old
// functions in place. So the reset cycles the device's hub port through the kernel's port
// "disable" attribute, as unplugging would, and finds the device again: by its serial number,
// or where it is plugged in when it has none. Where the kernel offers no such attribute, a USB
// reset is the most that can be done.
#include <fcntl.h>
#include <ftdi.h>
#include <libusb.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/usb/ftdi/ftdi_backend.h"
#include "platform/usb/ftdi/ftdi_failure_reasons.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kReappearLimit = std::chrono::seconds(5);
constexpr auto kGoneLimit = std::chrono::seconds(2);
constexpr auto kPoll = std::chrono::milliseconds(20);

// The port's disable attribute, resolved to the port itself (it outlives the device's own
// directory, which goes while the port is off). Empty when the kernel has none.
std::string PortDisablePath(libusb_device* device) {
    const std::string link = "/sys/bus/usb/devices/" + FtdiPortPath(device) + "/port/disable";
    char resolved[PATH_MAX];
    if (realpath(link.c_str(), resolved) == nullptr) return {};
    return resolved;
}

// Writes the attribute; 0 or the errno.
int WriteAttribute(const std::string& path, const char* value) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    const ssize_t n = write(fd, value, std::strlen(value));
    const int err = n < 0 ? errno : 0;
    close(fd);
    return err;
}

}  // namespace

FT_STATUS FtdiBackend::ResetPort(FT_HANDLE handle) {
    Session* session = nullptr;
    if (const FT_STATUS usable = UsableSession(handle, &session); usable != FT_OK) return usable;
    StopReader();
    FT_STATUS status = FT_OK;
    const std::string disable = PortDisablePath(libusb_get_device(ctx_->usb_dev));
    if (!disable.empty()) {
        status = CyclePort(disable);
    } else {
        const int rc = libusb_reset_device(ctx_->usb_dev);
        if (rc == LIBUSB_ERROR_NOT_FOUND) {
            session_.usbOpen = false;
            CloseUsb();  // the old handle is dead
            queue_.Reset();
            status = Reopen();
        } else if (rc != 0) {
            status = FT_IO_ERROR;
        }
    }
    if (status == FT_OK) status = ApplySettings();
    if (session->usbOpen) StartReader();
    return status;
}

FT_STATUS FtdiBackend::CyclePort(const std::string& disablePath) {
    libusb_device* device = libusb_get_device(ctx_->usb_dev);
    const uint8_t bus = libusb_get_bus_number(device);
    const uint8_t address = libusb_get_device_address(device);
    session_.usbOpen = false;
    CloseUsb();
    queue_.Reset();
    int err = WriteAttribute(disablePath, "1");
    if (err != 0) {
        UsbSetFailureReason("cannot cycle the converter's USB port to make its new pin functions take effect (" +
                            disablePath + ": " + std::strerror(err) + "): " + FtdiInstallRuleAdvice());
        // The device is still there: take it up again so that it can at least be closed cleanly.
        Reopen();
        return FT_IO_ERROR;
    }
    // The port is off once the device has left the bus.
    const Clock::time_point goneBy = Clock::now() + kGoneLimit;
    for (bool present = true; present && Clock::now() < goneBy;) {
        std::this_thread::sleep_for(kPoll);
        FreshContext();
        std::vector<FtdiFoundDevice> found;
        present = false;
        if (Enumerate(&found, false) == FT_OK) {
            for (const FtdiFoundDevice& d : found) {
                present = present || d.locationId == (static_cast<uint32_t>(bus) << 8 | address);
            }
            ReleaseDevices(&found);
        }
    }
    err = WriteAttribute(disablePath, "0");
    if (err != 0) {
        UsbSetFailureReason("cannot switch the converter's USB port on again (" + disablePath + ": " +
                            std::strerror(err) + "): unplug the converter and plug it in again");
        return FT_IO_ERROR;
    }
    return Reopen();
}

void FtdiBackend::FreshContext() {
    // libusb learns of devices that come and go from hotplug events; a new context scans the bus
    // afresh, so a device that re-enumerated is seen even where those events do not arrive.
    ReleaseDevices(&list_);
    if (ctx_ != nullptr) ftdi_free(ctx_);
    ctx_ = nullptr;
    EnsureContext();
}

FT_STATUS FtdiBackend::Reopen() {
    const Clock::time_point deadline = Clock::now() + kReappearLimit;
    for (;;) {
        FreshContext();
        std::vector<FtdiFoundDevice> found;
        if (Enumerate(&found, false) == FT_OK) {
            for (const FtdiFoundDevice& device : found) {
                const bool same = session_.serialNumber.empty() ? device.portPath == session_.portPath
                                                                : device.serialNumber == session_.serialNumber;
                if (same && OpenUsb(device) == FT_OK) {
                    session_.usbOpen = true;
                    break;
                }
            }
            ReleaseDevices(&found);
        }
        if (session_.usbOpen) return FT_OK;
        if (Clock::now() >= deadline) {
            UsbSetFailureReason("the converter did not come back after its USB port was reset");
            return FT_DEVICE_NOT_FOUND;
        }
        std::this_thread::sleep_for(kPoll);
    }
}
