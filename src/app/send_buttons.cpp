#include "app/send_buttons.h"

#include <mutex>
#include <string>

#include "app/access_code.h"
#include "app/panel_ids.h"
#include "app/settings.h"
#include "platform/engine/engine.h"
#include "upgrade/firmware_image.h"
#include "upgrade/transfer_panel.h"
#include "upgrade/upgrade_state.h"

char typedAccessCode[ACCESS_CODE_MAX_LENGTH + 1];

namespace {

// Verifying the code costs a deliberate PBKDF2 run, so the answer is kept for the typed code (and
// the stored hash) it was computed for; loading images re-runs the rule without re-verifying.
std::mutex verifiedMutex;
bool verifiedValid = false;
std::string verifiedCode;
std::string verifiedStored;
bool verifiedMatch = false;

bool TypedCodeMatches() {
    // Nothing typed is no code at all: no deliberate PBKDF2 run for it (at every start-up).
    if (typedAccessCode[0] == 0) return false;
    std::lock_guard lock(verifiedMutex);
    if (!verifiedValid || verifiedCode != typedAccessCode || verifiedStored != settings.serviceAccessCode) {
        verifiedCode = typedAccessCode;
        verifiedStored = settings.serviceAccessCode;
        verifiedMatch = VerifyAccessCode(typedAccessCode, settings.serviceAccessCode);
        verifiedValid = true;
    }
    return verifiedMatch;
}

}  // namespace

void ApplySendButtonRule() {
    const bool unlocked = firmwareImage.kind != IMAGE_KIND_DIRECT && TypedCodeMatches();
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
