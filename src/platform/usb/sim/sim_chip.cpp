// The simulated chip: enumeration, open and close, EEPROM, port reset, bit mode and line settings.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ini/ini_utf8.h"
#include "platform/engine/clock.h"
#include "platform/usb/converter_reasons.h"
#include "platform/usb/sim/sim_device.h"

namespace {

// Vendor id in the high half and product id in the low half: EE_Read splits it into 0x0403 and
// 0x6001, while the device list reports it whole.
constexpr uint32_t kVendorProduct = 0x04036001;
constexpr uint32_t kMaxBaud = 3000000;

}  // namespace

// The body reads scenario_, not the parameter, which has been moved from by then. The scenario's
// baud rate is not applied here but by ResetLine at each Open.
SimDevice::SimDevice(SimScenario scenario) : scenario_(std::move(scenario)) {
    chip_.type = scenario_.type;
    chip_.pins = scenario_.pins;
    chip_.serial = scenario_.serial.substr(0, kSimMaxSerial);
    bus_.SetEraseTime(scenario_.eraseTime);
    shiftStart_ = scenario_.shiftStart;
    // NaN marks a shift start that the scenario left unset; only then is the environment asked.
    if (std::isnan(shiftStart_)) {
        std::string ignored;  // a bad ZAL_SIM_SHIFT_START is said where a scenario file is read
        SimShiftStartFromEnvironment(&shiftStart_, &ignored);
    }
}

SimDevice::~SimDevice() { ReleaseScenario(); }

// Call with mutex_ held, once per driver call. Counts run on across opens and start at 1, so a
// rule with nth = 2 fails the second call of that operation and lets the third through. A pulled
// cable fails every operation that asks here, whatever the rules say.
bool SimDevice::CountAndFail(SimOp op) {
    const uint64_t n = ++calls_[static_cast<int>(op)];
    if (pulled_) {
        // As the FTDI backends say it, once, when the converter is found gone.
        if (!pulledSaid_)
            NoteFailure("the converter was disconnected (the simulated unit's cable was pulled after " +
                        std::to_string(pulledAfterBytes_) + " image bytes) while the program called " + SimOpName(op) +
                        ": plug it in again and check the cable");
        pulledSaid_ = true;
        return true;
    }
    return std::any_of(scenario_.fail.begin(), scenario_.fail.end(),
                       [&](const SimFailRule& r) { return r.op == op && r.nth == n; });
}

// Each Open takes a new number, so a handle kept from an earlier open is refused: after 0x5100 is
// closed, the next open gets 0x5101 and 0x5100 no longer matches.
bool SimDevice::ValidHandle(FT_HANDLE handle) const {
    return chip_.open && handle != nullptr && reinterpret_cast<uintptr_t>(handle) == handle_;
}

FT_STATUS SimDevice::CreateDeviceInfoList(uint32_t* deviceCount) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The count goes up before the arguments are checked, so a call with a bad argument still
    // moves the Fail rules on by one.
    if (CountAndFail(SimOp::kCreateDeviceInfoList)) return FT_IO_ERROR;
    if (deviceCount == nullptr) return FT_INVALID_PARAMETER;
    *deviceCount = scenario_.count;
    // The device link opens nothing from an empty list: this is where the reason is known.
    if (scenario_.count == 0) NoteFailure("no simulated converter attached (the scenario's Count is 0)");
    return FT_OK;
}

DevicePresence SimDevice::Presence() {
    std::lock_guard<std::mutex> lock(mutex_);
    DevicePresence presence;
    if (scenario_.count == 0) {
        presence.state = DevicePresenceState::NotFound;
        presence.reason = "no simulated converter attached (the scenario's Count is 0)";
        return presence;
    }
    if (pulled_) {
        presence.state = DevicePresenceState::NotFound;
        presence.reason = "the simulated converter's cable is pulled";
        return presence;
    }
    presence.converter = std::string("simulated ") + FtdiChipName(scenario_.type);
    presence.serialNumber = chip_.serial;
    return presence;
}

