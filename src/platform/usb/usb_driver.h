// The sixteen USB converter operations the device link uses, with one status code per call
// (0 success). Which backend serves them is chosen by a device string (UsbSelectDevice):
//   ftdi            the first FTDI converter attached (libftdi1 on Linux, FTD2XX.DLL on Windows)
//   ftdi:SERIAL     the FTDI converter with that USB serial number
//   ftdi:@LOCATION  the FTDI converter at that USB location (bus and port path)
//   ftdi:*          every FTDI converter attached, one upgrade each (zal-flash)
//   serial:PATH     a serial port (termios on Linux, a COM port such as serial:COM3 on Windows);
//                   device type 0
//   sim             the simulated converter and target device, defaults
//   sim:SCENARIO    the simulated device set up by a scenario file
//   replay:TRACE    a recorded driver trace played back, the run held to the recorded calls
// Every call may be written to a driver trace (UsbSetTrace).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

using FT_HANDLE = void*;
using FT_STATUS = uint32_t;

enum : FT_STATUS {
    FT_OK = 0,
    FT_INVALID_HANDLE = 1,
    FT_DEVICE_NOT_FOUND = 2,
    FT_DEVICE_NOT_OPENED = 3,
    FT_IO_ERROR = 4,
    FT_INSUFFICIENT_RESOURCES = 5,
    FT_INVALID_PARAMETER = 6,
    FT_INVALID_BAUD_RATE = 7,
    FT_EEPROM_READ_FAILED = 11,
    FT_EEPROM_WRITE_FAILED = 12,
    FT_NOT_SUPPORTED = 17,
    FT_OTHER_ERROR = 18,
};

constexpr uint32_t FT_PURGE_RX = 1;
constexpr uint32_t FT_PURGE_TX = 2;
constexpr uint8_t FT_BITS_8 = 8;
constexpr uint8_t FT_STOP_BITS_1 = 0;
constexpr uint8_t FT_STOP_BITS_2 = 2;
constexpr uint8_t FT_PARITY_NONE = 0;
constexpr uint16_t FT_FLOW_NONE = 0;
constexpr uint16_t FT_FLOW_RTS_CTS = 0x0100;
constexpr uint16_t FT_FLOW_DTR_DSR = 0x0200;
constexpr uint16_t FT_FLOW_XON_XOFF = 0x0400;
constexpr uint8_t FT_BITMODE_RESET = 0x00;
constexpr uint8_t FT_BITMODE_CBUS_BITBANG = 0x20;

// Device type codes in the vendor's coding.
constexpr uint32_t FT_DEVICE_BM = 0;
constexpr uint32_t FT_DEVICE_AM = 1;
constexpr uint32_t FT_DEVICE_100AX = 2;
constexpr uint32_t FT_DEVICE_UNKNOWN = 3;
constexpr uint32_t FT_DEVICE_2232C = 4;
constexpr uint32_t FT_DEVICE_232R = 5;
constexpr uint32_t FT_DEVICE_2232H = 6;
constexpr uint32_t FT_DEVICE_4232H = 7;
constexpr uint32_t FT_DEVICE_232H = 8;
constexpr uint32_t FT_DEVICE_X_SERIES = 9;
// What the upgrades call "type 0": a converter whose pins need no EEPROM configuration and that has
// no bit mode. The FT232BM's code; the serial backend reports every port so.
constexpr uint32_t kDeviceTypeNoPinConfiguration = FT_DEVICE_BM;

// The part's name for a device type code ("FT232R", "FT-X", ...), for listings and the window.
const char* FtdiChipName(uint32_t type);

// Pin function codes of the FT232R's configurable pins.
constexpr uint8_t FT_CBUS_TXDEN = 0;
constexpr uint8_t FT_CBUS_PWRON = 1;
constexpr uint8_t FT_CBUS_RXLED = 2;
constexpr uint8_t FT_CBUS_TXLED = 3;
constexpr uint8_t FT_CBUS_IOMODE = 10;
constexpr uint8_t FT_CBUS_MAX_CODE = 12;

// One entry of the device list.
struct FtDeviceListEntry {
    uint32_t flags;
    uint32_t type;  // device type code
    uint32_t id;    // vendor id << 16 | product id
    uint32_t locationId;
    char serialNumber[16];
    char description[64];
    FT_HANDLE handle;
};

