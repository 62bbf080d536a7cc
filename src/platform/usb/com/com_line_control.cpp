// Baud rate, frame and flow control of the port. A rate change first lets the bytes already
// written leave the port (bounded), so none goes out at the new rate. Any rate is asked of the
// driver as it is: the FTDI virtual COM port driver sets 60000 and 250000 as it sets 115200.
#include <chrono>

#include "platform/usb/com/com_backend.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kDrainLimit = std::chrono::milliseconds(1000);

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
    if (bits < 5 || bits > 8 || (stop != FT_STOP_BITS_1 && stop != FT_STOP_BITS_2) || parity > 4) {
        return FT_INVALID_PARAMETER;
    }
    // The driver operations' parity codes (none, odd, even, mark, space) are Win32's own.
    const bool set = ChangeState(session->port, [&](DCB& dcb) {
        dcb.ByteSize = bits;
        dcb.StopBits = stop == FT_STOP_BITS_2 ? TWOSTOPBITS : ONESTOPBIT;
        dcb.Parity = parity;
        dcb.fParity = parity != NOPARITY;
    });
    return set ? FT_OK : FT_IO_ERROR;
}

FT_STATUS ComPortBackend::SetFlowControl(FT_HANDLE handle, uint16_t flow, uint8_t xon, uint8_t xoff) {
    Session* session = SessionFor(handle);
    if (session == nullptr) return FT_INVALID_HANDLE;
    if (flow != FT_FLOW_NONE && flow != FT_FLOW_RTS_CTS && flow != FT_FLOW_DTR_DSR && flow != FT_FLOW_XON_XOFF)
        return FT_INVALID_PARAMETER;
    const bool set = ChangeState(session->port, [&](DCB& dcb) {
        dcb.fOutxCtsFlow = flow == FT_FLOW_RTS_CTS;
        dcb.fRtsControl = flow == FT_FLOW_RTS_CTS ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
        dcb.fOutxDsrFlow = flow == FT_FLOW_DTR_DSR;
        dcb.fDtrControl = flow == FT_FLOW_DTR_DSR ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_ENABLE;
        dcb.fOutX = flow == FT_FLOW_XON_XOFF;
        dcb.fInX = flow == FT_FLOW_XON_XOFF;
        dcb.XonChar = static_cast<char>(xon);
        dcb.XoffChar = static_cast<char>(xoff);
    });
    return set ? FT_OK : FT_IO_ERROR;
}
