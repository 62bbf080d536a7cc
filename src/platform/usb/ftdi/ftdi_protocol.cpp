// Talking to the chip: its packets, the reader thread that drains it into the receive queue, the
// line settings and bit mode, and the port reset with the pins it applies.
#include "platform/usb/ftdi/ftdi_protocol.h"

#include <fcntl.h>
#include <ftdi.h>
#include <libusb.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/usb/converter_reasons.h"
#include "platform/usb/line_settings_reapply.h"
#include "platform/usb/ftdi/ftdi_backend.h"

size_t StripModemStatus(const uint8_t* transfer, size_t length, size_t packetSize, uint8_t* out) {
    constexpr size_t kStatusBytes = 2;
    if (packetSize <= kStatusBytes) return 0;
    size_t copied = 0;
    for (size_t start = 0; start < length; start += packetSize) {
        const size_t end = std::min(length, start + packetSize);
        if (end - start <= kStatusBytes) continue;
        const size_t payload = end - start - kStatusBytes;
        std::memcpy(out + copied, transfer + start + kStatusBytes, payload);
        copied += payload;
    }
    return copied;
}

uint64_t FtdiReceiveQueue::Generation() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return generation_;
}

void FtdiReceiveQueue::Push(const uint8_t* data, size_t count, uint64_t generation) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (generation != generation_) return;
        bytes_.insert(bytes_.end(), data, data + count);
    }
    arrived_.notify_all();
}

void FtdiReceiveQueue::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    bytes_.clear();
    ++generation_;
}

void FtdiReceiveQueue::Fail(FT_STATUS status) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ = status;
    }
    arrived_.notify_all();
}

void FtdiReceiveQueue::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    bytes_.clear();
    ++generation_;
    failure_ = FT_OK;
}

FT_STATUS FtdiReceiveQueue::Available(std::chrono::microseconds wait, uint32_t* count) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (bytes_.empty() && failure_ == FT_OK) {
        arrived_.wait_for(lock, wait, [this] { return !bytes_.empty() || failure_ != FT_OK; });
    }
    if (bytes_.empty() && failure_ != FT_OK) return failure_;
    *count = static_cast<uint32_t>(std::min<size_t>(bytes_.size(), UINT32_MAX));
    return FT_OK;
}

FT_STATUS FtdiReceiveQueue::Take(uint8_t* out, size_t count, std::optional<Clock::time_point> deadline, size_t* taken) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto ready = [this, count] { return bytes_.size() >= count || failure_ != FT_OK; };
    if (deadline) {
        arrived_.wait_until(lock, *deadline, ready);
    } else {
        arrived_.wait(lock, ready);
    }
    const size_t n = std::min(count, bytes_.size());
    std::copy_n(bytes_.begin(), n, out);
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n));
    *taken = n;
    if (n == 0 && failure_ != FT_OK) return failure_;
    return FT_OK;
}

// The reader thread: drains the chip into the receive queue, so the bytes waiting can be
// counted and a read can wait for them with our own deadline.
namespace {

constexpr int kReadTransferSize = 4096;
// With the latency timer at 2 ms the chip answers each request within a few milliseconds, with
// or without data; this limit only bounds how long stopping the reader can take.
constexpr unsigned int kReadTransferTimeoutMs = 50;
constexpr size_t kFullSpeedPacketSize = 64;

}  // namespace

void FtdiBackend::StartReader() {
    stopReader_ = false;
    reader_ = std::thread([this] { ReaderLoop(); });
}

void FtdiBackend::StopReader() {
    stopReader_ = true;
    if (reader_.joinable()) reader_.join();
}

void FtdiBackend::ReaderLoop() {
    std::vector<uint8_t> transfer(kReadTransferSize);
    std::vector<uint8_t> received(kReadTransferSize);
    const size_t packetSize = ctx_->max_packet_size > 2 ? ctx_->max_packet_size : kFullSpeedPacketSize;
    while (!stopReader_.load()) {
        const uint64_t generation = queue_.Generation();
        int length = 0;
        // libftdi reads through the endpoint it calls out_ep.
        const int rc = libusb_bulk_transfer(ctx_->usb_dev, static_cast<unsigned char>(ctx_->out_ep), transfer.data(),
                                            kReadTransferSize, &length, kReadTransferTimeoutMs);
        if (length > 0) {
            const size_t count =
                StripModemStatus(transfer.data(), static_cast<size_t>(length), packetSize, received.data());
            if (count > 0) queue_.Push(received.data(), count, generation);
        }
        if (rc == 0 || rc == LIBUSB_ERROR_TIMEOUT || rc == LIBUSB_ERROR_INTERRUPTED || rc == LIBUSB_ERROR_OVERFLOW) {
            continue;
        }
        LibusbFailed(FT_IO_ERROR, "pass on what the device sent", rc);
        queue_.Fail(FT_IO_ERROR);  // the device is gone or broken: readers and pollers wake up
        return;
    }
}

