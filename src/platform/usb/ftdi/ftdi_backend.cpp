#include "platform/usb/ftdi/ftdi_backend.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/usb/backends.h"
#include "platform/usb/converter_reasons.h"
#include "platform/usb/ftdi_chips.h"
#include "platform/usb/usb_driver.h"

// Opening and closing the device, the receive side served from our own queue, and writes with
// a time-out that reports how much went out.
namespace {

using Clock = std::chrono::steady_clock;

// A caller polling the receive queue waits at most this long per call when nothing is there.
constexpr uint32_t kWriteChunk = 4096;

}  // namespace

std::unique_ptr<UsbBackend> MakeFtdiBackend(const std::string& serial, std::string* /*error*/) {
    return std::make_unique<FtdiBackend>(serial);
}

FtdiBackend::FtdiBackend(std::string serialFilter) : serialFilter_(std::move(serialFilter)) {}

FtdiBackend::~FtdiBackend() {
    if (session_.open) Close(&session_);
    ReleaseDevices(&list_);
    if (ctx_ != nullptr) ftdi_free(ctx_);
}

FtdiBackend::Session* FtdiBackend::SessionFor(FT_HANDLE handle) {
    return handle == static_cast<FT_HANDLE>(&session_) && session_.open ? &session_ : nullptr;
}

FT_STATUS FtdiBackend::UsableSession(FT_HANDLE handle, Session** session) {
    *session = SessionFor(handle);
    if (*session == nullptr) return FT_INVALID_HANDLE;
    // A converter that left the bus fails at once, its reason kept from when it went.
    return (*session)->usbOpen && !gone_.load() ? FT_OK : FT_IO_ERROR;
}

FT_STATUS FtdiBackend::OpenUsb(const FtdiFoundDevice& device) {
    // libftdi reports a failed open in its own words, without libusb's cause: ask libusb first
    // whether the node may be opened at all.
    libusb_device_handle* probe = nullptr;
    const int opened = libusb_open(device.device, &probe);
    if (opened == LIBUSB_ERROR_ACCESS) {
        NoteFailure(FtdiPermissionReason(device.node));
        return FT_DEVICE_NOT_OPENED;
    }
    if (opened != 0) {
        NoteFailure("cannot open the converter at " + device.node + ": " + libusb_strerror(opened));
        return FT_DEVICE_NOT_OPENED;
    }
    libusb_close(probe);
    // The kernel's serial driver comes back when we let go of the device, so /dev/ttyUSBn is
    // there again after an upgrade.
    ctx_->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
    const int rc = ftdi_usb_open_dev(ctx_, device.device);
    if (rc != 0) {
        // -5: the interface claim failed, which with the kernel driver detached means another
        // program holds it; -8: the kernel driver could not be detached for lack of permission.
        if (rc == -5) {
            NoteBusy(FtdiBusyReason(device.node));
        } else if (rc == -8) {
            NoteFailure(FtdiPermissionReason(device.node));
        } else {
            NoteFailure("cannot open the converter at " + device.node + ": " + ftdi_get_error_string(ctx_));
        }
        ftdi_usb_close(ctx_);  // some failures leave the USB handle open
        return FT_DEVICE_NOT_OPENED;
    }
    return FT_OK;
}

void FtdiBackend::CloseUsb() { ftdi_usb_close(ctx_); }

FT_STATUS FtdiBackend::Open(int deviceIndex, FT_HANDLE* handle) {
    if (handle == nullptr) return FT_INVALID_PARAMETER;
    *handle = nullptr;
    if (session_.open) return FT_DEVICE_NOT_OPENED;  // one device at a time
    std::vector<FtdiFoundDevice> found;
    size_t unreadable = 0;
    FT_STATUS status = Enumerate(&found, true, &unreadable);
    if (status != FT_OK) return status;
    if (found.empty()) {
        NoteFailure(FtdiNoConverterReason(serialFilter_, unreadable));
        return FT_DEVICE_NOT_FOUND;
    }
    if (deviceIndex < 0 || static_cast<size_t>(deviceIndex) >= found.size()) {
        NoteFailure(FtdiNoSuchPositionReason(deviceIndex, found.size()));
        ReleaseDevices(&found);
        return FT_DEVICE_NOT_FOUND;
    }
    const FtdiFoundDevice& device = found[static_cast<size_t>(deviceIndex)];
    const std::string refusal = FtdiChipRefusal(device.type, device.productId, device.bcdDevice);
    if (!refusal.empty()) {
        NoteFailure(refusal);
        ReleaseDevices(&found);
        return FT_DEVICE_NOT_OPENED;
    }
    status = OpenUsb(device);
    if (status == FT_OK) {
        session_ = Session{};
        session_.open = true;
        session_.usbOpen = true;
        session_.type = device.type;
        session_.serialNumber = device.serialNumber;
        session_.portPath = device.portPath;
        gone_ = false;
        queue_.Reset();
        status = ApplySettings();
        if (status == FT_OK) {
            StartReader();
            *handle = &session_;
        } else {
            CloseUsb();
            session_ = Session{};
        }
    }
    ReleaseDevices(&found);
    return status;
}

