// Finding, opening, configuring and closing the converter. The chip's four configurable pins live
// in its EEPROM: the bus configuration drives them as outputs held high, the direct configuration
// gives them their signal functions (the third is the transmit enable). A change rewrites the
// EEPROM and resets the port; closing always leaves the chip in the direct configuration.
#include <cstring>
#include <memory>
#include <new>

#include "link/device_link.h"

DeviceLink deviceLink;

namespace {

constexpr uint32_t kReadTimeoutMs = 5000;
constexpr uint32_t kWriteTimeoutMs = 1000;
constexpr size_t kSerialNumberKeep = 15;

struct PinSet {
    uint8_t pins[4];
};
constexpr PinSet kBusPins{{FT_CBUS_IOMODE, FT_CBUS_IOMODE, FT_CBUS_IOMODE, FT_CBUS_IOMODE}};
constexpr PinSet kDirectPins{{FT_CBUS_RXLED, FT_CBUS_TXLED, FT_CBUS_TXDEN, FT_CBUS_PWRON}};

// The text buffers the record points at while one operation reads and writes the EEPROM.
struct EepromTexts {
    char manufacturer[32];
    char manufacturerId[16];
    char description[64];
    char serialNumber[1600];
};

bool ReadEeprom(EepromTexts& texts) {
    std::memset(&texts, 0, sizeof texts);
    FtProgramData& record = deviceLink.eeprom;
    record.signature1 = 0x00000000;
    record.signature2 = 0xFFFFFFFF;
    record.version = 2;
    record.manufacturer = texts.manufacturer;
    record.manufacturerId = texts.manufacturerId;
    record.description = texts.description;
    record.serialNumber = texts.serialNumber;
    if (!StoreStatus(FT_EE_Read(deviceLink.handle, &record))) return false;
    // The record's serial number keeps at most 15 characters; the program call never writes it
    // back, so a longer one stays whole in the chip.
    std::memset(texts.serialNumber + kSerialNumberKeep, 0, sizeof texts.serialNumber - kSerialNumberKeep);
    return true;
}

void ForgetEepromTexts() {
    FtProgramData& record = deviceLink.eeprom;
    record.manufacturer = record.manufacturerId = record.description = record.serialNumber = nullptr;
}

void SetPins(const PinSet& set) {
    deviceLink.eeprom.cbus0 = set.pins[0];
    deviceLink.eeprom.cbus1 = set.pins[1];
    deviceLink.eeprom.cbus2 = set.pins[2];
    deviceLink.eeprom.cbus3 = set.pins[3];
}

OpenResult CloseAfterFailure() {
    CloseDevice();
    return OpenResult::Failed;
}

// Reads the EEPROM and, when the chip's pins are not the wanted set, writes the set and resets the
// port so it takes effect. Pin 2 alone decides: it is the transmit enable in the direct
// configuration. True when the chip has the wanted pins, already or now.
bool GivePins(const PinSet& wanted) {
    const FT_HANDLE h = deviceLink.handle;
    const bool bus = wanted.pins[2] != FT_CBUS_TXDEN;
    EepromTexts texts;
    bool ok = ReadEeprom(texts);
    if (ok) deviceLink.busPinsStored = deviceLink.eeprom.cbus2 != FT_CBUS_TXDEN;
    if (ok && deviceLink.eeprom.cbus2 != wanted.pins[2]) {
        SetPins(wanted);
        // Until the write is known to be whole, the EEPROM may hold either configuration.
        deviceLink.busPinsStored = true;
        ok = StoreStatus(FT_EE_Program(h, &deviceLink.eeprom));
        if (ok) deviceLink.busPinsStored = bus;
        ok = ok && StoreStatus(FT_ResetPort(h));
        if (!ok && !bus && !deviceLink.busPinsStored) deviceLink.pinsAwaitReplug = true;
        // Bus frames get no reply that would tell pins that never switched: the verdict must know.
        const std::string unconfirmed = ok && bus ? UsbCurrentBackend()->PinsUnconfirmed() : "";
        if (!unconfirmed.empty()) {
            deviceLink.pinsUnconfirmed = true;
            deviceLink.pinsUnconfirmedReason = unconfirmed;
        }
    }
    ForgetEepromTexts();
    return ok;
}

// Steps 9 to 14 for a chip with EEPROM configuration. False when a driver call failed.
bool ConfigureChip(int mode) {
    const FT_HANDLE h = deviceLink.handle;
    if (!GivePins(mode == kDeviceModeBus ? kBusPins : kDirectPins)) return false;
    const uint8_t bitMode = mode == kDeviceModeBus ? FT_BITMODE_CBUS_BITBANG : FT_BITMODE_RESET;
    return StoreStatus(FT_SetBitMode(h, 0xFF, bitMode)) &&
           StoreStatus(FT_SetDataCharacteristics(h, FT_BITS_8, FT_STOP_BITS_2, FT_PARITY_NONE)) &&
           StoreStatus(FT_SetFlowControl(h, FT_FLOW_NONE, 0, 0));
}

OpenResult NotFoundOrOpened(OpenResult result) {
    deviceLink.openFailed = true;
    // A list that names no device is no failed call, but the backend says why it found none.
    KeepDriverFailure();
    return result;
}

// Steps 1 to 14 of the open.
OpenResult OpenAndConfigure(int mode) {
    uint32_t count = 0;
    if (!StoreStatus(FT_CreateDeviceInfoList(&count))) return NotFoundOrOpened(OpenResult::NotFound);
    // With no device attached there is no first entry to read.
    if (count == 0) return NotFoundOrOpened(OpenResult::NotFound);

    std::unique_ptr<FtDeviceListEntry[]> list(new (std::nothrow) FtDeviceListEntry[count]());
    if (!list) return NotFoundOrOpened(OpenResult::NotFound);
    uint32_t filled = count;
    if (!StoreStatus(FT_GetDeviceInfoList(list.get(), &filled))) return NotFoundOrOpened(OpenResult::NotFound);
    if (filled == 0) return NotFoundOrOpened(OpenResult::NotFound);
    deviceLink.deviceType = list[0].type;
    std::memcpy(deviceLink.serialNumber, list[0].serialNumber, sizeof deviceLink.serialNumber);
    deviceLink.serialNumber[sizeof deviceLink.serialNumber - 1] = 0;
    list.reset();

    FT_HANDLE handle = nullptr;
    if (!StoreStatus(FT_Open(0, &handle))) {
        deviceLink.handle = nullptr;
        return NotFoundOrOpened(OpenResult::Failed);
    }
    deviceLink.handle = handle;

    if (!StoreStatus(FT_Purge(handle, FT_PURGE_RX))) return CloseAfterFailure();
    if (!StoreStatus(FT_SetTimeouts(handle, kReadTimeoutMs, kWriteTimeoutMs))) return CloseAfterFailure();
    // A chip without EEPROM configuration is used as it is.
    if (deviceLink.deviceType == kDeviceTypeNoPinConfiguration) return OpenResult::Opened;
    if (!ConfigureChip(mode)) return CloseAfterFailure();
    return OpenResult::Opened;
}

}  // namespace

