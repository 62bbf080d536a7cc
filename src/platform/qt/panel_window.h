// A panel of the panel resource as a top-level window: its controls at their drawn places, the
// log taking the spare room when the window grows, the keyboard order of reading (top to bottom,
// left to right), and the close box handed to the panel's callback instead of closing.
// GUI thread only.
#pragma once

#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "platform/engine/panel_def.h"
#include "platform/qt/control_view.h"

class PanelWindow : public QWidget {
    Q_OBJECT
public:
    // Receives the operator's events: (control, event); control 0 is the panel itself.
    using EventSink = std::function<void(int control, int event)>;

    PanelWindow(const PanelDef& def, EventSink sink);
    ~PanelWindow() override;

    const PanelDef& Def() const { return def_; }
    ControlView* Control(int id) const;

    // Shown application-modal over `over` (may be nullptr) until HideWindow.
    void ShowAsPopup(QWidget* over);
    void ShowWindow();
    void HideWindow();
    bool IsPopup() const { return popup_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetTabOrder();

    const PanelDef& def_;
    EventSink sink_;
    std::vector<std::unique_ptr<ControlView>> controls_;
    const ControlView* log_ = nullptr;  // the largest text box: it takes the spare room
    QWidget* firstInTabOrder_ = nullptr;
    bool popup_ = false;
};
