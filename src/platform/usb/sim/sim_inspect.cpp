// What tests and the command line may look at: copies of the simulated device's state.
#include "platform/engine/clock.h"
#include "platform/usb/sim/sim_device.h"

// Hands out the simulated device's state by value, so a caller can keep looking at a result while
// the device runs on. The getters for changing state hold mutex_ for the whole copy, which makes
// one result consistent in itself, though the device may change between two calls. Nothing here
// calls AdvanceTarget, so a request that has fallen due shows only after a call such as GetStatus
// or Read has queued it.
SimScenario SimDevice::Scenario() const { return scenario_; }

SimChipState SimDevice::Chip() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return chip_;
}

uint64_t SimDevice::CallCount(SimOp op) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_[static_cast<int>(op)];
}

std::array<uint64_t, kSimOpCount> SimDevice::CallCounts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<SimLineChunk> SimDevice::Line() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return line_;
}

std::vector<uint8_t> SimDevice::LineBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint8_t> all;
    for (const SimLineChunk& c : line_) all.insert(all.end(), c.bytes.begin(), c.bytes.end());
    return all;
}

SimXmodemState SimDevice::Xmodem() const {
    std::lock_guard<std::mutex> lock(mutex_);
    SimXmodemState s;
    s.sessions = sessions_;
    s.active = session_.active;
    s.requestsSent = session_.requestsSent;
    // There is no receiver until the line first enters XMODEM mode, so these fields keep their
    // defaults until then. Leaving the mode clears only session_.active; the last transfer stays
    // readable until a new one replaces the receiver.
    if (xmodem_) {
        s.file = xmodem_->File();
        s.blocksAccepted = xmodem_->BlocksAccepted();
        s.naks = xmodem_->Naks();
        s.duplicates = xmodem_->Duplicates();
        s.eotSeen = xmodem_->EotSeen();
        s.sendings = xmodem_->Sendings();
        s.events = xmodem_->Events();
    }
    return s;
}

std::vector<LineBusFrame> SimDevice::BusFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bus_.BusFrames();
}

std::vector<LineBootFrame> SimDevice::BootFrames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bus_.BootFrames();
}

std::vector<LineMalformed> SimDevice::Malformed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bus_.Malformed();
}

uint32_t SimDevice::Breaks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bus_.Breaks();
}

uint64_t SimDevice::ZeroFiller() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bus_.ZeroFiller();
}

std::map<uint16_t, ByteImage> SimDevice::Memories() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bus_.Memories();
}

ByteImage SimDevice::Memory(uint8_t address1, uint8_t address2) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto& all = bus_.Memories();
    // address1 is the high byte of the key: 0x12 and 0x34 look up 0x1234. An address without
    // memory gives an empty image and adds no entry.
    const auto it = all.find(static_cast<uint16_t>(address1 << 8 | address2));
    return it == all.end() ? ByteImage{} : it->second;
}

ByteImage SimDevice::BootMemory() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bus_.BootMemory();
}

std::size_t SimDevice::RxArrived() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ArrivedLocked(ClockNow());
}

std::size_t SimDevice::RxInFlight() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // With ten bytes queued and four of them due by now, this gives 6.
    return rx_.size() - ArrivedLocked(ClockNow());
}
