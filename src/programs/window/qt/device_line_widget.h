// The device line as the Qt window shows it: the device and its state in bold, the reason on a
// line of its own, and "Change..." beside it. What it says comes from DeviceLineState.
#pragma once

#include <QWidget>

#include "programs/window/window_face.h"

class QLabel;
class QPushButton;

class DeviceLine final : public QWidget {
public:
    explicit DeviceLine(QWidget* parent);

    void Show(const DeviceLineText& line);
    // The line as the operator reads it (tests, the accessibility tree).
    QString PlainText() const;
    QPushButton* ChangeButton() const { return change_; }

private:
    QLabel* text_;
    QPushButton* change_;
};