FT_STATUS SimDevice::GetDeviceInfoList(FtDeviceListEntry* list, uint32_t* deviceCount) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (CountAndFail(SimOp::kGetDeviceInfoList)) return FT_IO_ERROR;
    // The list must have room for scenario_.count entries: the value in *deviceCount on entry is
    // not read as a limit. A null list is accepted only when there are no devices to report.
    if (deviceCount == nullptr || (list == nullptr && scenario_.count > 0)) return FT_INVALID_PARAMETER;
    for (uint32_t i = 0; i < scenario_.count; ++i) {
        FtDeviceListEntry& e = list[i];
        e = FtDeviceListEntry{};
        e.flags = (i == 0 && chip_.open) ? 1u : 0u;
        e.type = scenario_.type;
        e.id = kVendorProduct;
        e.locationId = 0x11 + i;
        // The first device shows the EEPROM's serial number; the others get made-up ones that
        // differ by index, so i = 1 gives ZS000002.
        const std::string serial = i == 0 ? chip_.serial : "ZS" + std::string(5, '0') + std::to_string(i + 1);
        Utf8CopyBounded(serial, e.serialNumber, sizeof e.serialNumber);
        Utf8CopyBounded(chip_.description, e.description, sizeof e.description);
        e.handle = (i == 0 && chip_.open) ? reinterpret_cast<FT_HANDLE>(handle_) : nullptr;
    }
    *deviceCount = scenario_.count;
    return FT_OK;
}

FT_STATUS SimDevice::Open(int deviceIndex, FT_HANDLE* handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (CountAndFail(SimOp::kOpen)) return FT_IO_ERROR;
    if (handle == nullptr) return FT_INVALID_PARAMETER;
    if (deviceIndex < 0 || static_cast<uint32_t>(deviceIndex) >= scenario_.count) {
        NoteFailure(scenario_.count == 0 ? "no simulated converter attached (the scenario's Count is 0)"
                                         : "no simulated converter with index " + std::to_string(deviceIndex));
        return FT_DEVICE_NOT_FOUND;
    }
    if (chip_.open) return FT_DEVICE_NOT_OPENED;  // a device is opened by one owner at a time
    if (!ClaimScenario()) return FT_DEVICE_NOT_OPENED;
    // The served count is read only once the scenario file is locked, so another program cannot
    // hold the same scenario meanwhile. If reading fails the lock is given back here, because no
    // handle exists that Close could be called with.
    if (!LoadUnitsServed()) {
        ReleaseScenario();
        return FT_DEVICE_NOT_OPENED;
    }
    busUnitTaken_ = false;
    pulled_ = pulledSaid_ = false;
    const double now = ClockNow();
    // Taken before ResetLine and the open flag change the state, so that AfterLineChange can
    // compare old with new. A scenario whose rate is 115200 therefore enters XMODEM mode by the
    // open itself.
    const bool wasXmodem = XmodemMode();
    ResetLine();
    chip_.open = true;
    chip_.openedIndex = deviceIndex;
    ++chip_.opens;
    handle_ = nextHandle_++;
    *handle = reinterpret_cast<FT_HANDLE>(handle_);
    AfterLineChange(wasXmodem, now);
    return FT_OK;
}

// Covers the line settings only: time-outs, EEPROM contents and the counters in chip_ keep their
// values from the previous open.
void SimDevice::ResetLine() {
    chip_.bitMask = 0;
    chip_.bitMode = FT_BITMODE_RESET;
    chip_.baud = scenario_.baud;
    chip_.dataBits = FT_BITS_8;
    chip_.stopBits = 0;
    chip_.parity = FT_PARITY_NONE;
    chip_.flow = FT_FLOW_NONE;
    chip_.xon = 0;
    chip_.xoff = 0;
}

