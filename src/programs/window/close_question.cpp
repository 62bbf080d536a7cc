#include "programs/window/close_question.h"

#include "app/message_tables.h"
#include "app/panel_ids.h"
#include "app/startup.h"
#include "platform/engine/engine.h"
#include "upgrade/worker.h"

namespace {

bool asking = false;

}  // namespace

bool AskBeforeClosing(int panel, bool closing, const std::function<void()>& onAbortAndClose) {
    if (panel != relPanelHandle || closing || !UpgradeUnderway()) return true;
    if (asking) return false;  // the question is already up
    asking = true;
    const bool abortAndClose = ConfirmPopup(Message(M054), Message(M053)) != 0;
    asking = false;
    if (!abortAndClose) return false;
    // It may have ended while the question was up; then this is an ordinary close.
    if (UpgradeUnderway()) {
        AbortRunningUpgradeAtClose();
        if (onAbortAndClose) onAbortAndClose();
    }
    return true;
}
