// One control of a panel as Qt widgets: the control itself and, where the control has a label
// apart from its own text, a caption beside it. Applies the engine's control operations.
// GUI thread only.
#pragma once

#include <QRect>
#include <QStringDecoder>
#include <functional>
#include <string>

#include "platform/engine/panel_def.h"

class QLabel;
class QWidget;

class ControlView {
public:
    // commit runs when the operator commits the control: a button pressed, Enter in a string
    // control.
    ControlView(const ControlDef& def, QWidget* panel, std::function<void()> commit);

    const ControlDef& Def() const { return def_; }
    QWidget* Widget() const { return widget_; }
    QLabel* Caption() const { return caption_; }  // nullptr while the control has no label
    bool TakesFocus() const;
    bool KeepsSize() const;  // does not stretch when the panel grows

    // Places the control; its caption follows.
    void Place(const QRect& rect);

    void SetDimmed(bool dimmed);
    void SetVisible(bool visible);
    void SetLabel(const std::string& label);
    void SetMaxLength(int length);
    void ReplaceText(const std::string& text);
    void Append(const std::string& text);
    void ResetText(const std::string& text);
    void SetNumber(int value);
    // String control, text message, text box: the text (UTF-8). Slide display, LED: the number.
    std::string Value() const;

private:
    enum class CaptionSide { Above, Right };
    void PlaceCaption();
    QString NormaliseLineEnds(const QString& text);

    ControlDef def_;
    QWidget* widget_ = nullptr;
    QLabel* caption_ = nullptr;
    CaptionSide captionSide_ = CaptionSide::Above;
    QRect rect_;
    bool dimmed_ = false;
    bool visible_ = true;
    // Text box: bytes of a character split between two appends wait for the rest, and a "\r"
    // ending one append pairs with a "\n" starting the next.
    QStringDecoder decoder_{QStringDecoder::Utf8};
    bool pendingCr_ = false;
};
