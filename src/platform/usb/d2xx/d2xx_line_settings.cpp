// Baud rate, bit mode, frame and flow control through the library. A rate or bit mode change waits
// until the transmitter is empty, so no byte still in the chip goes out under the new setting (and
// the zero byte of a break really holds the line low for its nine bit times). Each setting is kept,
// to be applied again when the converter comes back from a port cycle.
#include <chrono>
#include <thread>

#include "platform/usb/d2xx/d2xx_backend.h"
#include "platform/usb/line_settings_reapply.h"

namespace {

using Clock = std::chrono::steady_clock;

// The chip's transmit buffer drains in under 50 ms at 60000 baud.
constexpr auto kTransmitterDrainLimit = std::chrono::milliseconds(1000);

}  // namespace

FT_STATUS D2xxBackend::WaitTransmitterEmpty() {
    const Clock::time_point deadline = Clock::now() + kTransmitterDrainLimit;
    for (;;) {
        DWORD rx = 0, tx = 0, event = 0, modem = 0;
        if (FT_STATUS st = Check("FT_GetStatus", lib_->GetStatus(session_.device, &rx, &tx, &event)); st != FT_OK) {
            return st;
        }
        if (tx == 0) {
            if (FT_STATUS st = Check("FT_GetModemStatus", lib_->GetModemStatus(session_.device, &modem)); st != FT_OK) {
                return st;
            }
            if ((modem & kD2xxLineStatusTransmitterEmpty) != 0) return FT_OK;
        }
        // A transmitter held up (e.g. by flow control) does not hold the caller forever, and the
        // change it waits for is not made: bytes still in the chip would go out at the new rate.
        if (Clock::now() >= deadline) {
            NoteFailure("the converter's transmitter did not empty within 1 s");
            return FT_IO_ERROR;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

FT_STATUS D2xxBackend::SetBaudRate(FT_HANDLE handle, uint32_t baud) {
    Session* s = nullptr;
    if (FT_STATUS st = UsableSession(handle, &s); st != FT_OK) return st;
    if (FT_STATUS st = WaitTransmitterEmpty(); st != FT_OK) return st;
    const FT_STATUS st = Check("FT_SetBaudRate", lib_->SetBaudRate(s->device, baud));
    if (st == FT_OK) {
        s->settings.baudSet = true;
        s->settings.baud = baud;
    }
    return st;
}

FT_STATUS D2xxBackend::SetBitMode(FT_HANDLE handle, uint8_t mask, uint8_t mode) {
    Session* s = nullptr;
    if (FT_STATUS st = UsableSession(handle, &s); st != FT_OK) return st;
    if (FT_STATUS st = WaitTransmitterEmpty(); st != FT_OK) return st;
    const FT_STATUS st = Check("FT_SetBitMode", lib_->SetBitMode(s->device, mask, mode));
    if (st == FT_OK) {
        s->settings.bitModeSet = true;
        s->settings.bitMask = mask;
        s->settings.bitMode = mode;
    }
    return st;
}

FT_STATUS D2xxBackend::SetDataCharacteristics(FT_HANDLE handle, uint8_t bits, uint8_t stop, uint8_t parity) {
    Session* s = nullptr;
    if (FT_STATUS st = UsableSession(handle, &s); st != FT_OK) return st;
    const FT_STATUS st =
        Check("FT_SetDataCharacteristics", lib_->SetDataCharacteristics(s->device, bits, stop, parity));
    if (st == FT_OK) {
        s->settings.lineSet = true;
        s->settings.bits = bits;
        s->settings.stop = stop;
        s->settings.parity = parity;
    }
    return st;
}

FT_STATUS D2xxBackend::SetFlowControl(FT_HANDLE handle, uint16_t flow, uint8_t xon, uint8_t xoff) {
    Session* s = nullptr;
    if (FT_STATUS st = UsableSession(handle, &s); st != FT_OK) return st;
    const FT_STATUS st = Check("FT_SetFlowControl", lib_->SetFlowControl(s->device, flow, xon, xoff));
    if (st == FT_OK) {
        s->settings.flowSet = true;
        s->settings.flow = flow;
        s->settings.xon = xon;
        s->settings.xoff = xoff;
    }
    return st;
}

FT_STATUS D2xxBackend::ApplySettings() {
    const LineSettings& l = session_.settings;
    const D2xxHandle d = session_.device;
    LineSettingSteps steps;
    if (l.timeoutsSet)
        steps.timing = [&] { return Check("FT_SetTimeouts", lib_->SetTimeouts(d, l.readMs, l.writeMs)); };
    if (l.bitModeSet) steps.bitMode = [&] { return Check("FT_SetBitMode", lib_->SetBitMode(d, l.bitMask, l.bitMode)); };
    if (l.lineSet) {
        steps.frame = [&] {
            return Check("FT_SetDataCharacteristics", lib_->SetDataCharacteristics(d, l.bits, l.stop, l.parity));
        };
    }
    if (l.flowSet)
        steps.flow = [&] { return Check("FT_SetFlowControl", lib_->SetFlowControl(d, l.flow, l.xon, l.xoff)); };
    if (l.baudSet) steps.baudRate = [&] { return Check("FT_SetBaudRate", lib_->SetBaudRate(d, l.baud)); };
    return ReapplyLineSettings(steps);
}