// The EEPROM program-data record: the fields the device link reads and changes. The four text
// buffers belong to the caller; FT_EE_Read fills them (zero-terminated, cut to the buffers).
// FT_EE_Program stores the pin codes only: the chip keeps its ids and strings as they are.
struct FtProgramData {
    uint32_t signature1;  // 0x00000000
    uint32_t signature2;  // 0xFFFFFFFF
    uint32_t version;     // 2
    uint16_t vendorId;
    uint16_t productId;
    char* manufacturer;    // 32 bytes
    char* manufacturerId;  // 16 bytes
    char* description;     // 64 bytes
    char* serialNumber;    // 16 bytes or more
    uint8_t cbus0;
    uint8_t cbus1;
    uint8_t cbus2;
    uint8_t cbus3;
};

FT_STATUS FT_CreateDeviceInfoList(uint32_t* deviceCount);
FT_STATUS FT_GetDeviceInfoList(FtDeviceListEntry* list, uint32_t* deviceCount);
FT_STATUS FT_Open(int deviceIndex, FT_HANDLE* handle);
FT_STATUS FT_Purge(FT_HANDLE handle, uint32_t mask);
FT_STATUS FT_SetTimeouts(FT_HANDLE handle, uint32_t readTimeoutMs, uint32_t writeTimeoutMs);
FT_STATUS FT_EE_Read(FT_HANDLE handle, FtProgramData* data);
FT_STATUS FT_EE_Program(FT_HANDLE handle, FtProgramData* data);
FT_STATUS FT_ResetPort(FT_HANDLE handle);
FT_STATUS FT_SetBitMode(FT_HANDLE handle, uint8_t mask, uint8_t mode);
FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, uint8_t wordLength, uint8_t stopBits, uint8_t parity);
FT_STATUS FT_SetFlowControl(FT_HANDLE handle, uint16_t flowControl, uint8_t xon, uint8_t xoff);
FT_STATUS FT_SetBaudRate(FT_HANDLE handle, uint32_t baudRate);
// Receive-queue count: bytes that FT_Read can deliver now. When none wait and the previous call was
// also a status query that found none, the call may block for up to 1 ms (woken early when bytes
// arrive), so a caller that polls in a loop does not burn a core.
FT_STATUS FT_GetStatus(FT_HANDLE handle, uint32_t* rxBytes, uint32_t* txBytes, uint32_t* eventState);
FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, uint32_t bytesToRead, uint32_t* bytesReturned);
FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, uint32_t bytesToWrite, uint32_t* bytesWritten);
FT_STATUS FT_Close(FT_HANDLE handle);

// Whether the selected device is there for an upgrade, as the window's device line shows it while
// no upgrade runs. Found without opening the device and without counting as a driver call: a
// converter in use elsewhere is left undisturbed, and nothing of it reaches the trace.
enum class DevicePresenceState { Ready, NotFound, NoPermission, Unsupported };
struct DevicePresence {
    DevicePresenceState state = DevicePresenceState::Ready;
    std::string converter;     // chip or kind, e.g. "FT232R", "serial port"; empty when unknown
    std::string serialNumber;  // empty when unknown
    std::string reason;        // why it is not ready, and what to do
};

// Why a call of a backend failed, in the operating system's or the USB library's words
// ("permission denied (install the udev rule ...)", "device busy: ...", "no FTDI converter
// attached"), and whether another program holds the device (the window's device line then says
// "busy"). The backend that failed keeps it; the link takes it into its own record at the call that
// failed, and the outcome takes it from there, so a reason always belongs to the converter whose
// call failed. Empty when none failed.
struct DriverFailure {
    std::string reason;
    bool busy = false;
};

