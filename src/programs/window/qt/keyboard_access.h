// The Qt window by keyboard: Alt+letter on every button (keyboard_mnemonics.h), Ctrl+O for
// Browse..., and the device line's button in the reading order between the transfer buttons and
// the log.
#pragma once

class QPushButton;
class QWidget;

void AddKeyboardAccess(QWidget* mainWindow, QPushButton* changeDevice);