FT_STATUS SimDevice::Close(FT_HANDLE handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A converter that was pulled fails this too, yet the handle is released all the same.
    if (CountAndFail(SimOp::kClose) && !pulled_) return FT_IO_ERROR;
    // A close failed by a rule has returned before this point, with the handle still valid and the
    // scenario still locked, so the caller can try again.
    if (!ValidHandle(handle)) return FT_INVALID_HANDLE;
    const double now = ClockNow();
    const bool wasXmodem = XmodemMode();
    chip_.open = false;
    ++chip_.closes;
    handle_ = 0;
    ReleaseScenario();
    AfterLineChange(wasXmodem, now);
    // Comes after the line has changed state, since no more bytes can follow: a frame still
    // unfinished is now recorded as malformed.
    bus_.Finish();
    if (pulled_) {
        // The next unit's converter is plugged in again.
        pulled_ = pulledSaid_ = false;
        // The error reports the pulled cable, but the device is closed by now; closing the same
        // handle again would not find it valid.
        return FT_IO_ERROR;
    }
    return FT_OK;
}

FT_STATUS SimDevice::Purge(FT_HANDLE handle, uint32_t mask) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (CountAndFail(SimOp::kPurge)) return FT_IO_ERROR;
    if (!ValidHandle(handle)) return FT_INVALID_HANDLE;
    // Bits other than RX and TX are refused, while a mask of 0 is accepted and counted. TX alone
    // is only noted in lastPurgeMask and removes nothing.
    if ((mask & ~(FT_PURGE_RX | FT_PURGE_TX)) != 0) return FT_INVALID_PARAMETER;
    ++chip_.purges;
    chip_.lastPurgeMask = mask;
    if (mask & FT_PURGE_RX) {
        // Bytes still on their way from the target are not in the chip yet: they stay.
        const double now = ClockNow();
        // Transfer requests due by now are queued first, so that those which have arrived are
        // purged too. With five bytes queued and three arrived, the two on their way stay.
        AdvanceTarget(now);
        rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(ArrivedLocked(now)));
    }
    return FT_OK;
}

FT_STATUS SimDevice::SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (CountAndFail(SimOp::kSetTimeouts)) return FT_IO_ERROR;
    if (!ValidHandle(handle)) return FT_INVALID_HANDLE;
    chip_.readTimeoutMs = readMs;
    chip_.writeTimeoutMs = writeMs;
    return FT_OK;
}

FT_STATUS SimDevice::EE_Read(FT_HANDLE handle, FtProgramData* data) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (CountAndFail(SimOp::kEeRead)) return FT_IO_ERROR;
    if (!ValidHandle(handle)) return FT_INVALID_HANDLE;
    if (data == nullptr) return FT_INVALID_PARAMETER;
    data->vendorId = static_cast<uint16_t>(kVendorProduct >> 16);
    data->productId = static_cast<uint16_t>(kVendorProduct & 0xFFFF);
    // The sizes are fixed here, not taken from the caller: the buffers in data must hold at least
    // 32, 16 and 64 bytes, and the serial number's kSimMaxSerial + 1.
    Utf8CopyBounded(chip_.manufacturer, data->manufacturer, 32);
    Utf8CopyBounded(chip_.manufacturerId, data->manufacturerId, 16);
    Utf8CopyBounded(chip_.description, data->description, 64);
    // The serial number comes back as long as it was programmed (at most kSimMaxSerial).
    Utf8CopyBounded(chip_.serial, data->serialNumber, kSimMaxSerial + 1);
    data->cbus0 = chip_.pins[0];
    data->cbus1 = chip_.pins[1];
    data->cbus2 = chip_.pins[2];
    data->cbus3 = chip_.pins[3];
    return FT_OK;
}

FT_STATUS SimDevice::EE_Program(FT_HANDLE handle, FtProgramData* data) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (CountAndFail(SimOp::kEeProgram)) return FT_IO_ERROR;
    if (!ValidHandle(handle)) return FT_INVALID_HANDLE;
    if (data == nullptr) return FT_INVALID_PARAMETER;
    // As the FTDI backends do: the pins change, the strings never (the record's serial number is
    // cut to 15 characters, and written back it would rename the converter).
    chip_.pins = {data->cbus0, data->cbus1, data->cbus2, data->cbus3};
    ++chip_.programs;
    return FT_OK;
}

