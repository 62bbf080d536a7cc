#include "programs/window/window_additions.h"

#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "app/message_tables.h"
#include "app/panel_ids.h"
#include "platform/engine/engine.h"
#include "platform/qt/qt_engine.h"
#include "platform/usb/usb_driver.h"
#include "programs/window/close_question.h"
#include "programs/window/device_choice.h"
#include "programs/window/device_line.h"
#include "programs/window/keyboard_access.h"
#include "programs/window/status_banner.h"
#include "programs/window/transfer_watch.h"
#include "upgrade/worker.h"

namespace {

// Places in the main panel's own coordinates (it is drawn 640 wide): the rate beside the progress
// display, the device line and the banner in the band above the log. They widen with the window.
const QRect kPacePlace(384, 186, 240, 20);
const QRect kDevicePlace(16, 222, 608, 36);
const QRect kBannerPlace(16, 262, 608, 36);
constexpr int kDrawnWidth = 640;

class WidenWithWindow final : public QObject {
public:
    WidenWithWindow(QWidget* window, std::vector<std::pair<QWidget*, QRect>> places)
        : QObject(window), window_(window), places_(std::move(places)) {
        window->installEventFilter(this);
        Place();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Resize) Place();
        return false;
    }

private:
    void Place() {
        const int growth = std::max(0, window_->width() - kDrawnWidth);
        for (auto& [widget, place] : places_) widget->setGeometry(place.adjusted(0, 0, growth, 0));
    }
    QWidget* window_;
    std::vector<std::pair<QWidget*, QRect>> places_;
};

void Build(QtEngine& engine, const WindowAdditionsSetup& setup) {
    QWidget* window = engine.PanelWidget(relPanelHandle);
    auto* progress = window ? window->findChild<QProgressBar*>(QStringLiteral("STATO")) : nullptr;
    if (progress == nullptr) return;  // no main panel: nothing to add to

    auto* pace = new QLabel(window);
    pace->setObjectName(QStringLiteral("PACE"));
    auto* device = new DeviceLine(window, setup.device);
    auto* banner = new StatusBanner(window);
    new WidenWithWindow(window, {{pace, kPacePlace}, {device, kDevicePlace}, {banner, kBannerPlace}});
    for (QWidget* added : {static_cast<QWidget*>(pace), static_cast<QWidget*>(device), static_cast<QWidget*>(banner)})
        added->show();

    auto* watch = new TransferWatch(window, banner, pace, device);
    QObject::connect(device->ChangeButton(), &QPushButton::clicked, window,
                     [window, device, watch, chosen = setup.deviceChosen] {
        if (UpgradeUnderway()) return;
        const std::optional<std::string> choice = ChooseDevice(window, device->Device());
        if (!choice || UpgradeUnderway()) return;
        std::string error;
        if (UsbSelectDevice(*choice, &error) != 0) {
            MessagePopup("USB", error.c_str());
            return;
        }
        device->UseDevice(*choice);
        if (chosen) chosen(*choice);
        watch->RefreshDevice();
    });
    engine.SetCloseGuard([watch](int panel) {
        return AskBeforeClosing(panel, watch->Closing(), [watch] { watch->ShowClosing(); });
    });
    AddKeyboardAccess(window, device->ChangeButton());

    engine.SetFileTypesName(Message(M056));

    // Opened from the file manager ("zal-upgrade FILE", Qt's own options already taken out):
    // loaded exactly as Browse... would load it, popups included.
    if (setup.filesGiven.size() > 1)
        std::fprintf(stderr, "zal-upgrade: one firmware file at a time; only %s is loaded\n",
                     setup.filesGiven.front().c_str());
    if (!setup.filesGiven.empty()) {
        engine.AnswerNextFilePopup(setup.filesGiven.front());
        if (auto* browse = window->findChild<QPushButton*>(QStringLiteral("SFOGLIAY"))) browse->click();
    }
}

}  // namespace

void InstallWindowAdditions(QtEngine& engine, WindowAdditionsSetup setup) {
    engine.SetLoopStartedHandler([&engine, setup = std::move(setup)] { Build(engine, setup); });
}