void KeepDriverFailure() {
    const UsbBackend* backend = UsbCurrentBackend();
    deviceLink.failure = backend != nullptr ? backend->LastFailure() : DriverFailure{"no device selected", false};
}

int IsDeviceOpen() { return deviceLink.handle != nullptr ? 1 : 0; }

OpenResult OpenDevice(int mode) {
    deviceLink.pinsLeftChanged = false;
    deviceLink.pinsAwaitReplug = false;
    deviceLink.busPinsStored = false;
    deviceLink.pinsUnconfirmed = false;
    deviceLink.pinsUnconfirmedReason.clear();
    deviceLink.failure = {};
    deviceLink.serialNumber[0] = 0;
    // Kept apart from the failure classes (a segmented run fails with the same class whether or
    // not it reached the device), so a front end can tell "nothing was found or opened" from a
    // device that was opened and then failed.
    deviceLink.openFailed = false;
    return OpenAndConfigure(mode);
}

CloseResult CloseDevice() {
    if (!IsDeviceOpen()) return CloseResult::NotOpen;
    const FT_HANDLE h = deviceLink.handle;
    deviceLink.pinsLeftChanged = false;
    if (deviceLink.deviceType != kDeviceTypeNoPinConfiguration) {
        // Failures here are recorded and otherwise ignored: the handle must be closed regardless.
        // A chip whose EEPROM may still hold the bus configuration is remembered, so the operator
        // hears of it: another program would find its transmit enable gone. One whose EEPROM
        // never left the direct configuration (a cable pulled in a direct upgrade, a blank
        // EEPROM) has nothing to put back.
        StoreStatus(FT_SetBitMode(h, 0xFF, FT_BITMODE_RESET));
        deviceLink.pinsLeftChanged = !GivePins(kDirectPins) && deviceLink.busPinsStored;
    }
    const bool closed = StoreStatus(FT_Close(h));
    deviceLink.handle = nullptr;
    return closed ? CloseResult::Closed : CloseResult::DriverFailed;
}