// Baud rate, bit mode, frame and flow control. A rate or bit mode change waits until the
// transmitter is empty, so no byte still in the chip goes out under the new setting (and the
// zero byte of a break really holds the line low for its nine bit times).
namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned char kLatencyTimerMs = 2;  // every short reply otherwise waits up to 16 ms
// The chip's 256-byte transmit buffer drains in under 50 ms at 60000 baud.
constexpr auto kTransmitterDrainLimit = std::chrono::milliseconds(1000);

}  // namespace

FT_STATUS FtdiBackend::WaitTransmitterEmpty() {
    const Clock::time_point deadline = Clock::now() + kTransmitterDrainLimit;
    for (;;) {
        unsigned short status = 0;
        if (ftdi_poll_modem_status(ctx_, &status) != 0) return LibftdiFailed(FT_IO_ERROR, "report its modem status");
        if ((status & kModemStatusTransmitterEmpty) != 0) return FT_OK;
        // A transmitter held up (e.g. by flow control) does not hold the caller forever, and the
        // change it waits for is not made: bytes still in the chip would go out at the new rate.
        if (Clock::now() >= deadline) {
            NoteFailure("the converter's transmitter did not empty within 1 s");
            return FT_IO_ERROR;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

FT_STATUS FtdiBackend::ApplyBaudRate(uint32_t baud) {
    if (baud == 0 || baud > INT_MAX) return FT_INVALID_BAUD_RATE;
    // libftdi multiplies the rate by 4 whenever any bit mode is on, for the bit-bang clock. The
    // CBUS bit mode leaves the UART running, so there the rate must reach the chip as it is.
    const unsigned char bitbang = ctx_->bitbang_enabled;
    if (session_.settings.bitMode == FT_BITMODE_CBUS_BITBANG) ctx_->bitbang_enabled = 0;
    const int rc = ftdi_set_baudrate(ctx_, static_cast<int>(baud));
    ctx_->bitbang_enabled = bitbang;
    if (rc == -1) return FT_INVALID_BAUD_RATE;
    return rc == 0 ? FT_OK : LibftdiFailed(FT_IO_ERROR, "set its baud rate");
}

FT_STATUS FtdiBackend::ApplyBitMode(uint8_t mask, uint8_t mode) {
    return ftdi_set_bitmode(ctx_, mask, mode) == 0 ? FT_OK : LibftdiFailed(FT_IO_ERROR, "set its bit mode");
}

FT_STATUS FtdiBackend::ApplyLine(uint8_t bits, uint8_t stop, uint8_t parity) {
    if ((bits != 7 && bits != 8) || stop > 2 || parity > 4) return FT_INVALID_PARAMETER;
    const auto stopBits = stop == 0 ? STOP_BIT_1 : stop == 1 ? STOP_BIT_15 : STOP_BIT_2;
    const int rc = ftdi_set_line_property2(ctx_, static_cast<ftdi_bits_type>(bits), stopBits,
                                           static_cast<ftdi_parity_type>(parity), BREAK_OFF);
    return rc == 0 ? FT_OK : LibftdiFailed(FT_IO_ERROR, "set its data bits, stop bits and parity");
}

FT_STATUS FtdiBackend::ApplyFlow(uint16_t flow, uint8_t xon, uint8_t xoff) {
    int rc = 0;
    switch (flow) {
    case FT_FLOW_NONE: rc = ftdi_setflowctrl(ctx_, SIO_DISABLE_FLOW_CTRL); break;
    case FT_FLOW_RTS_CTS: rc = ftdi_setflowctrl(ctx_, SIO_RTS_CTS_HS); break;
    case FT_FLOW_DTR_DSR: rc = ftdi_setflowctrl(ctx_, SIO_DTR_DSR_HS); break;
    case FT_FLOW_XON_XOFF: rc = ftdi_setflowctrl_xonxoff(ctx_, xon, xoff); break;
    default: return FT_INVALID_PARAMETER;
    }
    return rc == 0 ? FT_OK : LibftdiFailed(FT_IO_ERROR, "set its flow control");
}

FT_STATUS FtdiBackend::ApplySettings() {
    const FtdiLineSettings& s = session_.settings;
    LineSettingSteps steps;
    steps.timing = [this] {
        return ftdi_set_latency_timer(ctx_, kLatencyTimerMs) == 0 ? FT_OK
                                                                  : LibftdiFailed(FT_IO_ERROR, "set its latency timer");
    };
    steps.bitMode = [this, &s] { return ApplyBitMode(s.bitMask, s.bitMode); };
    steps.frame = [this, &s] { return ApplyLine(s.bits, s.stop, s.parity); };
    steps.flow = [this, &s] { return ApplyFlow(s.flow, s.xon, s.xoff); };
    steps.baudRate = [this, &s] { return ApplyBaudRate(s.baud); };
    return ReapplyLineSettings(steps);
}

FT_STATUS FtdiBackend::SetBaudRate(FT_HANDLE handle, uint32_t baud) {
    Session* session = nullptr;
    if (const FT_STATUS usable = UsableSession(handle, &session); usable != FT_OK) return usable;
    if (baud == 0 || baud > INT_MAX) return FT_INVALID_BAUD_RATE;
    FT_STATUS status = WaitTransmitterEmpty();
    if (status == FT_OK) status = ApplyBaudRate(baud);
    if (status == FT_OK) session->settings.baud = baud;
    return status;
}

FT_STATUS FtdiBackend::SetBitMode(FT_HANDLE handle, uint8_t mask, uint8_t mode) {
    Session* session = nullptr;
    if (const FT_STATUS usable = UsableSession(handle, &session); usable != FT_OK) return usable;
    FT_STATUS status = WaitTransmitterEmpty();
    if (status == FT_OK) status = ApplyBitMode(mask, mode);
    if (status == FT_OK) {
        session->settings.bitMask = mask;
        session->settings.bitMode = mode;
    }
    return status;
}

FT_STATUS FtdiBackend::SetDataCharacteristics(FT_HANDLE handle, uint8_t bits, uint8_t stop, uint8_t parity) {
    Session* session = nullptr;
    if (const FT_STATUS usable = UsableSession(handle, &session); usable != FT_OK) return usable;
    const FT_STATUS status = ApplyLine(bits, stop, parity);
    if (status == FT_OK) {
        session->settings.bits = bits;
        session->settings.stop = stop;
        session->settings.parity = parity;
    }
    return status;
}

FT_STATUS FtdiBackend::SetFlowControl(FT_HANDLE handle, uint16_t flow, uint8_t xon, uint8_t xoff) {
    Session* session = nullptr;
    if (const FT_STATUS usable = UsableSession(handle, &session); usable != FT_OK) return usable;
    const FT_STATUS status = ApplyFlow(flow, xon, xoff);
    if (status == FT_OK) {
        session->settings.flow = flow;
        session->settings.xon = xon;
        session->settings.xoff = xoff;
    }
    return status;
}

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
            NoteResetWay("the converter's new pin functions were applied by a USB reset, not by cycling its port (" +
                         notCycled +
                         "); this site's settings say its converters take new pins at a USB reset "
                         "(PinsTakeEffect = reset)");
        } else if (status == FT_OK) {
            NoteResetWay("the converter's new pin functions were applied by a USB reset, not by cycling its port (" +
                         notCycled +
                         "); a chip that reads its EEPROM only when plugged in keeps its old pin "
                         "functions until it is unplugged and plugged in again");
            NotePinsUnconfirmed(PinsUnconfirmedReason(
                notCycled,
                "add this user to the group the udev rule names (plugdev, in 60-zal-ftdi.rules) so that "
                "the port can be cycled, or cycle the converter by hand (unplug it and plug it in again)"));
        }
    } else if (status == FT_OK) {
        NoteResetWay("the converter's USB port was cycled so that it takes up its new pin functions");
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
        NoteFailure("cannot switch the converter's USB port on again (" + disablePath + ": " + std::strerror(err) +
                    "): unplug the converter and plug it in again");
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
    const std::string reasonBefore = LastFailure().reason;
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
            NoteFailure(reasonBefore);
            return FT_OK;
        }
        if (Clock::now() >= deadline) {
            NoteFailure("the converter did not come back after its USB port was reset");
            return FT_DEVICE_NOT_FOUND;
        }
        std::this_thread::sleep_for(kPoll);
    }
}
