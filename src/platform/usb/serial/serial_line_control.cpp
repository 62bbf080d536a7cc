// Baud rate, frame and flow control of the port. A rate change first lets the bytes already
// written leave the port (bounded), so none goes out at the new rate.
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/usb/serial/serial_backend.h"
#include "platform/usb/serial/serial_line_settings.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kDrainLimit = std::chrono::milliseconds(1000);

// tcdrain alone could wait forever on output that cannot leave (a peer that does not read), so
// it is called only once the kernel's output queue is empty, to wait out the last characters
// in the hardware.
void DrainOutput(int fd) {
    const Clock::time_point deadline = Clock::now() + kDrainLimit;
    for (;;) {
        int queued = 0;
        if (ioctl(fd, TIOCOUTQ, &queued) != 0) return;
        if (queued == 0) {
            tcdrain(fd);
            return;
        }
        if (Clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

FT_STATUS SerialBackend::SetBaudRate(FT_HANDLE handle, uint32_t baud) {
    Session* session = SessionFor(handle);
    if (session == nullptr) return FT_INVALID_HANDLE;
    if (baud == 0) return FT_INVALID_BAUD_RATE;
    DrainOutput(session->fd);
    if (SerialSetLineRate(session->fd, baud) != 0) return errno == EINVAL ? FT_INVALID_BAUD_RATE : FT_IO_ERROR;
    return FT_OK;
}

FT_STATUS SerialBackend::SetDataCharacteristics(FT_HANDLE handle, uint8_t bits, uint8_t stop, uint8_t parity) {
    Session* session = SessionFor(handle);
    if (session == nullptr) return FT_INVALID_HANDLE;
    // termios has no one and a half stop bits.
    if (bits < 5 || bits > 8 || (stop != FT_STOP_BITS_1 && stop != FT_STOP_BITS_2) || parity > 4) {
        return FT_INVALID_PARAMETER;
    }
    const uint8_t stopBits = stop == FT_STOP_BITS_2 ? 2 : 1;
    return SerialSetFrame(session->fd, bits, stopBits, parity) == 0 ? FT_OK : FT_IO_ERROR;
}

FT_STATUS SerialBackend::SetFlowControl(FT_HANDLE handle, uint16_t flow, uint8_t xon, uint8_t xoff) {
    Session* session = SessionFor(handle);
    if (session == nullptr) return FT_INVALID_HANDLE;
    SerialFlow mode = SerialFlow::kNone;
    switch (flow) {
    case FT_FLOW_NONE: mode = SerialFlow::kNone; break;
    case FT_FLOW_RTS_CTS: mode = SerialFlow::kRtsCts; break;
    case FT_FLOW_XON_XOFF: mode = SerialFlow::kXonXoff; break;
    case FT_FLOW_DTR_DSR: return FT_NOT_SUPPORTED;  // termios has no DTR/DSR handshake
    default: return FT_INVALID_PARAMETER;
    }
    return SerialSetFlow(session->fd, mode, xon, xoff) == 0 ? FT_OK : FT_IO_ERROR;
}
