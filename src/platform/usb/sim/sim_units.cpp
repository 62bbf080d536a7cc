// The units of a shift: the simulated target is not one device that is always there but a
// fixture that units arrive at, one after another, each good or with its fault. Successive
// programs go through the list in order, through a count of the units served kept in a file.
#include <cerrno>
#include <cmath>
#include <limits>

#include "platform/engine/clock.h"
#include "platform/os/file_access.h"
#include "platform/usb/sim/sim_device.h"

const SimUnit& SimDevice::UnitAt(uint64_t k) const { return scenario_.units[k % scenario_.units.size()]; }

double SimDevice::UnitArrival(uint64_t k) const {
    const uint64_t n = scenario_.units.size();
    if (k >= n && scenario_.repeat <= 0) return std::numeric_limits<double>::infinity();
    return shiftStart_ + UnitAt(k).at + static_cast<double>(k / n) * scenario_.repeat;
}

bool SimDevice::LoadUnitsServed() {
    if (!HasUnits() || scenario_.unitsState.empty()) return true;
    uint64_t count = 0;
    if (!RaiseCountInFile(scenario_.unitsState.c_str(), 0, &count)) {
        NoteFailure("the simulated device's UnitsState file " + scenario_.unitsState + ": " +
                    (errno == EINVAL ? std::string("not a count of units served") : ErrorText(errno)));
        return false;
    }
    served_ = count;
    return true;
}

void SimDevice::ServeUnitsBefore(uint64_t count) {
    if (count <= served_) return;
    served_ = count;
    uint64_t kept = 0;
    // A file that cannot be written leaves the count in memory: this program still goes on in
    // order; the next one may serve a unit again, as a test of that file would show.
    if (!scenario_.unitsState.empty()) RaiseCountInFile(scenario_.unitsState.c_str(), count, &kept);
    if (kept > served_) served_ = kept;
}

void SimDevice::StartUnit(uint64_t k) {
    session_.unit = k;
    session_.requestsSent = 0;
    const double arrival = UnitArrival(k);
    session_.hasUnit = std::isfinite(arrival);
    if (!session_.hasUnit) return;
    const SimUnit& unit = UnitAt(k);
    // Powered at its arrival, it asks RequestDelay later; one powered long ago asks at once.
    session_.firstRequestAt = std::max(session_.startedAt, arrival + scenario_.requestDelay);
    session_.pulledAfter =
        unit.fault == SimUnitFault::kPulled ? (unit.pulledAfter ? unit.pulledAfter : kSimPulledDirectDefault) : 0;
    XmodemReceiverConfig config;
    config.nakBlock = scenario_.nakBlock;
    config.nakCount = scenario_.nakCount;
    config.nakEvery = unit.fault == SimUnitFault::kNak;
    config.banner = scenario_.banner;
    xmodem_ = std::make_unique<XmodemReceiver>(config);
}

bool SimDevice::RequestPending() const {
    if (!session_.active || scenario_.silent || scenario_.request.empty() || !xmodem_ || xmodem_->Started())
        return false;
    return !HasUnits() || (session_.hasUnit && UnitAt(session_.unit).fault != SimUnitFault::kSilent);
}

bool SimDevice::TargetMute() const {
    if (scenario_.silent) return true;
    if (!HasUnits()) return false;
    if (XmodemMode()) return !session_.hasUnit || UnitAt(session_.unit).fault == SimUnitFault::kSilent;
    return busUnitTaken_ && UnitAt(busUnit_).fault == SimUnitFault::kSilent;
}

void SimDevice::TakeBusUnit() {
    if (!HasUnits() || busUnitTaken_) return;
    busUnitTaken_ = true;
    busUnit_ = served_;
    busBytes_ = 0;
    ServeUnitsBefore(busUnit_ + 1);
}

void SimDevice::CheckPulled(uint64_t busBytes) {
    if (!HasUnits() || pulled_) return;
    if (XmodemMode()) {
        if (session_.hasUnit && session_.pulledAfter > 0 && xmodem_ && xmodem_->File().size() >= session_.pulledAfter) {
            pulled_ = true;
            pulledAfterBytes_ = session_.pulledAfter;
        }
        return;
    }
    if (!busUnitTaken_) return;
    busBytes_ += busBytes;
    const SimUnit& unit = UnitAt(busUnit_);
    const uint64_t after = unit.pulledAfter ? unit.pulledAfter : kSimPulledSegmentedDefault;
    if (unit.fault == SimUnitFault::kPulled && busBytes_ >= after) {
        pulled_ = true;
        pulledAfterBytes_ = after;
    }
}

uint64_t SimDevice::UnitsServed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return served_;
}

bool SimDevice::Pulled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pulled_;
}
