#include "platform/qt/qt_engine.h"

#include <QApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/qt/chip_picture.h"
#include "platform/qt/panel_window.h"

namespace {

char programName[] = "zal-upgrade";
char* defaultArgv[] = {programName, nullptr};

// QApplication ends the process when it finds no screen; say "cannot start" before that, when
// nothing names a display or a platform to use.
bool ScreenNamed(int argc, char** argv) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    for (int i = 1; i < argc && argv; ++i)
        if (argv[i] && (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)) return true;
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    (void)argc;
    (void)argv;
    return true;
#endif
}

// Qt ends the process from inside QApplication's constructor (abort, exit status 134) when the
// display named cannot be reached. A window that cannot be shown ends the program with -1 and says
// why, so this catches that last message while the application is being made.
void RefuseUnreachableDisplay(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        return;
    }
    const QByteArray display = qgetenv("DISPLAY");
    std::fprintf(stderr, "zal-upgrade: the window cannot be shown: no display answers%s%s\n",
                 display.isEmpty() ? "" : " at DISPLAY=", display.constData());
    std::fflush(stderr);
    std::_Exit(255);
}

}  // namespace

QtEngine::QtEngine() = default;

QtEngine::~QtEngine() {
    if (CurrentEngine() == this) SetEngine(nullptr);
    if (!initialised_.load()) return;
    for (auto& [handle, window] : windows_) delete window;
    windows_.clear();
    // Panels discarded from their own callbacks are still waiting to be deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete context_;
    app_.reset();
}

int QtEngine::Init(int argc, char** argv) {
    if (initialised_.load()) return OnGuiThread() ? 1 : 0;
    if (!QCoreApplication::instance()) {
        if (argc <= 0 || !argv) {
            argc = 1;
            argv = defaultArgv;
        }
        if (!ScreenNamed(argc, argv)) {
            std::fprintf(stderr,
                         "zal-upgrade: the window cannot be shown: no display is set (DISPLAY or "
                         "WAYLAND_DISPLAY)\n");
            return 0;
        }
        argc_ = argc;  // QApplication keeps a reference to the count
        const QtMessageHandler previous = qInstallMessageHandler(RefuseUnreachableDisplay);
        app_ = std::make_unique<QApplication>(argc_, argv);
        qInstallMessageHandler(previous);
    } else if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
               QThread::currentThread() != QCoreApplication::instance()->thread()) {
        return 0;  // windows need a QApplication, and its thread
    }
    guiThread_ = std::this_thread::get_id();
    context_ = new QObject;
    wake_ = new QTimer(context_);
    wake_->setSingleShot(true);
    wake_->setTimerType(Qt::PreciseTimer);
    wake_->setInterval(1);
    // Closing a window never ends the program by itself: the panel's callback decides.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(ChipPicture::Icon());
    initialised_.store(true);
    return 1;
}

bool QtEngine::OnGuiThread() const { return std::this_thread::get_id() == guiThread_; }

bool QtEngine::RunOnGui(const std::function<void()>& work) {
    if (!initialised_.load()) return false;
    if (OnGuiThread()) {
        work();
        return true;
    }
    return QMetaObject::invokeMethod(context_, work, Qt::BlockingQueuedConnection);
}

// --- panels ---------------------------------------------------------------------------------

int QtEngine::LoadPanelOnGui(const PanelDef* def) {
    const int handle = NewPanelHandle();
    MarkLoaded(handle, def);
    windows_[handle] =
        new PanelWindow(*def, [this, handle](int control, int event) { Dispatch(handle, control, event); });
    return handle;
}

QWidget* QtEngine::PanelWidget(int panel) const {
    auto it = windows_.find(panel);
    return it == windows_.end() ? nullptr : it->second;
}

// --- controls -------------------------------------------------------------------------------

bool QtEngine::ReadControl(int panel, int control, std::string* value) {
    auto it = windows_.find(panel);
    ControlView* view = it == windows_.end() ? nullptr : it->second->Control(control);
    if (!view) return false;
    *value = view->Value();
    return true;
}

// --- applying operations on the GUI thread --------------------------------------------------

void QtEngine::RequestDrain() {
    QMetaObject::invokeMethod(
        context_, [this] { Drain(); }, Qt::QueuedConnection);
}

void QtEngine::Apply(const ControlOp& op) {
    auto it = windows_.find(op.panel);
    if (it == windows_.end()) return;  // discarded meanwhile
    PanelWindow* window = it->second;
    using K = ControlOp::Kind;
    switch (op.kind) {
    case K::Title: window->setWindowTitle(QString::fromUtf8(op.text.data(), qsizetype(op.text.size()))); return;
    case K::Display:
        if (!window->isVisible()) window->ShowWindow();
        return;
    case K::Hide: window->HideWindow(); return;
    case K::Popup: window->ShowAsPopup(PopupParent()); return;
    case K::Discard:
        windows_.erase(it);
        window->hide();
        if (callbackDepth_ > 0)
            window->deleteLater();  // a callback of this very panel may be running
        else
            delete window;
        return;
    default: break;
    }
    ControlView* view = window->Control(op.control);
    if (!view) return;
    switch (op.kind) {
    case K::Dimmed: view->SetDimmed(op.number != 0); break;
    case K::Visible: view->SetVisible(op.number != 0); break;
    case K::Label: view->SetLabel(op.text); break;
    case K::MaxLength: view->SetMaxLength(op.number); break;
    case K::ReplaceText: view->ReplaceText(op.text); break;
    case K::Append: view->Append(op.text); break;
    case K::Number: view->SetNumber(op.number); break;
    case K::ResetText: view->ResetText(op.text); break;
    default: break;
    }
}

QWidget* QtEngine::PopupParent() const {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    if (QWidget* active = QApplication::activeWindow()) return active;
    for (const auto& [handle, window] : windows_)
        if (window->isVisible()) return window;
    return nullptr;
}
