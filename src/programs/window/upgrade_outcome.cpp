#include "programs/window/upgrade_outcome.h"

#include "app/message_tables.h"
#include "link/device_link.h"
#include "platform/usb/usb_driver.h"
#include "app/message_fill.h"
#include "upgrade/image_snapshot.h"
#include "upgrade/transfer_pace.h"
#include "upgrade/upgrade_state.h"

namespace {

// Failure classes the procedures set: 2 the converter refused the rate, 3 the device could not be
// opened (segmented: also not all of the image went out), 4 the device refused or never asked,
// 5 no reply to a block, 6 no reply to the end of transmission.
MessageRow ReasonRow(const UpgradeOutcome& o) {
    if (!o.opened) return M037;
    if (o.aborted) return M043;
    if (o.failureClass == 0) return o.pinsLeftChanged ? M045 : M066;  // sent, but the pins stayed changed
    if (!o.direct) return M044;
    switch (o.failureClass) {
        case 2: return M038;
        case 4: return o.failedPhase == PHASE_WAITING ? M039 : M041;
        case 5: return M040;
        case 6: return M042;
        default: return M041;
    }
}

}  // namespace

UpgradeOutcome TakeUpgradeOutcome(std::time_t started) {
    UpgradeOutcome outcome;
    outcome.opened = !deviceLink.openFailed;
    outcome.failureClass = upgradeState.result.load();
    outcome.failedPhase = upgradeState.failedPhase.load();
    outcome.aborted = upgradeState.abortHonoured.load() != 0;
    outcome.pinsLeftChanged = deviceLink.pinsLeftChanged;
    outcome.pinsAwaitReplug = deviceLink.pinsAwaitReplug;
    outcome.direct = sendImage.kind == IMAGE_KIND_DIRECT;
    outcome.bytes = sendImage.length;
    outcome.seconds = static_cast<long>(std::time(nullptr) - started);
    if (!outcome.opened) {
        outcome.openFailure = UsbLastFailureReason();
        outcome.deviceBusy = UsbLastFailureBusy();
    }
    return outcome;
}

bool Succeeded(const UpgradeOutcome& o) {
    return o.opened && o.failureClass == 0 && !o.pinsLeftChanged && !o.pinsAwaitReplug;
}

const char* HistoryStatus(const UpgradeOutcome& o) {
    if (!o.opened) return "no-device";
    return Succeeded(o) ? "ok" : "failed";
}

std::string VerdictText(const UpgradeOutcome& o) {
    if (Succeeded(o))
        return FillMessage(Message(M035), {{"bytes", std::to_string(o.bytes)}, {"time", MinutesSeconds(o.seconds)}});
    std::string text = FillMessage(Message(M036), {{"reason", Message(ReasonRow(o))}});
    if (!o.opened && !o.openFailure.empty()) text += "\n" + o.openFailure;
    return text;
}
