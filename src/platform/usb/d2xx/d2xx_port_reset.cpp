// A port reset after the pin functions were reprogrammed. The chip reads its EEPROM only when it
// enumerates; FTDI's guide gives FT_CyclePort ("the same as disconnecting then reconnecting the
// device") for making it read reprogrammed contents, while FT_ResetPort (a USB reset) leaves the
// old functions in place. So the port is cycled, the converter is waited for and opened again:
// by serial number, or by location when it has none. A library that cannot cycle gets the reset
// the device link has always made, and the operator is told that the pins may not have changed:
// the pin change stays unconfirmed unless the site's settings say its converters take new pins at
// a reset (PinsTakeEffect = reset).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/os/file_access.h"
#include "platform/usb/converter_reasons.h"
#include "platform/usb/d2xx/d2xx_backend.h"

namespace {

using Clock = std::chrono::steady_clock;

// The converter leaves the bus and enumerates again; Windows takes its time to load the driver.
constexpr auto kReappearLimit = std::chrono::seconds(10);
constexpr auto kPoll = std::chrono::milliseconds(50);

}  // namespace

FT_STATUS D2xxBackend::ResetPort(FT_HANDLE handle) {
    Session* s = nullptr;
    if (FT_STATUS st = UsableSession(handle, &s); st != FT_OK) return st;
    const FT_STATUS cycled = lib_->CyclePort(s->device);
    if (cycled == FT_OK) return CycleAndReopen();
    const bool atReset = UsbPinsTakeEffectAtReset();
    std::fprintf(stderr, "%s: FT_CyclePort returned %s: the converter gets a USB reset instead (FT_ResetPort); %s\n",
                 ProgramShortName(), D2xxStatusName(cycled).c_str(),
                 atReset
                     ? "this site's settings say its converters take new pins at a USB reset (PinsTakeEffect = reset)"
                     : "its new pin functions take effect when it is next plugged in");
    FT_STATUS st = Check("FT_ResetPort", lib_->ResetPort(s->device));
    if (st == FT_OK && !atReset) {
        NotePinsUnconfirmed(PinsUnconfirmedReason(
            "FT_CyclePort returned " + D2xxStatusName(cycled),
            "install FTDI's current driver package, whose FT_CyclePort cycles the port, or cycle the converter by "
            "hand (unplug it and plug it in again)"));
    }
    if (st == FT_OK) st = ApplySettings();
    return st;
}

FT_STATUS D2xxBackend::CycleAndReopen() {
    // The handle dies with the device's old enumeration.
    CloseDevice();
    const Clock::time_point deadline = Clock::now() + kReappearLimit;
    for (;;) {
        std::this_thread::sleep_for(kPoll);
        std::vector<D2xxListNode> found;
        if (Matching(&found, true) == FT_OK) {
            for (const D2xxListNode& node : found) {
                const std::string serial(node.serialNumber, strnlen(node.serialNumber, sizeof node.serialNumber));
                const bool same = session_.serialNumber.empty() ? node.locationId == session_.locationId
                                                                : serial == session_.serialNumber;
                if (same && OpenDevice(session_.serialNumber, node.locationId) == FT_OK) {
                    session_.locationId = node.locationId;
                    return ApplySettings();
                }
            }
        }
        if (Clock::now() >= deadline) {
            NoteFailure(
                "the converter did not come back within 10 s after its USB port was cycled "
                "(FT_CyclePort): unplug it and plug it in again");
            return FT_DEVICE_NOT_FOUND;
        }
    }
}
