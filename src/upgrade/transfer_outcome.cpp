#include "upgrade/transfer_outcome.h"

const char* FailureClassName(int failureClass) {
    switch (static_cast<FailureClass>(failureClass)) {
    case FailureClass::None: return "none";
    case FailureClass::RateRefused: return "rate-refused";
    case FailureClass::NotDelivered: return "not-delivered";
    case FailureClass::Refused: return "refused";
    case FailureClass::NoReply: return "no-reply";
    case FailureClass::NoEndReply: return "no-end-reply";
    }
    return "unknown";
}

Verdict VerdictOf(const TransferOutcome& outcome) {
    if (!outcome.opened) return Verdict::NoDevice;
    // Sent, but a converter left in the bus configuration would fail whatever is used on it next.
    if (outcome.failureClass != FailureClass::None || outcome.pinsLeftChanged || outcome.pinsAwaitReplug)
        return Verdict::Failed;
    // Bus frames get no reply: frames sent on pins that may never have switched prove nothing.
    if (outcome.pinsUnconfirmed) return Verdict::Failed;
    return Verdict::Upgraded;
}

const char* VerdictName(Verdict verdict) {
    switch (verdict) {
    case Verdict::Upgraded: return "ok";
    case Verdict::Failed: return "failed";
    case Verdict::NoDevice: return "no-device";
    }
    return "failed";
}

int RecordedFailureClass(const TransferOutcome& outcome) {
    return VerdictOf(outcome) == Verdict::Failed ? static_cast<int>(outcome.failureClass) : 0;
}
