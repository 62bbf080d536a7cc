// How the Qt window shows the additions: the banner, the rate label beside the progress bar, the
// device line and its Change... button, and the device choice dialog.
#pragma once

#include <QObject>

#include "programs/window/window_face.h"

class DeviceLine;
class QLabel;
class QWidget;
class StatusBanner;

// Lives on the window's thread; work posted to it after it is gone is dropped.
class QtWindowFace final : public QObject, public WindowFace {
public:
    QtWindowFace(QWidget* window, StatusBanner* banner, QLabel* pace, DeviceLine* device);

    void ShowBanner(BannerTone tone, const std::string& text) override;
    void ShowPace(const std::string& text) override;
    void ShowDeviceLine(const DeviceLineText& line) override;
    void SetChangeUsable(bool usable) override;
    std::optional<std::string> ChooseDevice(const std::string& current) override;
    void Post(std::function<void()> work) override;

private:
    QWidget* window_;
    StatusBanner* banner_;
    QLabel* pace_;
    DeviceLine* device_;
};
