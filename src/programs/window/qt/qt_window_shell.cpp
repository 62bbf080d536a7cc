/*
 * Builds the added widgets on the main panel's window and connects them to the window additions.
 * Installing only stores a handler; the building happens when the engine reports that its loop has
 * started. From then on a timer drives the additions, the change button and the engine's close
 * guard call into them, and a resize filter keeps the widgets as wide as the window allows. What
 * is built here has the window as its parent and is deleted with it.
 */
#include "programs/window/qt/qt_window_shell.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/message_tables.h"
#include "app/panel_ids.h"
#include "programs/window/qt/device_line_widget.h"
#include "programs/window/qt/keyboard_access.h"
#include "programs/window/qt/qt_window_face.h"
#include "programs/window/qt/status_banner.h"
#include "programs/window/window_additions.h"
#include "programs/window/window_places.h"
#include "programs/window/zal_upgrade_program.h"

namespace {

QRect Rect(const AddedPlace& place) { return QRect(place.left, place.top, place.width, place.height); }

// Keeps each widget at its drawn place and moves only the right edge. A window 30 pixels wider
// than the drawn panel makes each widget 30 wider; a narrower window leaves the drawn width.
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
        // False lets the window handle the resize itself as well.
        return false;
    }

private:
    void Place() {
        const int growth = std::max(0, window_->width() - kDrawnPanelWidth);
        for (auto& [widget, place] : places_) widget->setGeometry(place.adjusted(0, 0, growth, 0));
    }
    QWidget* window_;
    std::vector<std::pair<QWidget*, QRect>> places_;
};

// The additions for as long as the main panel's window lives; the face outlasts what shows through it.
class QtAdditions final : public QObject {
public:
    QtAdditions(QWidget* window, StatusBanner* banner, QLabel* pace, DeviceLine* device, WindowAdditionsSetup setup)
        : QObject(window), face_(window, banner, pace, device), additions_(face_, std::move(setup)) {
        connect(&timer_, &QTimer::timeout, this, [this] { additions_.Tick(); });
        timer_.start(kWindowTickMs);
    }
    WindowAdditions& Additions() { return additions_; }

private:
    // The order of these members matters: the additions are built on the face, and destruction
    // runs backwards, so the timer goes first and then the additions, before the face they refer
    // to.
    QtWindowFace face_;
    WindowAdditions additions_;
    QTimer timer_;
};

void Build(QtEngine& engine, const WindowAdditionsSetup& setup) {
    QWidget* window = engine.PanelWidget(relPanelHandle);
    auto* progress = window ? window->findChild<QProgressBar*>(QStringLiteral("STATO")) : nullptr;
    if (progress == nullptr) return;  // no main panel: nothing to add to

    auto* pace = new QLabel(window);
    pace->setObjectName(QStringLiteral("PACE"));
    auto* device = new DeviceLine(window);
    auto* banner = new StatusBanner(window);
    new WidenWithWindow(window, {{pace, Rect(kPacePlace)}, {device, Rect(kDevicePlace)}, {banner, Rect(kBannerPlace)}});
    // Children added to a window that is already visible stay hidden until shown explicitly.
    for (QWidget* added : {static_cast<QWidget*>(pace), static_cast<QWidget*>(device), static_cast<QWidget*>(banner)})
        added->show();

    auto* additions = new QtAdditions(window, banner, pace, device, setup);
    QObject::connect(device->ChangeButton(), &QPushButton::clicked, additions,
                     [additions] { additions->Additions().ChangeDevice(); });
    // The engine keeps this guard and may ask after the window has taken the additions with it;
    // the pointer is null by then and the close is allowed.
    engine.SetCloseGuard([additions = QPointer<QtAdditions>(additions)](int panel) {
        return additions == nullptr || additions->Additions().CloseAllowed(panel);
    });
    AddKeyboardAccess(window, device->ChangeButton());

    engine.SetFileTypesName(Message(M056));

    // Opened from the file manager ("zal-upgrade FILE", Qt's own options already taken out).
    additions->Additions().LoadFileGiven();
}

}  // namespace

void QtWindowShell::InstallAdditions(WindowAdditionsSetup setup) {
    // The handler keeps its own copy of the setup but refers to this shell's engine, so the shell
    // must still exist when the loop starts.
    engine_.SetLoopStartedHandler([this, setup = std::move(setup)] { Build(engine_, setup); });
}

// The shell lives on this stack frame, so it lasts for the whole run of the three-argument
// overload.
int RunZalUpgrade(int argc, char** argv) {
    QtWindowShell shell;
    return RunZalUpgrade(argc, argv, shell);
}
