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
    // A silent unit never asks: the next one takes its place when it arrives, in the same open.
    while (HasUnits() && session_.hasUnit && UnitAt(session_.unit).fault == SimUnitFault::kSilent) {
        if (UnitArrival(session_.unit + 1) > now) return;
        ServeUnitsBefore(session_.unit + 1);
        StartUnit(session_.unit + 1);
    }
    if (!RequestPending()) return;
    const auto* text = reinterpret_cast<const uint8_t*>(scenario_.request.data());
    for (;;) {
        const double at = session_.firstRequestAt + kSimRequestRepeat * session_.requestsSent;
        if (at > now) return;
        // Served once it has asked: the count is kept before the request goes out, so a program
        // killed now does not leave the unit to the next one.
        if (HasUnits() && session_.requestsSent == 0) ServeUnitsBefore(session_.unit + 1);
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
        session_ = Session{};
        session_.active = true;
        session_.firstRequestAt = now + scenario_.requestDelay;
        session_.startedAt = now;
        if (HasUnits()) StartUnit(served_);
        ++sessions_;
    }
}

void SimDevice::DeliverToTarget(const uint8_t* bytes, std::size_t size, double arrivedAt) {
    if (XmodemMode()) {
        const std::vector<uint8_t> answer = xmodem_->Feed(bytes, size);
        if (!TargetMute()) QueueFromTarget(answer.data(), answer.size(), arrivedAt);
    } else {
        TakeBusUnit();
        if (!TargetMute()) bus_.Feed(bytes, size, chip_.baud, arrivedAt);
    }
    CheckPulled(size);
}
