/*
 * Marks the access keys on the main panel's buttons, ties the standard Open shortcut to the browse
 * button and puts the change button into the tab order. Widgets are found by object name, and one
 * that is not found is skipped.
 */
#include "programs/window/qt/keyboard_access.h"

#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>

#include "app/panel_ids.h"
#include "platform/engine/panel_def.h"
#include "programs/window/keyboard_mnemonics.h"

namespace {

template <typename Widget>
Widget* Child(QWidget* window, const char* name) {
    return window->findChild<Widget*>(QString::fromLatin1(name));
}

// The Qt engine names a control's widget by the control's constant.
const char* ConstantOf(int control) {
    // Null when the panel or the control is not in the definitions; the caller then leaves that
    // label alone.
    if (const PanelDef* panel = FindPanelDef(PANEL_RESOURCE_FILE, RELPANEL))
        for (int i = 0; i < panel->controlCount; ++i)
            if (panel->controls[i].id == control) return panel->controls[i].constant;
    return nullptr;
}

}  // namespace

void AddKeyboardAccess(QWidget* mainWindow, QPushButton* changeDevice) {
    for (const ControlMnemonic& m : ControlMnemonics())
        if (const char* constant = ConstantOf(m.control))
            if (auto* button = Child<QPushButton>(mainWindow, constant)) button->setText(QString::fromUtf8(m.label));

    auto* browse = Child<QPushButton>(mainWindow, "SFOGLIAY");
    auto* open = new QShortcut(QKeySequence::Open, mainWindow);
    QObject::connect(open, &QShortcut::activated, mainWindow, [browse] {
        // Checked at each key press, since the button's state can change: while it is disabled or
        // hidden the shortcut does nothing.
        if (browse && browse->isEnabled() && browse->isVisible()) browse->click();
    });

    if (auto* options = Child<QWidget>(mainWindow, "OPTIONS")) QWidget::setTabOrder(options, changeDevice);
    if (auto* log = Child<QWidget>(mainWindow, "SERIAL")) QWidget::setTabOrder(changeDevice, log);
}