// A backend serves the sixteen operations for one kind of device.
class UsbBackend {
public:
    virtual ~UsbBackend() = default;
    // Whether GetStatus may wait (up to statusWaitMs, woken when bytes arrive) when nothing has
    // arrived. The dispatch allows it only for a status query right after one that found nothing: a
    // caller polling for a reply then costs no CPU, while the query ahead of each write never delays
    // it. The wait is 1 ms, and longer once nothing has come for a while (a station's fixture
    // waiting for its next unit), so a long wait costs no CPU either; bytes still end it at once.
    std::atomic<bool> statusMayWait{true};
    std::atomic<int> statusWaitMs{1};
    virtual FT_STATUS CreateDeviceInfoList(uint32_t* deviceCount) = 0;
    virtual FT_STATUS GetDeviceInfoList(FtDeviceListEntry* list, uint32_t* deviceCount) = 0;
    virtual FT_STATUS Open(int deviceIndex, FT_HANDLE* handle) = 0;
    virtual FT_STATUS Purge(FT_HANDLE handle, uint32_t mask) = 0;
    virtual FT_STATUS SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) = 0;
    virtual FT_STATUS EE_Read(FT_HANDLE handle, FtProgramData* data) = 0;
    virtual FT_STATUS EE_Program(FT_HANDLE handle, FtProgramData* data) = 0;
    virtual FT_STATUS ResetPort(FT_HANDLE handle) = 0;
    virtual FT_STATUS SetBitMode(FT_HANDLE handle, uint8_t mask, uint8_t mode) = 0;
    virtual FT_STATUS SetDataCharacteristics(FT_HANDLE handle, uint8_t bits, uint8_t stop, uint8_t parity) = 0;
    virtual FT_STATUS SetFlowControl(FT_HANDLE handle, uint16_t flow, uint8_t xon, uint8_t xoff) = 0;
    virtual FT_STATUS SetBaudRate(FT_HANDLE handle, uint32_t baud) = 0;
    virtual FT_STATUS GetStatus(FT_HANDLE handle, uint32_t* rx, uint32_t* tx, uint32_t* event) = 0;
    virtual FT_STATUS Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* got) = 0;
    virtual FT_STATUS Write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* written) = 0;
    virtual FT_STATUS Close(FT_HANDLE handle) = 0;
    // The selected device's presence (see DevicePresence). A backend that cannot tell says ready.
    virtual DevicePresence Presence() { return {}; }

    // What this backend says about its own calls; any thread may ask. FT_Open clears the failure.
    // Virtual where a backend that forwards to another (a test's hooks) must give that one's word.
    virtual DriverFailure LastFailure() const;
    void NoteFailure(const std::string& reason);
    void NoteBusy(const std::string& reason);  // a failure: another program holds the device
    virtual void ClearFailure();
    // How the port reset in progress made newly written pin functions take effect, in words for
    // the operator ("the converter's USB port was cycled ..."), when the backend had more than one
    // way. FT_ResetPort writes it to standard error and to the trace.
    virtual void NoteResetWay(const std::string& way);
    virtual std::string TakeResetWay();
    // A port reset that could not make sure new pin functions took effect (the port could not be
    // cycled, a USB reset stood in for it, and the site does not say that is enough) says why and
    // what to do here; FT_ResetPort clears it before each reset. Empty after a reset that applied them.
    virtual void NotePinsUnconfirmed(const std::string& reason);
    virtual std::string PinsUnconfirmed() const;

private:
    mutable std::mutex notesMutex_;
    DriverFailure failure_;
    std::string resetWay_;
    std::string pinsUnconfirmed_;
};

// Whether this site's converters take new pin functions at a USB reset (settings.ini
// PinsTakeEffect = reset): then a USB reset that stands in for a port cycle counts as applying them.
void UsbSetPinsTakeEffectAtReset(bool atReset);
bool UsbPinsTakeEffectAtReset();

// Chooses the backend by device string. Returns 0, or -1 with a message in *error naming the
// accepted forms (or why the backend cannot be used, e.g. a scenario file that cannot be read).
int UsbSelectDevice(const std::string& deviceString, std::string* error);
// Installs a backend directly (tests). Takes ownership.
void UsbSetBackend(std::unique_ptr<UsbBackend> backend);
UsbBackend* UsbCurrentBackend();
// The selected backend's device presence; not found when no device is selected. Call it only while
// no upgrade is running.
DevicePresence ProbeSelectedDevice();
// Starts writing every driver call to a trace file (JSON lines); an empty path stops it.
// Returns 0, or -1 when the file cannot be created.
int UsbSetTrace(const std::string& path);
