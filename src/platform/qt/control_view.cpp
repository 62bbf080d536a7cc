/*
 * Turns a control definition into a Qt widget and applies later changes of text, number, caption
 * and state to it. MakeWidget picks the widget by kind; the constructor then sets the name, label,
 * state and place through the same setters that serve afterwards. The text and number setters look
 * for the widget type they need and do nothing on another. The caption's place is worked out from
 * rect_ and its own size, so a change of either ends in PlaceCaption. Text for a text box passes
 * through a decoder and a line-end filter whose state lasts from one Append to the next.
 */
#include "platform/qt/control_view.h"

#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>

#include <algorithm>
#include <utility>

#include "platform/qt/chip_picture.h"
#include "platform/qt/led_widget.h"
#include "platform/qt/shortcut_label.h"

namespace {

QString Utf8(const char* text) { return QString::fromUtf8(text ? text : ""); }
QString Utf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

bool HasText(const char* text) { return text && *text; }

// The panel becomes the Qt parent and deletes the widget; ControlView holds only a plain pointer.
// Each connection keeps its own copy of commit and ends with the widget that sends the signal.
QWidget* MakeWidget(const ControlDef& def, QWidget* panel, const std::function<void()>& commit) {
    switch (def.kind) {
    case ControlKind::CommandButton: {
        auto* button = new QPushButton(ShortcutLabel(def.label), panel);
        // Enter on a focused button presses it, as Space does.
        button->setAutoDefault(true);
        QObject::connect(button, &QPushButton::clicked, button, [commit] { commit(); });
        return button;
    }
    case ControlKind::String: {
        auto* edit = new QLineEdit(panel);
        // Zero or less leaves the limit at Qt's default of 32767 characters.
        if (def.maxLength > 0) edit->setMaxLength(def.maxLength);
        if (def.masked) edit->setEchoMode(QLineEdit::Password);
        edit->setReadOnly(def.readOnly != 0);
        QObject::connect(edit, &QLineEdit::returnPressed, edit, [commit] { commit(); });
        return edit;
    }
    case ControlKind::TextMessage: {
        auto* label = new QLabel(Utf8(def.label), panel);
        label->setTextFormat(Qt::PlainText);  // texts from files and devices are never markup
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Wraps only where two lines fit: with a font 16 pixels high, a label of height 32 wraps
        // and one of height 31 does not.
        label->setWordWrap(def.height >= 2 * label->fontMetrics().height());
        return label;
    }
    case ControlKind::TextBox: {
        auto* box = new QPlainTextEdit(panel);
        box->setReadOnly(true);
        // Must follow setReadOnly, which sets the interaction flags itself and would drop
        // selection by keyboard.
        box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // An undo history would keep a record of the appended text for as long as the box grows.
        box->setUndoRedoEnabled(false);
        box->setTabChangesFocus(true);
        box->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        return box;
    }
    case ControlKind::SlideDisplay: {
        auto* bar = new QProgressBar(panel);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setFormat(QStringLiteral("%v"));  // the panel shows its own "%" beside it
        bar->setAlignment(Qt::AlignCenter);
        return bar;
    }
    case ControlKind::Led: return new LedWidget(panel);
    case ControlKind::Picture: return new ChipPicture(panel);
    case ControlKind::Decoration: {
        auto* frame = new QFrame(panel);
        frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
        return frame;
    }
    }
    // A kind without a case still gets a widget, as the constructor uses the result without a null
    // check.
    return new QWidget(panel);
}

}  // namespace

