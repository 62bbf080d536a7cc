// Baud rate, frame and flow control of the port. A rate change first lets the bytes already
// written leave the port (bounded), so none goes out at the new rate. Any rate is asked of the
// driver as it is: the FTDI virtual COM port driver sets 60000 and 250000 as it sets 115200.
#include <chrono>

#include "platform/usb/com/com_backend.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kDrainLimit = std::chrono::milliseconds(1000);

constexpr uint8_t kStopBits1 = 0;  // the driver operations' codes
constexpr uint8_t kStopBits2 = 2;
constexpr uint16_t kFlowRtsCts = 0x0100;
constexpr uint16_t kFlowDtrDsr = 0x0200;
constexpr uint16_t kFlowXonXoff = 0x0400;

// FlushFileBuffers alone could wait forever on output that cannot leave (a peer holding CTS), so
// it is called only once the driver's transmit queue is empty, to wait out the last characters.
void DrainOutput(HANDLE port) {
    const Clock::time_point deadline = Clock::now() + kDrainLimit;
    for (;;) {
        uint32_t queued = 0;
        if (!ComPortQueues(port, nullptr, &queued)) return;
        if (queued == 0) {
            FlushFileBuffers(port);
            return;
        }
        if (Clock::now() >= deadline) return;
        Sleep(1);
    }
}

// Reads the port's settings, lets change alter them, and writes them back.
template <typename Change>
bool ChangeState(HANDLE port, Change change) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port, &dcb)) return false;
    change(dcb);
    return SetCommState(port, &dcb) != 0;
}

}  // namespace

FT_STATUS ComPortBackend::SetBaudRate(FT_HANDLE handle, uint32_t baud) {
    Session* session = SessionFor(handle);
    if (session == nullptr) return FT_INVALID_HANDLE;
    if (baud == 0) return FT_INVALID_BAUD_RATE;
    DrainOutput(session->port);
    if (!ChangeState(session->port, [baud](DCB& dcb) { dcb.BaudRate = baud; }))
        return GetLastError() == ERROR_INVALID_PARAMETER ? FT_INVALID_BAUD_RATE : FT_IO_ERROR;
    return FT_OK;
}

FT_STATUS ComPortBackend::SetDataCharacteristics(FT_HANDLE handle, uint8_t bits, uint8_t stop, uint8_t parity) {
    Session* session = SessionFor(handle);
    if (session == nullptr) return FT_INVALID_HANDLE;
    if (bits < 5 || bits > 8 || (stop != kStopBits1 && stop != kStopBits2) || parity > 4) {
        return FT_INVALID_PARAMETER;
    }
    // The driver operations' parity codes (none, odd, even, mark, space) are Win32's own.
    const bool set = ChangeState(session->port, [&](DCB& dcb) {
        dcb.ByteSize = bits;
        dcb.StopBits = stop == kStopBits2 ? TWOSTOPBITS : ONESTOPBIT;
        dcb.Parity = parity;
        dcb.fParity = parity != NOPARITY;
    });
    return set ? FT_OK : FT_IO_ERROR;
}

FT_STATUS ComPortBackend::SetFlowControl(FT_HANDLE handle, uint16_t flow, uint8_t xon, uint8_t xoff) {
    Session* session = SessionFor(handle);
    if (session == nullptr) return FT_INVALID_HANDLE;
    if (flow != FT_FLOW_NONE && flow != kFlowRtsCts && flow != kFlowDtrDsr && flow != kFlowXonXoff)
        return FT_INVALID_PARAMETER;
    const bool set = ChangeState(session->port, [&](DCB& dcb) {
        dcb.fOutxCtsFlow = flow == kFlowRtsCts;
        dcb.fRtsControl = flow == kFlowRtsCts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
        dcb.fOutxDsrFlow = flow == kFlowDtrDsr;
        dcb.fDtrControl = flow == kFlowDtrDsr ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_ENABLE;
        dcb.fOutX = flow == kFlowXonXoff;
        dcb.fInX = flow == kFlowXonXoff;
        dcb.XonChar = static_cast<char>(xon);
        dcb.XoffChar = static_cast<char>(xoff);
    });
    return set ? FT_OK : FT_IO_ERROR;
}