// Succeeds whether or not the port can be cycled; PortCycle changes only what is noted for the
// user. The handle and line settings are left alone. Without a port cycle, the pins are also noted
// as unconfirmed unless the site's settings say a USB reset is enough.
FT_STATUS SimDevice::ResetPort(FT_HANDLE handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (CountAndFail(SimOp::kResetPort)) return FT_IO_ERROR;
    if (!ValidHandle(handle)) return FT_INVALID_HANDLE;
    ++chip_.resets;
    if (!scenario_.portCycle) {
        const std::string way =
            "the converter's new pin functions were applied by a USB reset, not by cycling its "
            "port (the simulated converter's port cannot be cycled: PortCycle = 0)";
        if (UsbPinsTakeEffectAtReset()) {
            NoteResetWay(way +
                         "; this site's settings say its converters take new pins at a USB reset "
                         "(PinsTakeEffect = reset)");
        } else {
            NoteResetWay(way);
            NotePinsUnconfirmed(PinsUnconfirmedReason(
                "the simulated converter's port cannot be cycled: PortCycle = 0",
                "add this user to the group the udev rule names, or cycle the converter by hand (unplug it and plug "
                "it in again)"));
        }
    }
    return FT_OK;
}

FT_STATUS SimDevice::SetBitMode(FT_HANDLE handle, uint8_t mask, uint8_t mode) {
    // Waits before taking the lock, so that other threads are not shut out while bytes go out. The
    // wait also comes before the handle check, so a call that is then refused may have waited too.
    DrainTransmitter();
    std::lock_guard<std::mutex> lock(mutex_);
    if (CountAndFail(SimOp::kSetBitMode)) return FT_IO_ERROR;
    if (!ValidHandle(handle)) return FT_INVALID_HANDLE;
    const double now = ClockNow();
    const bool wasXmodem = XmodemMode();
    // What the target sent up to now belongs to the old mode, so it is worked out before the mode
    // changes.
    AdvanceTarget(now);
    chip_.bitMask = mask;
    chip_.bitMode = mode;
    AfterLineChange(wasXmodem, now);
    return FT_OK;
}

FT_STATUS SimDevice::SetDataCharacteristics(FT_HANDLE handle, uint8_t bits, uint8_t stop, uint8_t parity) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (CountAndFail(SimOp::kSetDataCharacteristics)) return FT_IO_ERROR;
    if (!ValidHandle(handle)) return FT_INVALID_HANDLE;
    // Checked before anything is stored, so a refused call leaves all three settings as they were.
    // The stop value is a code, not a count: 0 and 2 pass, 1 is refused. No XMODEM check follows,
    // as the mode depends on open state, bit mode and rate.
    if ((bits != 7 && bits != 8) || (stop != 0 && stop != 2) || parity > 4) return FT_INVALID_PARAMETER;
    chip_.dataBits = bits;
    chip_.stopBits = stop;
    chip_.parity = parity;
    return FT_OK;
}

FT_STATUS SimDevice::SetFlowControl(FT_HANDLE handle, uint16_t flow, uint8_t xon, uint8_t xoff) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (CountAndFail(SimOp::kSetFlowControl)) return FT_IO_ERROR;
    if (!ValidHandle(handle)) return FT_INVALID_HANDLE;
    chip_.flow = flow;
    chip_.xon = xon;
    chip_.xoff = xoff;
    return FT_OK;
}

FT_STATUS SimDevice::SetBaudRate(FT_HANDLE handle, uint32_t baud) {
    DrainTransmitter();
    std::lock_guard<std::mutex> lock(mutex_);
    if (CountAndFail(SimOp::kSetBaudRate)) return FT_IO_ERROR;
    if (!ValidHandle(handle)) return FT_INVALID_HANDLE;
    // Rates from 1 to 3000000 pass; 3000001 is refused and the old rate stays in force.
    if (baud == 0 || baud > kMaxBaud) return FT_INVALID_BAUD_RATE;
    const double now = ClockNow();
    const bool wasXmodem = XmodemMode();
    // Same order as in SetBitMode: going from 115200 to 60000, requests already due are queued at
    // the old rate before AfterLineChange handles the end of XMODEM mode.
    AdvanceTarget(now);
    chip_.baud = baud;
    AfterLineChange(wasXmodem, now);
    return FT_OK;
}
