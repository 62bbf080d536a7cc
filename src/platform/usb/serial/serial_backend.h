// The serial backend: any tty (a USB serial converter under its kernel driver, a built-in port,
// a pseudo-terminal) through POSIX calls and termios2, seen as one device of type 0. An open port
// belongs to this program alone (an advisory lock, as other serial tools take, and the kernel's
// exclusive mode); an open that fails keeps its reason (UsbBackend::NoteFailure).
#pragma once

#include <cstdint>
#include <string>

#include "platform/usb/usb_driver.h"

class SerialBackend final : public UsbBackend {
public:
    explicit SerialBackend(std::string path);
    ~SerialBackend() override;
    SerialBackend(const SerialBackend&) = delete;
    SerialBackend& operator=(const SerialBackend&) = delete;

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
    // The open port. Its address is the handle.
    struct Session {
        int fd = -1;
        uint32_t readTimeoutMs = 0;  // 0: no limit
        uint32_t writeTimeoutMs = 0;
    };
    Session* SessionFor(FT_HANDLE handle);

    const std::string path_;
    Session session_;
};
