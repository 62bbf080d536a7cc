#include "app/send_buttons.h"

#include "app/panel_ids.h"
#include "app/typed_access_code.h"
#include "platform/engine/engine.h"
#include "upgrade/firmware_image.h"
#include "upgrade/transfer_panel.h"
#include "upgrade/upgrade_state.h"

void ApplySendButtonRule() {
    const bool unlocked = firmwareImage.kind != IMAGE_KIND_DIRECT && TypedAccessCodeMatches();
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
