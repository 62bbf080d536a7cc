/*
 * Builds the operator's verdict from a TransferOutcome: a success message with bytes and time, or
 * a failure message whose reason ReasonRow picks, followed by the system's reason when the device
 * did not open.
 */
#include "programs/window/verdict_text.h"

#include "app/message_fill.h"
#include "app/message_tables.h"
#include "upgrade/transfer_pace.h"
#include "upgrade/upgrade_state.h"

namespace {

// The failure class names the stage; the phase tells "never asked" from "refused".
MessageRow ReasonRow(const TransferOutcome& o) {
    // The order of these tests matters: a device that did not open outranks an abort, and an abort
    // outranks the failure class it left behind.
    if (!o.opened) return M037;
    if (o.aborted) return M043;
    if (o.failureClass == FailureClass::None && !o.pinsLeftChanged && !o.pinsAwaitReplug && o.pinsUnconfirmed)
        return M068;  // sent, on pins that may never have switched
    if (o.failureClass == FailureClass::None) return o.pinsLeftChanged ? M045 : M066;  // sent, pins stayed changed
    // Segmented images share one row for every failure class, so the switch serves direct images
    // alone.
    if (!o.direct) return M044;
    switch (o.failureClass) {
    case FailureClass::RateRefused: return M038;
    case FailureClass::Refused: return o.failedPhase == PHASE_WAITING ? M039 : M041;
    case FailureClass::NoReply: return M040;
    case FailureClass::NoEndReply: return M042;
    default: return M041;
    }
}

}  // namespace

std::string VerdictText(const TransferOutcome& o) {
    if (VerdictOf(o) == Verdict::Upgraded)
        return FillMessage(Message(M035), {{"bytes", std::to_string(o.imageLength)},
                                           {"time", MinutesSeconds(static_cast<long>(o.seconds))}});
    std::string text = FillMessage(Message(M036), {{"reason", Message(ReasonRow(o))}});
    if (!o.opened && !o.failureReason.empty()) text += "\n" + o.failureReason;
    return text;
}
