// The d2xx backend: FTDI converters on Windows through FTDI's own D2XX library (FTD2XX.DLL),
// selected by the same device strings as the ftdi backend on Linux: ftdi (the first converter),
// ftdi:SERIAL, ftdi:@LOCATION (the library's location id, as zal-flash --list shows it). One
// device open at a time; the handle the core holds is our session's address, so it stays the
// same when the converter is cycled and opened again.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/usb/d2xx/d2xx_library.h"
#include "platform/usb/usb_driver.h"

// What the backend was asked for: the first converter, one serial number, or one location id.
struct D2xxSelector {
    std::string serialNumber;  // empty: any
    bool byLocation = false;
    DWORD locationId = 0;
};
// Reads the text after "ftdi:" (empty, SERIAL or @LOCATION); false for a location that is no
// number. A location is decimal or 0x-prefixed hexadecimal.
bool ParseD2xxSelector(const std::string& text, D2xxSelector* selector);
// The text a listing shows for a location id and ftdi:@ takes back.
std::string D2xxLocationText(DWORD locationId);

class D2xxBackend final : public UsbBackend {
public:
    explicit D2xxBackend(D2xxSelector selector);
    ~D2xxBackend() override;
    D2xxBackend(const D2xxBackend&) = delete;
    D2xxBackend& operator=(const D2xxBackend&) = delete;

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

    // Every converter the library lists that the selector accepts; the library's status, with the
    // failure reason set, when it cannot be listed (no library included).
    FT_STATUS Matching(std::vector<D2xxListNode>* found, bool anyDevice = false);

private:
    // The line as the caller last set it, applied again after the converter was cycled.
    struct LineSettings {
        bool baudSet = false;
        uint32_t baud = 9600;
        bool lineSet = false;
        uint8_t bits = 8, stop = 0, parity = 0;
        bool flowSet = false;
        uint16_t flow = 0;
        uint8_t xon = 0x11, xoff = 0x13;
        bool bitModeSet = false;
        uint8_t bitMask = 0, bitMode = 0;
        bool timeoutsSet = false;
        uint32_t readMs = 0, writeMs = 0;
    };
    struct Session {
        bool open = false;
        D2xxHandle device = nullptr;  // null after a cycle that lost the converter
        uint32_t type = FT_DEVICE_UNKNOWN;
        std::string serialNumber;
        DWORD locationId = 0;
        LineSettings settings;
        bool gone = false;  // the converter left the bus (cable pulled, power lost) while open
    };

    // d2xx_backend.cpp
    Session* SessionFor(FT_HANDLE handle);
    // FT_INVALID_HANDLE for no open session, FT_IO_ERROR when a cycle lost the converter.
    FT_STATUS UsableSession(FT_HANDLE handle, Session** session);
    // Records a failed library call as the failure reason, naming the call and its status; or, for
    // a converter that has left the bus, that it was disconnected, as the Linux backend says it.
    FT_STATUS Check(const char* call, FT_STATUS status);
    // The same for a failure the caller words itself (reason); what: what the call asked of it.
    FT_STATUS Failed(FT_STATUS status, const std::string& what, const std::string& reason);
    // The open converter is no longer in the library's list.
    bool ConverterGone();
    // Opens the converter named by serial number (or location when it has none), sets the latency
    // timer and the receive event.
    FT_STATUS OpenDevice(const std::string& serialNumber, DWORD locationId);
    void CloseDevice();

    // d2xx_line_settings.cpp
    FT_STATUS WaitTransmitterEmpty();
    FT_STATUS ApplySettings();

    // d2xx_port_reset.cpp
    FT_STATUS CycleAndReopen();

    const D2xxSelector selector_;
    const D2xxLibrary* lib_ = nullptr;
    std::vector<D2xxListNode> list_;
    Session session_;
    HANDLE received_ = nullptr;  // set by the library when bytes arrive
};
