/*
 * Carries engine calls from any thread to the GUI thread as ControlOps. Setters check their
 * arguments on the calling thread and go through Submit, which applies the operation at once on
 * the GUI thread and queues it elsewhere. LoadPanel and GetCtrlVal need an answer, so they run
 * their work through RunOnGui instead. Dispatch goes the other way, from a window's event to the
 * program's callback. The map of loaded panels, under its own mutex, tells every thread which
 * handles are valid.
 */
#include "platform/engine/widget_engine.h"

#include "ini/ini_utf8.h"

const PanelDef* WidgetEngine::LoadedDef(int panel) const {
    std::lock_guard lock(panelsMutex_);
    auto it = loaded_.find(panel);
    return it == loaded_.end() ? nullptr : it->second;
}

// The handle stays unknown to LoadedDef, and so to the setters, until MarkLoaded records it.
int WidgetEngine::NewPanelHandle() {
    std::lock_guard lock(panelsMutex_);
    return nextHandle_++;
}

void WidgetEngine::MarkLoaded(int handle, const PanelDef* def) {
    std::lock_guard lock(panelsMutex_);
    loaded_[handle] = def;
}

// From another thread, 0 means only that the operation was queued, not that it has been applied.
int WidgetEngine::Submit(ControlOp op) {
    if (!initialised_.load()) return kNotInitialised;
    if (!LoadedDef(op.panel)) return kNoSuchPanel;
    if (OnGuiThread()) {
        // Operations queued earlier by other threads go first; otherwise an older value could
        // later overwrite this one.
        Drain();
        Apply(op);
    } else if (queue_.Push(std::move(op))) {
        RequestDrain();
    }
    return 0;
}

void WidgetEngine::Drain() {
    // Applying an operation never handles events or runs callbacks, so drains do not nest; the
    // guard keeps a batch whole should that ever change.
    if (draining_) return;
    draining_ = true;
    std::vector<ControlOp> batch;
    // Repeated until TakeAll finds nothing, because only that makes the next Push ask for a drain
    // again. Stopping after one batch would leave later operations waiting without a request.
    while (queue_.TakeAll(batch))
        for (const ControlOp& op : batch) Apply(op);
    draining_ = false;
}

int WidgetEngine::DisplayPanel(int panel) { return Submit({ControlOp::Kind::Display, panel, 0, 0, {}}); }
int WidgetEngine::HidePanel(int panel) { return Submit({ControlOp::Kind::Hide, panel, 0, 0, {}}); }
int WidgetEngine::InstallPopup(int panel) { return Submit({ControlOp::Kind::Popup, panel, 0, 0, {}}); }

int WidgetEngine::DiscardPanel(int panel) {
    // Submitted before the handle is erased, since Submit refuses a panel that is not in the map.
    const int result = Submit({ControlOp::Kind::Discard, panel, 0, 0, {}});
    if (result == 0) {
        // From now on the handle is unknown to every thread; the window goes when the window's
        // thread reaches this operation.
        std::lock_guard lock(panelsMutex_);
        loaded_.erase(panel);
    }
    return result;
}

int WidgetEngine::SetPanelAttribute(int panel, int attribute, const char* value) {
    if (attribute != ATTR_TITLE) return initialised_.load() ? kBadAttribute : kNotInitialised;
    return Submit({ControlOp::Kind::Title, panel, 0, 0, value ? value : ""});
}

int WidgetEngine::SetCtrlAttribute(int panel, int control, int attribute, int value) {
    if (!initialised_.load()) return kNotInitialised;
    const PanelDef* def = LoadedDef(panel);
    if (!def) return kNoSuchPanel;
    ControlOp op{ControlOp::Kind::Dimmed, panel, control, 0, {}};
    // Checked against the table here, so the caller gets the error at once; Submit returns before
    // a queued operation is applied.
    if (int r = MakeAttributeOp(*def, control, attribute, value, op); r < 0) return r;
    return Submit(std::move(op));
}

int WidgetEngine::SetCtrlAttribute(int panel, int control, int attribute, const char* value) {
    if (!initialised_.load()) return kNotInitialised;
    const PanelDef* def = LoadedDef(panel);
    if (!def) return kNoSuchPanel;
    ControlOp op{ControlOp::Kind::Label, panel, control, 0, {}};
    if (int r = MakeAttributeOp(*def, control, attribute, value, op); r < 0) return r;
    return Submit(std::move(op));
}

int WidgetEngine::SetCtrlVal(int panel, int control, const char* text) {
    return SetCtrlAttribute(panel, control, ATTR_CTRL_VAL, text);
}

int WidgetEngine::SetCtrlVal(int panel, int control, int value) {
    return SetCtrlAttribute(panel, control, ATTR_CTRL_VAL, value);
}

int WidgetEngine::ResetTextBox(int panel, int control, const char* text) {
    if (!initialised_.load()) return kNotInitialised;
    const PanelDef* def = LoadedDef(panel);
    if (!def) return kNoSuchPanel;
    ControlOp op{ControlOp::Kind::ResetText, panel, control, 0, {}};
    if (int r = MakeResetOp(*def, control, text, op); r < 0) return r;
    return Submit(std::move(op));
}

int WidgetEngine::LoadPanel(int parentPanel, const char* resourceFile, int resourceId) {
    if (!initialised_.load()) return kNotInitialised;
    if (parentPanel != 0) return kBadArgument;  // only top-level panels
    const PanelDef* def = FindPanelDef(resourceFile, resourceId);
    if (!def || (def->controlCount > 0 && !def->controls)) return kNoSuchPanel;
    // Starts as an error, so the caller never gets a valid-looking handle if the function below
    // does not run. It is captured by reference, so RunOnGui has to finish before this returns.
    int handle = kNotInitialised;
    RunOnGui([&] { handle = LoadPanelOnGui(def); });
    return handle;
}

int WidgetEngine::GetCtrlVal(int panel, int control, char* buffer, size_t bufferSize) {
    if (!buffer || bufferSize == 0) return kBadArgument;
    if (!initialised_.load()) return kNotInitialised;
    const PanelDef* def = LoadedDef(panel);
    if (!def) return kNoSuchPanel;
    if (!FindControlDef(*def, control)) return kNoSuchControl;
    // The panel can go between the check above and the read: the drain below may apply a Discard
    // queued by another thread. ReadControl then fails and this result stands.
    int result = kNoSuchPanel;
    RunOnGui([&] {
        Drain();  // a value set just before, from any thread, is the value read
        std::string value;
        if (!ReadControl(panel, control, &value)) return;
        Utf8CopyBounded(value, buffer, bufferSize);
        result = 0;
    });
    return result;
}

// The close guard is asked first and can veto a close before the program hears of it. Control 0
// stands for the panel itself; for a real control the event is dropped when TakesEvents refuses
// it.
void WidgetEngine::Dispatch(int panel, int control, int event) {
    if (control == 0 && event == EVENT_CLOSE && closeGuard_ && !closeGuard_(panel)) return;
    const PanelDef* def = LoadedDef(panel);
    if (!def) return;
    CtrlCallbackPtr callback = def->callback;
    if (control != 0) {
        const ControlDef* c = FindControlDef(*def, control);
        callback = c ? c->callback : nullptr;
        if (!TakesEvents(panel, control)) return;
    }
    if (!callback) return;
    Drain();  // the callback sees every change made before it
    // A depth, not a flag, so that a callback which handles events and so starts another is
    // counted correctly.
    ++callbackDepth_;
    callback(panel, control, event, nullptr, 0, 0);
    --callbackDepth_;
}
