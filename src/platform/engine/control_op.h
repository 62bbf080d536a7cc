// One change to a panel or a control, for the engines that own widgets (Qt, Win32): checked
// against the panel resource at the moment it is made (on any thread) and applied to the widgets
// later on the GUI thread. Checking first lets a worker learn at once that a handle or control is
// wrong, without waiting for the GUI thread.
#pragma once

#include <string>

#include "platform/engine/panel_def.h"

// Negative results of the engine's panel and control operations.
enum : int {
    kNotInitialised = -1,  // the call came before Init
    kNoSuchPanel = -2,
    kNoSuchControl = -3,
    kBadAttribute = -4,      // attribute unknown, or given the wrong type of value
    kWrongControlKind = -5,  // e.g. ResetTextBox on a button
    kBadArgument = -6,
};

struct ControlOp {
    enum class Kind {
        Dimmed,       // number 0/1
        Visible,      // number 0/1
        Label,        // text
        MaxLength,    // number
        ReplaceText,  // text: string control, text message
        Append,       // text: text box
        Number,       // number: slide display, LED
        ResetText,    // text: text box
        Title,        // panel; text
        Display,      // panel
        Hide,         // panel
        Popup,        // panel
        Discard,      // panel
    };
    Kind kind;
    int panel = 0;
    int control = 0;  // 0 for panel operations
    int number = 0;
    std::string text;
};

const ControlDef* FindControlDef(const PanelDef& panel, int control);

// Fill `op` for SetCtrlAttribute / SetCtrlVal / ResetTextBox on control `control` of `panel`, or
// return a negative result. Values are already in the form the kind of control takes: a number
// given to a text control becomes its decimal text, text given to a text box is appended.
int MakeAttributeOp(const PanelDef& panel, int control, int attribute, int value, ControlOp& op);
int MakeAttributeOp(const PanelDef& panel, int control, int attribute, const char* value, ControlOp& op);
int MakeResetOp(const PanelDef& panel, int control, const char* text, ControlOp& op);
