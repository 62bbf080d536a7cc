// What the engines that own real widgets (Qt, Win32) share: the loaded panels, known to every
// thread, and the panel and control operations, checked against the panel resource on the calling
// thread and handed on as ControlOps. Each engine only applies them on its window's thread
// (Deliver) and does what needs its widgets.
#pragma once

#include <atomic>
#include <map>
#include <mutex>

#include "platform/engine/control_op.h"
#include "platform/engine/engine.h"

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
    // op is checked and its panel loaded: applied at once on the window's thread, else queued
    // there in order. Returns 0.
    virtual int Deliver(ControlOp op) = 0;
    // The checks every operation gets, then Deliver.
    int Submit(ControlOp op);

    const PanelDef* LoadedDef(int panel) const;
    int NewPanelHandle();
    void MarkLoaded(int handle, const PanelDef* def);

    std::atomic<bool> initialised_{false};

private:
    mutable std::mutex panelsMutex_;
    std::map<int, const PanelDef*> loaded_;
    int nextHandle_ = 1;
};
