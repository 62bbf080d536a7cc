#include "programs/window/qt/qt_window_face.h"

#include <QLabel>
#include <QMetaObject>
#include <QPushButton>

#include <utility>

#include "programs/window/qt/device_choice.h"
#include "programs/window/qt/device_line_widget.h"
#include "programs/window/qt/status_banner.h"

QtWindowFace::QtWindowFace(QWidget* window, StatusBanner* banner, QLabel* pace, DeviceLine* device)
    : window_(window), banner_(banner), pace_(pace), device_(device) {}

void QtWindowFace::ShowBanner(BannerTone tone, const std::string& text) {
    banner_->Show(tone, QString::fromStdString(text));
}

void QtWindowFace::ShowPace(const std::string& text) {
    if (text.empty())
        pace_->clear();
    else
        pace_->setText(QString::fromStdString(text));
}

void QtWindowFace::ShowDeviceLine(const DeviceLineText& line) { device_->Show(line); }

void QtWindowFace::SetChangeUsable(bool usable) { device_->ChangeButton()->setEnabled(usable); }

std::optional<std::string> QtWindowFace::ChooseDevice(const std::string& current) {
    return ::ChooseDevice(window_, current);
}

void QtWindowFace::Post(std::function<void()> work) {
    // Queued on the window's thread behind the engine's own drains of the control operations made
    // before it on the calling thread: posted events run in the order they were posted.
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}