FT_STATUS FtdiBackend::Close(FT_HANDLE handle) {
    Session* session = SessionFor(handle);
    if (session == nullptr) return FT_INVALID_HANDLE;
    StopReader();
    FT_STATUS status = FT_OK;
    if (session->usbOpen && ftdi_usb_close(ctx_) != 0) status = FT_IO_ERROR;  // released anyway
    session_ = Session{};
    queue_.Reset();
    return status;
}

FT_STATUS FtdiBackend::SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) {
    Session* session = SessionFor(handle);
    if (session == nullptr) return FT_INVALID_HANDLE;
    session->readTimeoutMs = readMs;
    session->writeTimeoutMs = writeMs;
    return FT_OK;
}

FT_STATUS FtdiBackend::Purge(FT_HANDLE handle, uint32_t mask) {
    Session* session = nullptr;
    if (const FT_STATUS usable = UsableSession(handle, &session); usable != FT_OK) return usable;
    if ((mask & FT_PURGE_RX) != 0) {
        // The chip first, then our queue: bytes already on their way are dropped with it.
        if (ftdi_tciflush(ctx_) != 0) return LibftdiFailed(FT_IO_ERROR, "purge its receive buffer");
        queue_.Clear();
    }
    if ((mask & FT_PURGE_TX) != 0 && ftdi_tcoflush(ctx_) != 0)
        return LibftdiFailed(FT_IO_ERROR, "purge its transmit buffer");
    return FT_OK;
}

FT_STATUS FtdiBackend::GetStatus(FT_HANDLE handle, uint32_t* rx, uint32_t* tx, uint32_t* event) {
    Session* session = nullptr;
    if (const FT_STATUS usable = UsableSession(handle, &session); usable != FT_OK) return usable;
    uint32_t waiting = 0;
    const FT_STATUS status =
        queue_.Available(std::chrono::milliseconds(statusMayWait.load() ? statusWaitMs.load() : 0), &waiting);
    if (status != FT_OK) return status;
    if (rx != nullptr) *rx = waiting;
    if (tx != nullptr) *tx = 0;  // writes return once the chip has taken the bytes
    if (event != nullptr) *event = 0;
    return FT_OK;
}

FT_STATUS FtdiBackend::Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* got) {
    Session* session = SessionFor(handle);
    if (session == nullptr) return FT_INVALID_HANDLE;
    if (got == nullptr || (buffer == nullptr && count > 0)) return FT_INVALID_PARAMETER;
    *got = 0;
    if (!session->usbOpen || gone_.load()) return FT_IO_ERROR;
    std::optional<Clock::time_point> deadline;
    if (session->readTimeoutMs > 0) deadline = Clock::now() + std::chrono::milliseconds(session->readTimeoutMs);
    size_t taken = 0;
    const FT_STATUS status = queue_.Take(static_cast<uint8_t*>(buffer), count, deadline, &taken);
    *got = static_cast<uint32_t>(taken);
    return status;
}

