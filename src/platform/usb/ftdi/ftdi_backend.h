#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/usb/ftdi/ftdi_protocol.h"
#include "platform/usb/usb_driver.h"

// The ftdi backend: real FTDI chips through libftdi1 and libusb. One device open at a time.
struct ftdi_context;
struct libusb_device;

// One FTDI device found on the bus.
struct FtdiFoundDevice {
    libusb_device* device = nullptr;  // referenced while it is listed
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint32_t type = FT_DEVICE_UNKNOWN;
    uint16_t bcdDevice = 0;
    uint32_t locationId = 0;
    std::string portPath;       // bus and hub ports, e.g. "1-4.2": where it is plugged in, kept across a re-enumeration
    std::string node;           // the usbfs device node
    bool accessDenied = false;  // it could not be opened to read its strings: no permission
    std::string serialNumber;   // empty when the chip has none or it cannot be read
    std::string description;
};

// Where a device is plugged in: its bus and hub port numbers, "1-4.2" (the name the kernel gives
// it in /sys/bus/usb/devices).
std::string FtdiPortPath(libusb_device* device);

// The line as the caller last set it; applied again whenever the chip may have forgotten it
// (port reset, EEPROM write).
struct FtdiLineSettings {
    uint32_t baud = 9600;
    uint8_t bits = 8;
    uint8_t stop = 0;  // 0: one stop bit, 1: one and a half, 2: two
    uint8_t parity = 0;
    uint16_t flow = 0;
    uint8_t xon = 0x11;
    uint8_t xoff = 0x13;
    uint8_t bitMask = 0;
    uint8_t bitMode = 0;
};

class FtdiBackend final : public UsbBackend {
public:
    explicit FtdiBackend(std::string serialFilter);
    ~FtdiBackend() override;
    FtdiBackend(const FtdiBackend&) = delete;
    FtdiBackend& operator=(const FtdiBackend&) = delete;

    FT_STATUS CreateDeviceInfoList(uint32_t* deviceCount) override;
    FT_STATUS GetDeviceInfoList(FtDeviceListEntry* list, uint32_t* deviceCount) override;
    FT_STATUS Open(int deviceIndex, FT_HANDLE* handle) override;
    FT_STATUS Purge(FT_HANDLE handle, uint32_t mask) override;
    FT_STATUS SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) override;
    FT_STATUS EE_Read(FT_HANDLE handle, FtProgramData* data) override;
    FT_STATUS EE_Program(FT_HANDLE handle, FtProgramData* data) override;
    FT_STATUS ResetPort(FT_HANDLE handle) override;
    FT_STATUS SetBitMode(FT_HANDLE handle, uint8_t mask, uint8_t mode) override;
    FT_STATUS SetDataCharacteristics(FT_HANDLE handle, uint8_t bits, uint8_t stop, uint8_t parity) override;
    FT_STATUS SetFlowControl(FT_HANDLE handle, uint16_t flow, uint8_t xon, uint8_t xoff) override;
    FT_STATUS SetBaudRate(FT_HANDLE handle, uint32_t baud) override;
    FT_STATUS GetStatus(FT_HANDLE handle, uint32_t* rx, uint32_t* tx, uint32_t* event) override;
    FT_STATUS Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* got) override;
    FT_STATUS Write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* written) override;
    FT_STATUS Close(FT_HANDLE handle) override;
    DevicePresence Presence() override;

private:
    // The open device. Its address is the handle.
    struct Session {
        bool open = false;
        bool usbOpen = false;  // false after a port reset that lost the device for good
        uint32_t type = FT_DEVICE_UNKNOWN;
        std::string serialNumber;
        std::string portPath;
        FtdiLineSettings settings;
        uint32_t readTimeoutMs = 0;  // 0: no limit
        uint32_t writeTimeoutMs = 0;
    };

    // ftdi_device_list.cpp
    FT_STATUS EnsureContext();

public:
    // Every FTDI device attached, opened for nothing but its strings (a listing, not an open).
    FT_STATUS ListAttached(std::vector<FtdiFoundDevice>* found) { return Enumerate(found, false); }
    static void ReleaseDevices(std::vector<FtdiFoundDevice>* found);

