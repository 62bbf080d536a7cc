// The simulated target: an XMODEM-CRC receiver at 115200 baud with bit mode off, a bus listener
// otherwise.
#include "platform/usb/sim/sim_device.h"

bool SimDevice::XmodemMode() const {
    return chip_.open && chip_.bitMode == FT_BITMODE_RESET && chip_.baud == kSimXmodemBaud;
}

void SimDevice::AdvanceTarget(double now) {
    // Until the transfer starts, the receiver asks for it RequestDelay after the rate was set and
    // again every few seconds: queue every request that falls due by now, with its own time.
    if (!session_.active || scenario_.silent || scenario_.request.empty() || !xmodem_ || xmodem_->Started()) return;
    const auto* text = reinterpret_cast<const uint8_t*>(scenario_.request.data());
    for (;;) {
        const double at = session_.firstRequestAt + kSimRequestRepeat * session_.requestsSent;
        if (at > now) return;
        QueueFromTarget(text, scenario_.request.size(), at);
        ++session_.requestsSent;
    }
}

void SimDevice::AfterLineChange(bool wasXmodem, double now) {
    const bool isXmodem = XmodemMode();
    if (wasXmodem && !isXmodem) {
        AdvanceTarget(now);
        session_.active = false;
    } else if (!wasXmodem && isXmodem) {
        // A new transfer: the target starts its receiver afresh, as after a power-up.
        XmodemReceiverConfig config;
        config.nakBlock = scenario_.nakBlock;
        config.nakCount = scenario_.nakCount;
        config.banner = scenario_.banner;
        xmodem_ = std::make_unique<XmodemReceiver>(config);
        session_ = Session{true, now + scenario_.requestDelay, 0};
        ++sessions_;
    }
}

void SimDevice::DeliverToTarget(const uint8_t* bytes, std::size_t size, double arrivedAt) {
    if (XmodemMode()) {
        const std::vector<uint8_t> answer = xmodem_->Feed(bytes, size);
        if (!scenario_.silent) QueueFromTarget(answer.data(), answer.size(), arrivedAt);
    } else {
        bus_.Feed(bytes, size, chip_.baud, arrivedAt);
    }
}