// The order matters: the object name comes before SetLabel, which derives the caption's name from
// it, and so does captionSide_. SetLabel places the caption while rect_ is still empty; the
// closing Place puts it right.
ControlView::ControlView(const ControlDef& def, QWidget* panel, std::function<void()> commit) : def_(def) {
    widget_ = MakeWidget(def, panel, commit);
    if (def.constant) widget_->setObjectName(QString::fromLatin1(def.constant));
    if (def.kind == ControlKind::Led) captionSide_ = CaptionSide::Right;
    // These two kinds got their label as their own text in MakeWidget; a caption would show it
    // twice.
    const bool ownText = def.kind == ControlKind::CommandButton || def.kind == ControlKind::TextMessage;
    if (!ownText && HasText(def.label)) SetLabel(def.label);
    widget_->setAccessibleName(HasText(def.label) ? PlainLabel(def.label) : widget_->objectName());
    SetDimmed(def.dimmed != 0);
    SetVisible(def.visible != 0);
    Place(QRect(def.left, def.top, def.width, def.height));
}

// Goes by kind alone, so a dimmed or hidden control has its place in the tab order too and keeps
// it when it is enabled or shown later.
bool ControlView::TakesFocus() const {
    return def_.kind == ControlKind::CommandButton || def_.kind == ControlKind::String ||
           def_.kind == ControlKind::TextBox;
}

bool ControlView::KeepsSize() const {
    return def_.kind == ControlKind::CommandButton || def_.kind == ControlKind::Led ||
           def_.kind == ControlKind::Picture;
}

void ControlView::Place(const QRect& rect) {
    rect_ = rect;
    widget_->setGeometry(rect);
    PlaceCaption();
}

// With a caption 16 pixels high, a control at y 40 gets it above at 40 - 16 - 3 = 21. At y 10 the
// result would be -9, outside the panel, so the caption goes to the left, centred on the control's
// height. For side Right, a control 20 wide at x 100 has its caption start at 126.
void ControlView::PlaceCaption() {
    if (!caption_) return;
    const QSize hint = caption_->sizeHint();
    const int gap = 3;
    QRect where;
    if (captionSide_ == CaptionSide::Right) {
        where = QRect(rect_.x() + rect_.width() + 2 * gap, rect_.y() + (rect_.height() - hint.height()) / 2,
                      hint.width(), hint.height());
    } else if (rect_.y() - hint.height() - gap >= 0) {
        where = QRect(rect_.x(), rect_.y() - hint.height() - gap, std::max(rect_.width(), hint.width()), hint.height());
    } else {  // no room above: on the left
        where = QRect(rect_.x() - hint.width() - 2 * gap, rect_.y() + (rect_.height() - hint.height()) / 2,
                      hint.width(), hint.height());
    }
    caption_->setGeometry(where);
}

// The flag is stored as well, for a caption that SetLabel creates later.
void ControlView::SetDimmed(bool dimmed) {
    dimmed_ = dimmed;
    widget_->setEnabled(!dimmed);
    if (caption_) caption_->setEnabled(!dimmed);
}

void ControlView::SetVisible(bool visible) {
    visible_ = visible;
    widget_->setVisible(visible);
    if (caption_) caption_->setVisible(visible);
}

// Buttons and text messages change their own text; other kinds get a caption at their first label
// and reuse it from then on. The static casts rely on MakeWidget pairing these kinds with these
// widget types.
void ControlView::SetLabel(const std::string& label) {
    switch (def_.kind) {
    case ControlKind::CommandButton: static_cast<QPushButton*>(widget_)->setText(ShortcutLabel(label.c_str())); break;
    case ControlKind::TextMessage: static_cast<QLabel*>(widget_)->setText(Utf8(label)); break;
    default:
        if (!caption_) {
            // The caption is a child of the panel, not of the control, since it lies outside the
            // control's rectangle. It therefore doesn't inherit the control's state and needs it
            // set separately.
            caption_ = new QLabel(widget_->parentWidget());
            caption_->setTextFormat(Qt::PlainText);
            caption_->setEnabled(!dimmed_);
            // Needed for a visible control too: a child added to a panel already on screen stays
            // hidden until it is shown explicitly.
            caption_->setVisible(visible_);
            if (!widget_->objectName().isEmpty())
                caption_->setObjectName(widget_->objectName() + QStringLiteral("_label"));
        }
        if (def_.kind == ControlKind::String) {
            // The caption names the field's shortcut key and gives the field the focus.
            caption_->setBuddy(widget_);
            caption_->setText(ShortcutLabel(label.c_str()));
        } else {
            caption_->setText(PlainLabel(label.c_str()));
        }
        // The new text may have another size hint, on which the position depends.
        PlaceCaption();
        break;
    }
    widget_->setAccessibleName(PlainLabel(label.c_str()));
}