private:
    // bySerialFilter false: every FTDI device, whatever serial number the backend was made for.
    // *unreadable (optional) counts the devices left out because their serial number could not
    // be read.
    FT_STATUS Enumerate(std::vector<FtdiFoundDevice>* found, bool bySerialFilter = true, size_t* unreadable = nullptr);

    // ftdi_backend.cpp
    Session* SessionFor(FT_HANDLE handle);
    // The session of handle for an operation on the chip: FT_INVALID_HANDLE for no open session,
    // FT_IO_ERROR when a port reset lost the device for good.
    FT_STATUS UsableSession(FT_HANDLE handle, Session** session);
    // Sets the failure reason when the device cannot be opened.
    FT_STATUS OpenUsb(const FtdiFoundDevice& device);
    void CloseUsb();

    // ftdi_line_and_bit_mode.cpp
    FT_STATUS WaitTransmitterEmpty();
    FT_STATUS ApplyBaudRate(uint32_t baud);
    FT_STATUS ApplyBitMode(uint8_t mask, uint8_t mode);
    FT_STATUS ApplyLine(uint8_t bits, uint8_t stop, uint8_t parity);
    FT_STATUS ApplyFlow(uint16_t flow, uint8_t xon, uint8_t xoff);
    FT_STATUS ApplySettings();

    // ftdi_call_failure.cpp
    // Whether the open converter has left the bus; once it has, it stays gone for the session.
    bool DeviceGone();
    // A call on the open converter failed: sets the reason (the converter gone, or what failed and
    // the cause) and returns status. `what` completes "the converter failed when asked to ...".
    FT_STATUS CallFailed(FT_STATUS status, const char* what, const std::string& cause);
    FT_STATUS LibftdiFailed(FT_STATUS status, const char* what);
    FT_STATUS LibusbFailed(FT_STATUS status, const char* what, int rc);

    // ftdi_port_reset.cpp
    // Disconnects the device from its hub port and connects it again, as unplugging would.
    // *notCycled says why, when the attribute could not be written and the device was left as it
    // was (the caller then resets it instead).
    FT_STATUS CyclePort(const std::string& disablePath, std::string* notCycled);
    // A USB reset of the device, what the port reset does where the port cannot be cycled.
    FT_STATUS UsbResetDevice();
    // Finds the device again after it re-enumerated, where it is plugged in: with its serial
    // number, or with none (a chip without one, or whose string now reads as none).
    FT_STATUS Reopen();
    // Only while no device is open.
    void FreshContext();

    // ftdi_reader.cpp
    void StartReader();
    void StopReader();
    void ReaderLoop();

    const std::string serialFilter_;
    ftdi_context* ctx_ = nullptr;
    std::vector<FtdiFoundDevice> list_;
    Session session_;
    FtdiReceiveQueue queue_;
    std::thread reader_;
    std::atomic<bool> stopReader_{false};
    std::atomic<bool> gone_{false};  // the open converter left the bus
};

// Why a converter could not be found, opened or used, in words an operator can act on. The
// backend keeps them as its failure (UsbBackend::NoteFailure); the front ends show them beside their own messages.
// The udev rule that gives the logged-in user (and group plugdev) access to the converters.
std::string FtdiInstallRuleAdvice();

std::string FtdiNoConverterReason(const std::string& serialFilter, size_t unreadableSerials);
std::string FtdiNoSuchPositionReason(int index, size_t attached);
// node: the USB device node, e.g. /dev/bus/usb/001/007.
std::string FtdiPermissionReason(const std::string& node);
std::string FtdiBusyReason(const std::string& node);
// Empty when the chip is one the backend drives (an FT232R, or an FT232BM whose pins it leaves
// alone); otherwise which chip it is and why it is refused.
std::string FtdiChipRefusal(uint32_t type, uint16_t productId, uint16_t bcdDevice);
// The converter left the bus (its cable pulled, its power lost) while the program asked it to `what`.
std::string FtdiDisconnectedReason(const std::string& what);
