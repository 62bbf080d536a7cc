#include "app/send_buttons.h"

#include "app/panel_ids.h"
#include "app/typed_access_code.h"
#include "platform/engine/engine.h"
#include <mutex>

#include "upgrade/firmware_image.h"
#include "upgrade/image_snapshot.h"
#include "upgrade/upgrade_state.h"

namespace {

std::mutex sendButtonsMutex;

}  // namespace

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

void ApplySendButtonRule() {
    const bool unlocked = firmwareImage.kind != kImageKindDirect && TypedAccessCodeMatches();
    // Visibility only: a button swapped in keeps whatever dimmed state it had.
    SetCtrlAttribute(relPanelHandle, unlocked ? REPROG : APPLCODE, ATTR_VISIBLE, 0);
    SetCtrlAttribute(relPanelHandle, unlocked ? APPLCODE : REPROG, ATTR_VISIBLE, 1);
}

void EnableSendButtons() {
    UpdateSendButtonsUsable();
    ApplySendButtonRule();
}

void PostCommand(uint8_t command) {
    uint8_t none = 0;
    if (upgradeState.command.compare_exchange_strong(none, command)) WakeUpgradeWorker();
}
