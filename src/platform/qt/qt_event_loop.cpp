// The engine's event loop: running the user interface until asked to quit, and handling pending
// events from polling loops without spinning.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <thread>
#include <utility>

#include "platform/os/termination_signals.h"
#include "platform/qt/qt_engine.h"

int QtEngine::RunUserInterface() {
    if (!initialised_.load() || !OnGuiThread() || loop_) return kNotInitialised;
    Drain();
    if (quitPending_) {  // asked to quit before the loop ran (e.g. from inside a popup)
        quitPending_ = false;
        return quitCode_;
    }
    QEventLoop loop;
    loop_ = &loop;
    // A request to end the program (a logout's SIGTERM, a closed terminal's SIGHUP) ends the loop
    // as the close box would, popups first; the program then ends its upgrade and itself. A
    // handler may not touch Qt, so the request is looked at here, a few times a second.
    QTimer watch;
    watch.setInterval(200);
    QObject::connect(&watch, &QTimer::timeout, &loop, [&loop] {
        if (TerminationRequest() == 0) return;
        if (auto* popup = qobject_cast<QDialog*>(QApplication::activeModalWidget())) popup->reject();
        loop.exit(0);
    });
    watch.start();
    if (auto started = std::exchange(loopStarted_, nullptr)) QTimer::singleShot(0, &loop, std::move(started));
    const int code = loop.exec();
    loop_ = nullptr;
    quitPending_ = false;
    return code;
}

int QtEngine::QuitUserInterface(int returnCode) {
    if (!initialised_.load()) return kNotInitialised;
    if (!OnGuiThread()) {
        QMetaObject::invokeMethod(
            context_, [this, returnCode] { QuitUserInterface(returnCode); }, Qt::QueuedConnection);
        return 0;
    }
    quitCode_ = returnCode;
    if (loop_)
        loop_->exit(returnCode);
    else
        quitPending_ = true;
    return 0;
}

int QtEngine::ProcessSystemEvents() {
    if (!initialised_.load() || !OnGuiThread()) {
        // Another thread has no events here: give the processor away briefly, so a polling loop
        // costs nothing while keeping its timing to within a millisecond.
        std::this_thread::sleep_for(std::chrono::microseconds(900));
        return 0;
    }
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher) return 0;
    if (dispatcher->processEvents(QEventLoop::AllEvents)) return 0;
    // Nothing was pending: wait for the next event, for at most a millisecond.
    wake_->start();
    dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    wake_->stop();
    return 0;
}
