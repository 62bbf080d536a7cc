// The LED control: a round lamp, lit or dark.
#pragma once

#include <QWidget>

class LedWidget : public QWidget {
    Q_OBJECT
public:
    explicit LedWidget(QWidget* parent = nullptr);

    void SetOn(bool on);
    bool IsOn() const { return on_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool on_ = false;
};
