// The description of the program's panels that both engines build from. The program's own
// panel resource (app/panel_resource.cpp) registers one table of these before panels are loaded.
#pragma once

#include "platform/engine/engine.h"

enum class ControlKind {
    CommandButton,
    String,        // one-line entry; maxLength, masked
    TextMessage,   // static text
    TextBox,       // multi-line log
    SlideDisplay,  // 0..100 indicator with a label
    Led,
    Picture,
    Decoration,
};

// A row of a panel table; written with designated initializers, so a row reads by its fields.
struct ControlDef {
    int id = 0;
    const char* constant = "";  // the control's constant name, e.g. "SERIAL"
    ControlKind kind = ControlKind::Decoration;
    const char* label = "";  // label or initial text; "__OK" marks O as the shortcut key
    CtrlCallbackPtr callback = nullptr;
    int dimmed = 0;  // initial state
    int visible = 1;
    int maxLength = 0;                             // string controls; 0 for none
    int masked = 0;                                // string controls: typed text shown masked
    int left = 0, top = 0, width = 0, height = 0;  // geometry in logical pixels (Qt engine)
    int readOnly = 0;  // string controls that only show a text (the operator cannot edit it)
};

struct PanelDef {
    int resourceId;
    const char* constant;  // "RELPANEL"
    const char* title;
    PanelCallbackPtr callback;
    int width, height;
    const ControlDef* controls;
    int controlCount;
};

// Registers the panels of one resource file (e.g. "trelvik.uir"). LoadPanel looks them up here.
void RegisterPanelResource(const char* resourceFile, const PanelDef* panels, int panelCount);
const PanelDef* FindPanelDef(const char* resourceFile, int resourceId);
