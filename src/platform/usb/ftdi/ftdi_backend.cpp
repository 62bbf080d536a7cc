// Opening and closing the device, the receive side served from our own queue, and writes with
// a time-out that reports how much went out.
#include "platform/usb/ftdi/ftdi_backend.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <chrono>

#include "platform/usb/backends.h"
#include "platform/usb/ftdi/ftdi_failure_reasons.h"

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
        UsbSetFailureReason(FtdiPermissionReason(device.node));
        return FT_DEVICE_NOT_OPENED;
    }
    if (opened != 0) {
        UsbSetFailureReason("cannot open the converter at " + device.node + ": " + libusb_strerror(opened));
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
            UsbSetBusyReason(FtdiBusyReason(device.node));
        } else if (rc == -8) {
            UsbSetFailureReason(FtdiPermissionReason(device.node));
        } else {
            UsbSetFailureReason("cannot open the converter at " + device.node + ": " + ftdi_get_error_string(ctx_));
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
        UsbSetFailureReason(FtdiNoConverterReason(serialFilter_, unreadable));
        return FT_DEVICE_NOT_FOUND;
    }
    if (deviceIndex < 0 || static_cast<size_t>(deviceIndex) >= found.size()) {
        UsbSetFailureReason(FtdiNoSuchPositionReason(deviceIndex, found.size()));
        ReleaseDevices(&found);
        return FT_DEVICE_NOT_FOUND;
    }
    const FtdiFoundDevice& device = found[static_cast<size_t>(deviceIndex)];
    const std::string refusal = FtdiChipRefusal(device.type, device.productId, device.bcdDevice);
    if (!refusal.empty()) {
        UsbSetFailureReason(refusal);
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
    const FT_STATUS status = queue_.Available(std::chrono::milliseconds(statusMayWait.load() ? statusWaitMs.load() : 0), &waiting);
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
                                            const_cast<unsigned char*>(data + *written),
                                            static_cast<int>(piece), &transferred, timeoutMs);
        *written += static_cast<uint32_t>(std::max(transferred, 0));
        if (rc == LIBUSB_ERROR_TIMEOUT) break;
        if (rc != 0) return LibusbFailed(FT_IO_ERROR, "send bytes to the device", rc);
    }
    return FT_OK;
}
