/*
 * Builds a window from a panel definition and reports the operator's commits and close requests to
 * the sink. The constructor creates the controls, then picks the log and the tab order from them,
 * and the log decides whether the window can be resized. On a resize each control is placed anew
 * from its drawn rectangle. ShowAsPopup and HideWindow switch the modal state; the close box and
 * Escape only send an event, so the window stays until it is told to hide.
 */
#include "platform/qt/panel_window.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWindow>

#include <algorithm>

#include "platform/engine/panel_anchoring.h"

namespace {

QRect DrawnRect(const ControlDef& def) { return QRect(def.left, def.top, def.width, def.height); }

}  // namespace

// Keeps a reference to the definition, which must outlive the window.
PanelWindow::PanelWindow(const PanelDef& def, EventSink sink) : def_(def), sink_(std::move(sink)) {
    if (def.constant) setObjectName(QString::fromLatin1(def.constant));
    setWindowTitle(QString::fromUtf8(def.title ? def.title : ""));

    // Frames first, so that they lie beneath the controls they surround.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < def.controlCount; ++i) {
            const ControlDef& c = def.controls[i];
            // Pass 0 takes the decorations, pass 1 the rest; among siblings in Qt, the one created
            // later lies on top.
            if ((c.kind == ControlKind::Decoration) != (pass == 0)) continue;
            const int id = c.id;
            controls_.push_back(std::make_unique<ControlView>(c, this, [this, id] { sink_(id, EVENT_COMMIT); }));
        }
    }
    for (const auto& view : controls_) {
        if (view->Def().kind != ControlKind::TextBox) continue;
        const QRect r = DrawnRect(view->Def());
        // The comparison is strict, so of two boxes with equal area the first stays the log.
        if (!log_ || r.width() * r.height() > log_->Def().width * log_->Def().height) log_ = view.get();
    }
    SetTabOrder();

    const QSize drawn(def.width, def.height);
    resize(drawn);
    // Only a log can take spare room, so without one the size is fixed; with one, the drawn size
    // is the least.
    if (log_)
        setMinimumSize(drawn);
    else
        setFixedSize(drawn);
}

PanelWindow::~PanelWindow() = default;

// Should an id occur twice, the first match wins, and decorations come first in controls_.
ControlView* PanelWindow::Control(int id) const {
    for (const auto& view : controls_)
        if (view->Def().id == id) return view.get();
    return nullptr;
}

void PanelWindow::SetTabOrder() {
    std::vector<ControlView*> order;
    for (const auto& view : controls_)
        if (view->TakesFocus()) order.push_back(view.get());
    std::stable_sort(order.begin(), order.end(),
                     [](const ControlView* a, const ControlView* b) { return a->Def().top < b->Def().top; });
    // Controls whose tops lie within a few pixels of a row's first control are one row, read
    // left to right.
    constexpr int kRowSlack = 10;
    // The slack counts from the row's first control, not from the previous one: tops 100, 108 and
    // 112 give a row of 100 and 108, as its limit is 110, and 112 starts the next row.
    for (size_t rowStart = 0; rowStart < order.size();) {
        size_t rowEnd = rowStart + 1;
        while (rowEnd < order.size() && order[rowEnd]->Def().top <= order[rowStart]->Def().top + kRowSlack) ++rowEnd;
        std::stable_sort(order.begin() + rowStart, order.begin() + rowEnd,
                         [](const ControlView* a, const ControlView* b) { return a->Def().left < b->Def().left; });
        rowStart = rowEnd;
    }
    for (size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1]->Widget(), order[i]->Widget());
    if (!order.empty()) firstInTabOrder_ = order.front()->Widget();
}

void PanelWindow::ShowWindow() {
    show();
    raise();
    activateWindow();
}

void PanelWindow::ShowAsPopup(QWidget* over) {
    // A popup already on screen just comes to the front; the focus and any half-typed text stay as
    // they are.
    if (isVisible() && popup_) {
        raise();
        activateWindow();
        return;
    }
    // Qt applies a change of modality only to a hidden window, when it is next shown.
    hide();
    popup_ = true;
    // The window stays a dialog after its first popup, so later ones skip the flags, whose change
    // makes Qt set up the window again.
    if (windowType() != Qt::Dialog)
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);
    if (over && over != this) {
        // Makes the native window now; before that windowHandle() is null and no transient parent
        // could be set.
        create();
        if (windowHandle() && over->window()->windowHandle())
            windowHandle()->setTransientParent(over->window()->windowHandle());
        const QRect host = over->window()->frameGeometry();
        move(host.center() - QPoint(width() / 2, height() / 2));
    }
    // The popup opens on its first field, and typing replaces what the field held, as in any
    // log-in prompt.
    if (firstInTabOrder_ && firstInTabOrder_->isEnabled() && firstInTabOrder_->isVisibleTo(this)) {
        // The check above uses isVisibleTo because the panel is still hidden, and isVisible would
        // be false for its children.
        firstInTabOrder_->setFocus(Qt::PopupFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(firstInTabOrder_)) edit->selectAll();
    }
    ShowWindow();
}

// Resets the modality too, so that a later ShowWindow doesn't block the other windows.
void PanelWindow::HideWindow() {
    hide();
    if (popup_) {
        popup_ = false;
        setWindowModality(Qt::NonModal);
    }
}

void PanelWindow::closeEvent(QCloseEvent* event) {
    // The panel's callback decides what closing means (hide it, or end the program).
    event->ignore();
    sink_(0, EVENT_CLOSE);
}

void PanelWindow::keyPressEvent(QKeyEvent* event) {
    // Escape on a popup is its close box, as in any dialog.
    if (popup_ && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        sink_(0, EVENT_CLOSE);
        return;
    }
    QWidget::keyPressEvent(event);
}

// Growth is measured from the drawn size, and each place from the definition rather than the
// current geometry. Rounding therefore can't add up over many resizes, and returning to the drawn
// size restores the drawn places.
void PanelWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!log_) return;
    const QSize growth = size() - QSize(def_.width, def_.height);
    const QRect spring = DrawnRect(log_->Def());
    for (const auto& view : controls_) {
        const ControlDef& d = view->Def();
        const PanelRect placed =
            AnchoredRect({d.left, d.top, d.width, d.height}, view->KeepsSize(),
                         {spring.x(), spring.y(), spring.width(), spring.height()}, growth.width(), growth.height());
        view->Place(QRect(placed.left, placed.top, placed.width, placed.height));
    }
}
