#include "app/callbacks.h"

#include <cstring>

#include "app/access_code.h"
#include "app/message_tables.h"
#include "app/panel_ids.h"
#include "app/send_buttons.h"
#include "app/settings.h"
#include "platform/engine/engine.h"
#include "upgrade/upgrade_state.h"

int PanelResponse(int, int, int event, void*, int, int) {
    if (event == EVENT_CLOSE) QuitUserInterface(0);
    return 0;
}

int PasswordCB(int panel, int, int event, void*, int, int) {
    // The close box leaves the typed access code as it was, whatever the field now holds.
    if (event == EVENT_CLOSE) HidePanel(panel);
    return 0;
}

int OptionsCb(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) InstallPopup(passwordPanelHandle);
    return 0;
}

int PasswordOk(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    char code[sizeof typedAccessCode] = "";
    if (GetCtrlVal(passwordPanelHandle, STRING, code, sizeof code) < 0) code[0] = 0;
    std::memcpy(typedAccessCode, code, sizeof code);
    // With no code configured every code is refused: say that, rather than let it look wrong.
    if (code[0] != 0 && settings.serviceAccessCode[0] == 0) MessagePopup(Message(M015), Message(M021));
    // A setting that is not a hash at all refuses every code: that is the setting's fault, not the
    // operator's typing.
    else if (code[0] != 0 && !AccessCodeHashWellFormed(settings.serviceAccessCode))
        MessagePopup(Message(M015), Message(M064));
    ApplySendButtonRule();
    HidePanel(passwordPanelHandle);
    return 0;
}

int Transmit(int panel, int control, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    switch (control) {
    case APPLCODE:
        if (!ConfirmPopup(Message(M015), Message(M014))) return 0;
        SetCtrlAttribute(panel, REPROG, ATTR_DIMMED, 1);
        SetCtrlAttribute(panel, APPLCODE, ATTR_DIMMED, 1);
        PostCommand(CMD_APPLCODE);
        break;
    case REPROG:
        SetCtrlAttribute(panel, REPROG, ATTR_DIMMED, 1);
        SetCtrlAttribute(panel, APPLCODE, ATTR_DIMMED, 1);
        PostCommand(CMD_REPROG);
        break;
    case ABORT: upgradeState.abortRequest = 1; break;
    default: break;
    }
    return 0;
}
