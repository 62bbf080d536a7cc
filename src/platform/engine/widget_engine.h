// What the engines that own real widgets (Qt, Win32) share: the loaded panels, known to every
// thread, and the panel and control operations, checked against the panel resource on the calling
// thread and handed on as ControlOps, applied at once on the window's thread and queued there in
// order from any other. Each engine only applies one to its widgets and wakes its window's thread.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/engine/control_op.h"
#include "platform/engine/engine.h"
#include "platform/engine/gui_op_queue.h"

class WidgetEngine : public Engine {
public:
    int LoadPanel(int parentPanel, const char* resourceFile, int resourceId) override;
    int GetCtrlVal(int panel, int control, char* buffer, size_t bufferSize) override;
    int DisplayPanel(int panel) override;
    int HidePanel(int panel) override;
    int InstallPopup(int panel) override;
    int DiscardPanel(int panel) override;
    int SetPanelAttribute(int panel, int attribute, const char* value) override;
    int SetCtrlAttribute(int panel, int control, int attribute, int value) override;
    int SetCtrlAttribute(int panel, int control, int attribute, const char* value) override;
    int SetCtrlVal(int panel, int control, const char* text) override;
    int SetCtrlVal(int panel, int control, int value) override;
    int ResetTextBox(int panel, int control, const char* text) override;

    // For a front end that adds to the panels (window's thread, before RunUserInterface):
    // asked when the operator closes a panel's window, before the panel's callback hears of it;
    // false keeps the panel as it is.
    using CloseGuard = std::function<bool(int panel)>;
    void SetCloseGuard(CloseGuard guard) { closeGuard_ = std::move(guard); }
    // Runs once on the window's thread when RunUserInterface has started its loop.
    void SetLoopStartedHandler(std::function<void()> handler) { loopStarted_ = std::move(handler); }
    // The name the file popup gives the caller's list of file types, e.g. "Firmware images".
    void SetFileTypesName(const std::string& name) { fileTypesName_ = name; }
    // The next file popup is answered with this path without being shown, with the checks an
    // operator's choice gets (an existing file or none).
    void AnswerNextFilePopup(const std::string& path) { nextFileAnswer_ = path; }

protected:
    virtual bool OnGuiThread() const = 0;
    // Runs work on the window's thread and waits for it; false (work not run) before Init.
    virtual bool RunOnGui(const std::function<void()>& work) = 0;
    // The window's thread: the panel's window and its controls made; a handle, or < 0.
    virtual int LoadPanelOnGui(const PanelDef* def) = 0;
    // The window's thread: the value of a control as GetCtrlVal gives it; false when the panel
    // or control has no widget.
    virtual bool ReadControl(int panel, int control, std::string* value) = 0;
    // The window's thread: whether an operator's event on the control may reach its callback.
    virtual bool TakesEvents(int, int) const { return true; }

    // An operator's event on a control (control 0: the panel itself) for its callback, on the
    // window's thread: the close guard asked first, every change made before it applied.
    void Dispatch(int panel, int control, int event);

    // On the window's thread: op changes the widgets (a panel discarded meanwhile: nothing).
    virtual void Apply(const ControlOp& op) = 0;
    // Any thread: have the window's thread call Drain soon.
    virtual void RequestDrain() = 0;

    // The checks every operation gets; then applied at once on the window's thread (after what
    // other threads queued before it, so their order holds), else queued for it. The caller never
    // waits for the window's thread.
    int Submit(ControlOp op);
    // The window's thread: applies every queued operation, oldest first.
    void Drain();

    const PanelDef* LoadedDef(int panel) const;
    int NewPanelHandle();
    void MarkLoaded(int handle, const PanelDef* def);

    std::atomic<bool> initialised_{false};
    int callbackDepth_ = 0;  // callbacks running on the window's thread
    std::function<void()> loopStarted_;
    std::string fileTypesName_;
    std::optional<std::string> nextFileAnswer_;

private:
    CloseGuard closeGuard_;
    GuiOpQueue queue_;
    bool draining_ = false;  // the window's thread only
    mutable std::mutex panelsMutex_;
    std::map<int, const PanelDef*> loaded_;
    int nextHandle_ = 1;
};