// Zero or less must set the default limit explicitly here, to lift one set earlier.
void ControlView::SetMaxLength(int length) {
    if (auto* edit = qobject_cast<QLineEdit*>(widget_)) edit->setMaxLength(length > 0 ? length : 32767);
}

void ControlView::ReplaceText(const std::string& text) {
    if (auto* edit = qobject_cast<QLineEdit*>(widget_))
        edit->setText(Utf8(text));
    else if (auto* label = qobject_cast<QLabel*>(widget_))
        label->setText(Utf8(text));
}

// Each "\r" becomes a break at once, and pendingCr_ remembers it across calls: "a\r" gives "a\n",
// and a following "\nb" gives just "b". Two "\r" in a row give two breaks.
QString ControlView::NormaliseLineEnds(const QString& text) {
    // A document line break is "\n"; devices end lines with "\r\n" or a lone "\r".
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == u'\n' && pendingCr_) {
            pendingCr_ = false;
            continue;  // the "\n" of a "\r\n" whose "\r" already broke the line
        }
        pendingCr_ = c == u'\r';
        out += pendingCr_ ? QChar(u'\n') : c;
    }
    return out;
}

void ControlView::Append(const std::string& text) {
    auto* box = qobject_cast<QPlainTextEdit*>(widget_);
    if (!box) return;
    // The decoder holds back an incomplete character: the byte C3 alone yields nothing, and A9 in
    // the next call completes "é".
    const QString decoded = decoder_.decode(QByteArrayView(text.data(), qsizetype(text.size())));
    const QString piece = NormaliseLineEnds(decoded);
    if (piece.isEmpty()) return;
    // Insert through a cursor of our own: the operator's selection stays where it is.
    QTextCursor end(box->document());
    end.movePosition(QTextCursor::End);
    end.insertText(piece);
    // Scrolls to the newest text, even when the operator had scrolled up.
    box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum());
}

void ControlView::ResetText(const std::string& text) {
    auto* box = qobject_cast<QPlainTextEdit*>(widget_);
    if (!box) return;
    // Both states belong to the old text. Left in place, a "\r" that ended it would swallow a "\n"
    // that starts the new one, and half a character would spoil the first one.
    decoder_.resetState();
    pendingCr_ = false;
    box->clear();
    Append(text);
}

void ControlView::SetNumber(int value) {
    // QProgressBar ignores a value outside its range and would keep the old one; clamped, 150
    // shows as 100.
    if (auto* bar = qobject_cast<QProgressBar*>(widget_))
        bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
    else if (auto* led = qobject_cast<LedWidget*>(widget_))
        led->SetOn(value != 0);
}

// Reads back what the widget holds, not what was sent: a slide display given 150 answers "100", an
// LED given 5 answers "1". Buttons, pictures and decorations give an empty string.
std::string ControlView::Value() const {
    QString text;
    if (auto* edit = qobject_cast<QLineEdit*>(widget_))
        text = edit->text();
    else if (auto* label = qobject_cast<QLabel*>(widget_))
        text = label->text();
    else if (auto* box = qobject_cast<QPlainTextEdit*>(widget_))
        text = box->toPlainText();
    else if (auto* bar = qobject_cast<QProgressBar*>(widget_))
        text = QString::number(bar->value());
    else if (auto* led = qobject_cast<LedWidget*>(widget_))
        text = QString::number(led->IsOn() ? 1 : 0);
    return text.toStdString();
}
