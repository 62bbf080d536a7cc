#include "upgrade/transfer_panel.h"

#include "app/panel_ids.h"
#include "platform/engine/engine.h"
#include "upgrade/upgrade_state.h"

void ShowTransferDisplay() {
    SetCtrlAttribute(relPanelHandle, STATO, ATTR_VISIBLE, 1);
    SetCtrlAttribute(relPanelHandle, P, ATTR_VISIBLE, 1);
    SetCtrlAttribute(relPanelHandle, STATO, ATTR_LABEL_TEXT, "");
    SetCtrlVal(relPanelHandle, STATO, 0);
}

void HideTransferDisplay() {
    SetCtrlAttribute(relPanelHandle, P, ATTR_VISIBLE, 0);
    SetCtrlAttribute(relPanelHandle, STATO, ATTR_VISIBLE, 0);
}

void ResetLog(const char* text) { ResetTextBox(relPanelHandle, SERIAL, text); }

void AppendLog(const char* text) { SetCtrlVal(relPanelHandle, SERIAL, text); }

void SetAbortUsable(bool usable) { SetCtrlAttribute(relPanelHandle, ABORT, ATTR_DIMMED, usable ? 0 : 1); }

void SetSendButtonsDimmed(bool dimmed) {
    SetCtrlAttribute(relPanelHandle, REPROG, ATTR_DIMMED, dimmed ? 1 : 0);
    SetCtrlAttribute(relPanelHandle, APPLCODE, ATTR_DIMMED, dimmed ? 1 : 0);
}

void EndTransferButtons() {
    SetAbortUsable(false);
    upgradeState.command.store(0);
    SetSendButtonsDimmed(false);
}

bool TakeAbortRequest() {
    if (upgradeState.abortRequest.load() == 0) return false;
    upgradeState.abortRequest.store(0);
    return true;
}

bool PauseSeconds(double seconds, bool honourAbort) {
    const double start = Timer();
    while (Timer() - start < seconds) {
        ProcessSystemEvents();
        if (honourAbort && TakeAbortRequest()) return false;
    }
    return true;
}
