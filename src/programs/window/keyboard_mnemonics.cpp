#include "programs/window/keyboard_mnemonics.h"

#include "app/message_tables.h"
#include "app/panel_ids.h"

const std::vector<ControlMnemonic>& ControlMnemonics() {
    // The labels stay as the panel has them; only the key is marked. APPLCODE and REPROG share a
    // place and never show together.
    static const std::vector<ControlMnemonic> mnemonics = {
        {SFOGLIAY, "&Browse..."},       {REPROG, "&Send Upgrade"}, {APPLCODE, "CHANGE APPLICATION CODE && &REPROGRAM"},
        {ABORT, "&Abort Transmission"}, {OPTIONS, "&Options..."},
    };
    return mnemonics;
}

std::string ChangeDeviceLabel() { return std::string("&") + Message(M031); }
