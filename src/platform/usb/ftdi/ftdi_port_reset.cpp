// A port reset. The chip reads its EEPROM, and so takes up newly written pin functions, only when
// it enumerates after a disconnect: FTDI's D2XX guide gives FT_CyclePort ("the same as
// disconnecting then reconnecting the device") as the way to make it read reprogrammed EEPROM
// contents, and libftdi's ftdi_eeprom tells users to replug; a USB bus reset alone leaves the old
// functions in place. So the reset cycles the device's hub port through the kernel's port
// "disable" attribute, as unplugging would, and finds the device again where it is plugged in.
// Where the kernel offers no such attribute, or this user may not write it, the device gets a
// USB reset instead (all the original system's port reset does), and the operator hears which
// way was taken. After such a reset nothing tells whether the chip took up its new pins, so the
// pin change stays unconfirmed unless the site's settings say its converters take them at a
// reset (PinsTakeEffect = reset).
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

#include "platform/usb/converter_reasons.h"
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
    const std::string disable = PortDisablePath(libusb_get_device(ctx_->usb_dev));
    std::string notCycled = disable.empty() ? "the kernel offers no \"disable\" attribute for its hub port" : "";
    FT_STATUS status = disable.empty() ? FT_OK : CyclePort(disable, &notCycled);
    if (!notCycled.empty() && status == FT_OK) {
        // What the port reset of the original system does; whether the chip reads its EEPROM
        // again then is the chip's affair, so the operator hears which way was taken.
        status = UsbResetDevice();
        if (status == FT_OK && UsbPinsTakeEffectAtReset()) {
            UsbNoteResetWay("the converter's new pin functions were applied by a USB reset, not by cycling its port (" +
                            notCycled + "); this site's settings say its converters take new pins at a USB reset "
                            "(PinsTakeEffect = reset)");
        } else if (status == FT_OK) {
            UsbNoteResetWay("the converter's new pin functions were applied by a USB reset, not by cycling its port (" +
                            notCycled + "); a chip that reads its EEPROM only when plugged in keeps its old pin "
                            "functions until it is unplugged and plugged in again");
            UsbNotePinsUnconfirmed(PinsUnconfirmedReason(
                notCycled, "add this user to the group the udev rule names (plugdev, in 60-zal-ftdi.rules) so that "
                           "the port can be cycled, or cycle the converter by hand (unplug it and plug it in again)"));
        }
    } else if (status == FT_OK) {
        UsbNoteResetWay("the converter's USB port was cycled so that it takes up its new pin functions");
    }
    if (status == FT_OK) status = ApplySettings();
    if (session->usbOpen) StartReader();
    return status;
}

FT_STATUS FtdiBackend::UsbResetDevice() {
    const int rc = libusb_reset_device(ctx_->usb_dev);
    if (rc == LIBUSB_ERROR_NOT_FOUND) {
        // The device enumerated again (its descriptors changed): the old handle is dead.
        session_.usbOpen = false;
        CloseUsb();
        queue_.Reset();
        return Reopen();
    }
    return rc == 0 ? FT_OK : LibusbFailed(FT_IO_ERROR, "reset its USB port", rc);
}

FT_STATUS FtdiBackend::CyclePort(const std::string& disablePath, std::string* notCycled) {
    libusb_device* device = libusb_get_device(ctx_->usb_dev);
    const uint8_t bus = libusb_get_bus_number(device);
    const uint8_t address = libusb_get_device_address(device);
    // Opened while the device is still ours: a port we may not switch leaves it undisturbed.
    const int fd = open(disablePath.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        *notCycled =
            disablePath + ": " + std::strerror(errno) + "; to let this user cycle it, " + FtdiInstallRuleAdvice();
        return FT_OK;
    }
    session_.usbOpen = false;
    CloseUsb();
    queue_.Reset();
    const ssize_t n = write(fd, "1", 1);
    int err = n < 0 ? errno : 0;
    close(fd);
    if (err != 0) {
        *notCycled = disablePath + ": " + std::strerror(err);
        // The device is still there: take it up again for the reset.
        return Reopen();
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
    // An attempt that fails while the device settles (its interface still held a moment) is no
    // failure of the run: once it is open again, the reason is what it was before.
    const std::string reasonBefore = UsbLastFailureReason();
    const Clock::time_point deadline = Clock::now() + kReappearLimit;
    for (;;) {
        FreshContext();
        std::vector<FtdiFoundDevice> found;
        if (Enumerate(&found, false) == FT_OK) {
            for (const FtdiFoundDevice& device : found) {
                // A port cycle or a reset leaves the device where it is plugged in: it is the one
                // there with its serial number, or with none where the chip has none or its
                // string reads as none (damaged: the EEPROM's copy may still hold the old text).
                // One elsewhere with the same serial number is another converter.
                const bool same = device.portPath == session_.portPath && !device.accessDenied &&
                                  (device.serialNumber == session_.serialNumber || device.serialNumber.empty());
                if (same && OpenUsb(device) == FT_OK) {
                    session_.usbOpen = true;
                    break;
                }
            }
            ReleaseDevices(&found);
        }
        if (session_.usbOpen) {
            UsbSetFailureReason(reasonBefore);
            return FT_OK;
        }
        if (Clock::now() >= deadline) {
            UsbSetFailureReason("the converter did not come back after its USB port was reset");
            return FT_DEVICE_NOT_FOUND;
        }
        std::this_thread::sleep_for(kPoll);
    }
}
