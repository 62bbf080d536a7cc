// The window's access keys: Alt+letter on every button of the main panel and on the device line's
// Change... button. Each window marks its labels from these, so both offer the same keys.
#pragma once

#include <string>
#include <vector>

struct ControlMnemonic {
    int control;        // a control of the main panel (panel_ids.h)
    const char* label;  // the label with its key marked by '&'; "&&" is a plain ampersand
};

const std::vector<ControlMnemonic>& ControlMnemonics();

// "&Change...", in the active language.
std::string ChangeDeviceLabel();
