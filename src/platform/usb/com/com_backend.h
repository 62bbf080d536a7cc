// The serial backend on Windows: a COM port (the FTDI converter's virtual COM port, a built-in
// port, any other) through the Win32 serial API, seen as one device of type 0 like the POSIX
// serial backend. An open port belongs to this program alone (opened with no sharing, so Windows
// refuses any further open); an open that fails keeps its reason (UsbBackend::NoteFailure).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/usb/usb_driver.h"

class ComPortBackend final : public UsbBackend {
public:
    explicit ComPortBackend(std::string port);
    ~ComPortBackend() override;
    ComPortBackend(const ComPortBackend&) = delete;
    ComPortBackend& operator=(const ComPortBackend&) = delete;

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

    // The Win32 handle of the open port (INVALID_HANDLE_VALUE for any other handle), for a look
    // at the line the driver really set (GetCommState).
    HANDLE SystemHandle(FT_HANDLE handle);

private:
    // The open port. Its address is the handle.
    struct Session {
        HANDLE port = INVALID_HANDLE_VALUE;
    };
    Session* SessionFor(FT_HANDLE handle);

    const std::string port_;  // as given: COM3, or \\.\COM3
    Session session_;
};

// The name CreateFile needs for a port: \\.\COM3 (COM10 and above cannot be opened without it).
std::string ComPortFileName(const std::string& port);
// Bytes in the port's receive (rx) and transmit (tx) queues; false when the port is gone.
bool ComPortQueues(HANDLE port, uint32_t* rx, uint32_t* tx);
