#include "upgrade/transfer_panel.h"

#include <mutex>

#include "app/message_tables.h"
#include "app/panel_ids.h"
#include "link/device_link.h"
#include "platform/engine/engine.h"
#include "upgrade/image_snapshot.h"
#include "upgrade/upgrade_state.h"

namespace {

std::mutex sendButtonsMutex;

}  // namespace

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

void ReportPinsLeftChanged() {
    if (deviceLink.pinsLeftChanged) AppendLog(Message(M020));
    if (deviceLink.pinsAwaitReplug) AppendLog(Message(M065));
}

void SetAbortDimmed(bool dimmed) { SetCtrlAttribute(relPanelHandle, ABORT, ATTR_DIMMED, dimmed ? 1 : 0); }

void SetSendButtonsDimmed(bool dimmed) {
    SetCtrlAttribute(relPanelHandle, REPROG, ATTR_DIMMED, dimmed ? 1 : 0);
    SetCtrlAttribute(relPanelHandle, APPLCODE, ATTR_DIMMED, dimmed ? 1 : 0);
}

void UpdateSendButtonsUsable() {
    // Browse... on the window's thread and the end of a transfer on the worker's can decide this at
    // the same moment; deciding and applying under one lock makes the later decision see the
    // other's change, so the buttons never come back for an image that failed to load meanwhile.
    std::lock_guard lock(sendButtonsMutex);
    const bool transferRunning = upgradeState.command.load() != 0;
    bool loaded;
    {
        std::lock_guard imageLock(firmwareImageMutex);
        loaded = firmwareImage.loaded != 0;
    }
    SetSendButtonsDimmed(transferRunning || !loaded);
}

void EndTransfer() {
    SetAbortDimmed(true);
    upgradeState.command.store(0);
    UpdateSendButtonsUsable();
}

void ShowProgress(uint32_t position) {
    const uint32_t length = sendImage.length;
    if (length == 0) return;  // nothing to measure against
    const uint32_t percent = position * 100u / length;
    SetCtrlVal(relPanelHandle, STATO, static_cast<int>(static_cast<int8_t>(percent & 0xFF)));
}