FT_STATUS FtdiBackend::Write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* written) {
    Session* session = SessionFor(handle);
    if (session == nullptr) return FT_INVALID_HANDLE;
    if (written == nullptr || (buffer == nullptr && count > 0)) return FT_INVALID_PARAMETER;
    *written = 0;
    if (!session->usbOpen || gone_.load()) return FT_IO_ERROR;
    // Straight to libusb: libftdi's ftdi_write_data drops the count of a transfer that timed out.
    const auto* data = static_cast<const unsigned char*>(buffer);
    const bool limited = session->writeTimeoutMs > 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(session->writeTimeoutMs);
    while (*written < count) {
        unsigned int timeoutMs = 0;  // libusb: no limit
        if (limited) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) break;  // time-out: the count written so far is the answer
            timeoutMs = static_cast<unsigned int>(left);
        }
        const uint32_t piece = std::min(count - *written, kWriteChunk);
        int transferred = 0;
        const int rc = libusb_bulk_transfer(ctx_->usb_dev, static_cast<unsigned char>(ctx_->in_ep),
                                            const_cast<unsigned char*>(data + *written), static_cast<int>(piece),
                                            &transferred, timeoutMs);
        *written += static_cast<uint32_t>(std::max(transferred, 0));
        if (rc == LIBUSB_ERROR_TIMEOUT) break;
        if (rc != 0) return LibusbFailed(FT_IO_ERROR, "send bytes to the device", rc);
    }
    return FT_OK;
}

// Why a call on the open converter failed, for the operator. libftdi reports a failed request in
// its own words without libusb's cause, and a converter pulled from the bus fails every request
// in a different one: so a failure first asks the bus whether the converter is still there, and
// once it is gone every later call says so without waiting on it.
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
        NoteFailure(FtdiDisconnectedReason(what));
    } else if (!cause.empty()) {
        NoteFailure(std::string("the converter failed when asked to ") + what + ": " + cause);
    }
    return status;
}

FT_STATUS FtdiBackend::LibftdiFailed(FT_STATUS status, const char* what) {
    return CallFailed(status, what, ftdi_get_error_string(ctx_));
}

FT_STATUS FtdiBackend::LibusbFailed(FT_STATUS status, const char* what, int rc) {
    if (rc == LIBUSB_ERROR_NO_DEVICE && !gone_.exchange(true)) NoteFailure(FtdiDisconnectedReason(what));
    return CallFailed(status, what, libusb_strerror(rc));
}

namespace {

std::string Hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

const char* ChipInSentence(uint32_t type) {
    const FtdiChip* chip = FtdiChipOfType(type);
    return chip ? chip->inSentence : "an FTDI chip of a release this program does not know";
}

}  // namespace

std::string FtdiInstallRuleAdvice() {
    return "install the udev rule: sudo cp data/60-zal-ftdi.rules /etc/udev/rules.d/ && "
           "sudo udevadm control --reload-rules && sudo udevadm trigger --subsystem-match=usb, "
           "then unplug the converter and plug it in again";
}

std::string FtdiNoConverterReason(const std::string& serialFilter, size_t unreadableSerials) {
    if (serialFilter.empty()) return "no FTDI converter attached";
    if (serialFilter[0] == '@') return "no FTDI converter attached at USB port " + serialFilter.substr(1);
    std::string reason = "no FTDI converter with serial number " + serialFilter + " attached";
    if (unreadableSerials > 0) {
        reason += " (the serial number of " + std::to_string(unreadableSerials) +
                  " converter(s) could not be read: permission denied; " + FtdiInstallRuleAdvice() + ")";
    }
    return reason;
}

std::string FtdiNoSuchPositionReason(int index, size_t attached) {
    return "no FTDI converter at list position " + std::to_string(index) + " (" + std::to_string(attached) +
           " attached)";
}

std::string FtdiPermissionReason(const std::string& node) {
    return "permission denied on " + node + ": " + FtdiInstallRuleAdvice();
}

std::string FtdiBusyReason(const std::string& node) {
    return "device busy: another program is using the converter at " + node +
           " (its USB interface is claimed); close that program and try again";
}

std::string FtdiChipRefusal(uint32_t type, uint16_t productId, uint16_t bcdDevice) {
    if (type == FT_DEVICE_232R || type == FT_DEVICE_BM) return {};
    return std::string("refused the converter 0403:") + Hex4(productId) + " (release " + Hex4(bcdDevice) + "), " +
           ChipInSentence(type) +
           ": its EEPROM is not laid out like the FT232R's, whose pin functions this program rewrites, "
           "so its pins cannot be configured (supported: FT232R, and FT232BM without pin configuration)";
}

std::string FtdiDisconnectedReason(const std::string& what) { return ConverterDisconnectedReason(what); }
