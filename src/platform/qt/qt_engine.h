// The run-time engine on Qt 6 Widgets, for the window operators use.
//
// The thread that calls Init is the GUI thread: it owns every widget and runs every callback.
// Control and panel operations may come from any thread. Made on the GUI thread, they are applied
// at once (after any still waiting from other threads, so their order holds). Made on another
// thread (the upgrade worker), they are checked at once, queued and applied on the GUI thread in
// the order they were made; the caller never waits for the GUI thread. Operations that must answer
// (LoadPanel, GetCtrlVal, the popups) wait for the GUI thread when called from another thread.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/engine/engine.h"
#include "platform/engine/panel_def.h"
#include "platform/engine/widget_engine.h"

class PanelWindow;
class QApplication;
class QEventLoop;
class QObject;
class QTimer;
class QWidget;

class QtEngine final : public WidgetEngine {
public:
    QtEngine();
    ~QtEngine() override;
    QtEngine(const QtEngine&) = delete;
    QtEngine& operator=(const QtEngine&) = delete;

    // Creates the QApplication (or adopts one that exists on this thread). Returns 0 when there is
    // no screen to show windows on.
    int Init(int argc, char** argv) override;
    int MessagePopup(const char* title, const char* text) override;
    int ConfirmPopup(const char* title, const char* text) override;
    int FileSelectPopup(const char* defaultDirectory, const char* defaultFileSpec, const char* fileTypeList,
                        const char* title, int buttonLabel, int restrictDirectory, int restrictExtension,
                        int allowCancel, int allowMakeDirectory, char pathName[MAX_PATHNAME_LEN + 1]) override;
    int RunUserInterface() override;
    int QuitUserInterface(int returnCode) override;
    int ProcessSystemEvents() override;

    // The window of a loaded panel (GUI thread; nullptr for an unknown handle). Its controls are
    // its children, named by their constants ("SERIAL").
    QWidget* PanelWidget(int panel) const;

private:
    bool OnGuiThread() const override;
    // Runs work on the GUI thread and waits for it; false (work not run) before Init.
    bool RunOnGui(const std::function<void()>& work) override;
    bool ReadControl(int panel, int control, std::string* value) override;

    void RequestDrain() override;
    void Apply(const ControlOp& op) override;
    int LoadPanelOnGui(const PanelDef* def) override;
    QWidget* PopupParent() const;

    std::thread::id guiThread_;
    int argc_ = 0;
    std::unique_ptr<QApplication> app_;  // when Init created it
    QObject* context_ = nullptr;         // target of work posted to the GUI thread
    QTimer* wake_ = nullptr;             // ends an idle ProcessSystemEvents after 1 ms

    std::map<int, PanelWindow*> windows_;  // GUI thread only
    QEventLoop* loop_ = nullptr;           // the running RunUserInterface loop
    bool quitPending_ = false;
    int quitCode_ = 0;
};
