/*
 * Turns a requested change to one control into a ControlOp without touching a widget. The Make
 * functions look the control up in the panel resource, refuse what its kind cannot take, and fill
 * in the kind, control and value. They leave op.panel alone, so the caller sets it. After a
 * negative result op may be partly filled and must not be queued.
 */
#include "platform/engine/control_op.h"

namespace {

bool IsTextKind(ControlKind kind) {
    return kind == ControlKind::String || kind == ControlKind::TextMessage || kind == ControlKind::TextBox;
}

int ValueOp(const ControlDef& def, const char* text, ControlOp& op) {
    if (!IsTextKind(def.kind)) return kWrongControlKind;
    op.kind = def.kind == ControlKind::TextBox ? ControlOp::Kind::Append : ControlOp::Kind::ReplaceText;
    op.text = text ? text : "";
    return 0;
}

// Slide displays and LEDs keep the number. Other kinds go through the text overload, so 42 reaches
// a text box as an appended "42", while a button is refused there.
int ValueOp(const ControlDef& def, int value, ControlOp& op) {
    if (def.kind == ControlKind::SlideDisplay || def.kind == ControlKind::Led) {
        op.kind = ControlOp::Kind::Number;
        op.number = value;
        return 0;
    }
    return ValueOp(def, std::to_string(value).c_str(), op);
}

}  // namespace

const ControlDef* FindControlDef(const PanelDef& panel, int control) {
    // Control ids start at 1, because 0 in a ControlOp marks a panel operation.
    if (!panel.controls || control <= 0) return nullptr;
    for (int i = 0; i < panel.controlCount; ++i)
        if (panel.controls[i].id == control) return &panel.controls[i];
    return nullptr;
}

int MakeAttributeOp(const PanelDef& panel, int control, int attribute, int value, ControlOp& op) {
    const ControlDef* def = FindControlDef(panel, control);
    if (!def) return kNoSuchControl;
    op.control = control;
    switch (attribute) {
    case ATTR_DIMMED:
        op.kind = ControlOp::Kind::Dimmed;
        // Any non-zero value is stored as 1.
        op.number = value != 0;
        return 0;
    case ATTR_VISIBLE:
        op.kind = ControlOp::Kind::Visible;
        op.number = value != 0;
        return 0;
    case ATTR_MAX_ENTRY_LENGTH:
        if (def->kind != ControlKind::String) return kWrongControlKind;
        if (value < 0) return kBadArgument;
        op.kind = ControlOp::Kind::MaxLength;
        op.number = value;
        return 0;
    case ATTR_CTRL_VAL: return ValueOp(*def, value, op);
    // Text attributes such as ATTR_LABEL_TEXT also end here when given an int.
    default: return kBadAttribute;
    }
}

int MakeAttributeOp(const PanelDef& panel, int control, int attribute, const char* value, ControlOp& op) {
    const ControlDef* def = FindControlDef(panel, control);
    if (!def) return kNoSuchControl;
    op.control = control;
    switch (attribute) {
    case ATTR_LABEL_TEXT:
        op.kind = ControlOp::Kind::Label;
        // A null text clears the label; building a std::string from a null pointer would be
        // undefined behaviour.
        op.text = value ? value : "";
        return 0;
    case ATTR_CTRL_VAL: return ValueOp(*def, value, op);
    default: return kBadAttribute;
    }
}

int MakeResetOp(const PanelDef& panel, int control, const char* text, ControlOp& op) {
    const ControlDef* def = FindControlDef(panel, control);
    if (!def) return kNoSuchControl;
    if (def->kind != ControlKind::TextBox) return kWrongControlKind;
    op.kind = ControlOp::Kind::ResetText;
    op.control = control;
    op.text = text ? text : "";
    return 0;
}
