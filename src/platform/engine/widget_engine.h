// What the engines that own real widgets (Qt, Win32) share: the loaded panels, known to every
// thread, and the panel and control operations, checked against the panel resource on the calling
// thread and handed on as ControlOps, applied at once on the window's thread and queued there in
// order from any other. Each engine only applies one to its widgets and wakes its window's thread.
#pragma once

#include <atomic>
#include <map>
#include <mutex>

#include "platform/engine/control_op.h"
#include "platform/engine/engine.h"
#include "platform/engine/gui_op_queue.h"

class WidgetEngine : public Engine {
public:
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

protected:
    virtual bool OnGuiThread() const = 0;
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

private:
    GuiOpQueue queue_;
    bool draining_ = false;  // the window's thread only
    mutable std::mutex panelsMutex_;
    std::map<int, const PanelDef*> loaded_;
    int nextHandle_ = 1;
};
