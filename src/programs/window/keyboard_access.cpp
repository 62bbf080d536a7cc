#include "programs/window/keyboard_access.h"

#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>

namespace {

struct Mnemonic {
    const char* control;
    const char* text;  // the label with its key marked; "&&" is a plain ampersand
};

// The labels stay as the panel has them; only the key is marked. APPLCODE and REPROG share a
// place and never show together.
const Mnemonic kMnemonics[] = {
    {"SFOGLIAY", "&Browse..."},
    {"REPROG", "&Send Upgrade"},
    {"APPLCODE", "CHANGE APPLICATION CODE && &REPROGRAM"},
    {"ABORT", "&Abort Transmission"},
    {"OPTIONS", "&Options..."},
};

template <typename Widget>
Widget* Child(QWidget* window, const char* name) {
    return window->findChild<Widget*>(QString::fromLatin1(name));
}

}  // namespace

void AddKeyboardAccess(QWidget* mainWindow, QPushButton* changeDevice) {
    for (const Mnemonic& m : kMnemonics)
        if (auto* button = Child<QPushButton>(mainWindow, m.control)) button->setText(QString::fromLatin1(m.text));

    auto* browse = Child<QPushButton>(mainWindow, "SFOGLIAY");
    auto* open = new QShortcut(QKeySequence::Open, mainWindow);
    QObject::connect(open, &QShortcut::activated, mainWindow, [browse] {
        if (browse && browse->isEnabled() && browse->isVisible()) browse->click();
    });

    if (auto* options = Child<QWidget>(mainWindow, "OPTIONS")) QWidget::setTabOrder(options, changeDevice);
    if (auto* log = Child<QWidget>(mainWindow, "SERIAL")) QWidget::setTabOrder(changeDevice, log);
}
