// Baud rate, bit mode, frame and flow control. A rate or bit mode change waits until the
// transmitter is empty, so no byte still in the chip goes out under the new setting (and the
// zero byte of a break really holds the line low for its nine bit times).
#include <ftdi.h>

#include <chrono>
#include <climits>
#include <thread>

#include "platform/usb/ftdi/ftdi_backend.h"
#include "platform/usb/ftdi/ftdi_packet.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned char kLatencyTimerMs = 2;  // every short reply otherwise waits up to 16 ms
// The chip's 256-byte transmit buffer drains in under 50 ms at 60000 baud.
constexpr auto kTransmitterDrainLimit = std::chrono::milliseconds(1000);

}  // namespace

FT_STATUS FtdiBackend::WaitTransmitterEmpty() {
    const Clock::time_point deadline = Clock::now() + kTransmitterDrainLimit;
    for (;;) {
        unsigned short status = 0;
        if (ftdi_poll_modem_status(ctx_, &status) != 0) return LibftdiFailed(FT_IO_ERROR, "report its modem status");
        if ((status & kModemStatusTransmitterEmpty) != 0) return FT_OK;
        // A transmitter held up (e.g. by flow control) does not hold the caller forever, and the
        // change it waits for is not made: bytes still in the chip would go out at the new rate.
        if (Clock::now() >= deadline) {
            UsbSetFailureReason("the converter's transmitter did not empty within 1 s");
            return FT_IO_ERROR;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

FT_STATUS FtdiBackend::ApplyBaudRate(uint32_t baud) {
    if (baud == 0 || baud > INT_MAX) return FT_INVALID_BAUD_RATE;
    // libftdi multiplies the rate by 4 whenever any bit mode is on, for the bit-bang clock. The
    // CBUS bit mode leaves the UART running, so there the rate must reach the chip as it is.
    const unsigned char bitbang = ctx_->bitbang_enabled;
    if (session_.settings.bitMode == FT_BITMODE_CBUS_BITBANG) ctx_->bitbang_enabled = 0;
    const int rc = ftdi_set_baudrate(ctx_, static_cast<int>(baud));
    ctx_->bitbang_enabled = bitbang;
    if (rc == -1) return FT_INVALID_BAUD_RATE;
    return rc == 0 ? FT_OK : LibftdiFailed(FT_IO_ERROR, "set its baud rate");
}

FT_STATUS FtdiBackend::ApplyBitMode(uint8_t mask, uint8_t mode) {
    return ftdi_set_bitmode(ctx_, mask, mode) == 0 ? FT_OK : LibftdiFailed(FT_IO_ERROR, "set its bit mode");
}

FT_STATUS FtdiBackend::ApplyLine(uint8_t bits, uint8_t stop, uint8_t parity) {
    if ((bits != 7 && bits != 8) || stop > 2 || parity > 4) return FT_INVALID_PARAMETER;
    const auto stopBits = stop == 0 ? STOP_BIT_1 : stop == 1 ? STOP_BIT_15 : STOP_BIT_2;
    const int rc = ftdi_set_line_property2(ctx_, static_cast<ftdi_bits_type>(bits), stopBits,
                                           static_cast<ftdi_parity_type>(parity), BREAK_OFF);
    return rc == 0 ? FT_OK : LibftdiFailed(FT_IO_ERROR, "set its data bits, stop bits and parity");
}

FT_STATUS FtdiBackend::ApplyFlow(uint16_t flow, uint8_t xon, uint8_t xoff) {
    int rc = 0;
    switch (flow) {
    case FT_FLOW_NONE: rc = ftdi_setflowctrl(ctx_, SIO_DISABLE_FLOW_CTRL); break;
    case FT_FLOW_RTS_CTS: rc = ftdi_setflowctrl(ctx_, SIO_RTS_CTS_HS); break;
    case FT_FLOW_DTR_DSR: rc = ftdi_setflowctrl(ctx_, SIO_DTR_DSR_HS); break;
    case FT_FLOW_XON_XOFF: rc = ftdi_setflowctrl_xonxoff(ctx_, xon, xoff); break;
    default: return FT_INVALID_PARAMETER;
    }
    return rc == 0 ? FT_OK : LibftdiFailed(FT_IO_ERROR, "set its flow control");
}

FT_STATUS FtdiBackend::ApplySettings() {
    if (ftdi_set_latency_timer(ctx_, kLatencyTimerMs) != 0) return LibftdiFailed(FT_IO_ERROR, "set its latency timer");
    const FtdiLineSettings& s = session_.settings;
    // The bit mode before the rate: the rate depends on it.
    FT_STATUS status = ApplyBitMode(s.bitMask, s.bitMode);
    if (status == FT_OK) status = ApplyLine(s.bits, s.stop, s.parity);
    if (status == FT_OK) status = ApplyFlow(s.flow, s.xon, s.xoff);
    if (status == FT_OK) status = ApplyBaudRate(s.baud);
    return status;
}

FT_STATUS FtdiBackend::SetBaudRate(FT_HANDLE handle, uint32_t baud) {
    Session* session = nullptr;
    if (const FT_STATUS usable = UsableSession(handle, &session); usable != FT_OK) return usable;
    if (baud == 0 || baud > INT_MAX) return FT_INVALID_BAUD_RATE;
    FT_STATUS status = WaitTransmitterEmpty();
    if (status == FT_OK) status = ApplyBaudRate(baud);
    if (status == FT_OK) session->settings.baud = baud;
    return status;
}

FT_STATUS FtdiBackend::SetBitMode(FT_HANDLE handle, uint8_t mask, uint8_t mode) {
    Session* session = nullptr;
    if (const FT_STATUS usable = UsableSession(handle, &session); usable != FT_OK) return usable;
    FT_STATUS status = WaitTransmitterEmpty();
    if (status == FT_OK) status = ApplyBitMode(mask, mode);
    if (status == FT_OK) {
        session->settings.bitMask = mask;
        session->settings.bitMode = mode;
    }
    return status;
}

FT_STATUS FtdiBackend::SetDataCharacteristics(FT_HANDLE handle, uint8_t bits, uint8_t stop, uint8_t parity) {
    Session* session = nullptr;
    if (const FT_STATUS usable = UsableSession(handle, &session); usable != FT_OK) return usable;
    const FT_STATUS status = ApplyLine(bits, stop, parity);
    if (status == FT_OK) {
        session->settings.bits = bits;
        session->settings.stop = stop;
        session->settings.parity = parity;
    }
    return status;
}

FT_STATUS FtdiBackend::SetFlowControl(FT_HANDLE handle, uint16_t flow, uint8_t xon, uint8_t xoff) {
    Session* session = nullptr;
    if (const FT_STATUS usable = UsableSession(handle, &session); usable != FT_OK) return usable;
    const FT_STATUS status = ApplyFlow(flow, xon, xoff);
    if (status == FT_OK) {
        session->settings.flow = flow;
        session->settings.xon = xon;
        session->settings.xoff = xoff;
    }
    return status;
}
