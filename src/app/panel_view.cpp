/*
 * Turns the steps of a transfer into control values and attributes on the main panel, keeping no
 * state of its own.
 */
#include "app/panel_view.h"

#include "app/panel_ids.h"
#include "app/send_buttons.h"
#include "platform/engine/engine.h"

void PanelView::LogText(const std::string& text, LogPlace place) {
    if (place == LogPlace::Afresh)
        ResetTextBox(relPanelHandle, SERIAL, text.c_str());
    else
        SetCtrlVal(relPanelHandle, SERIAL, text.c_str());
}

void PanelView::ShowTransferDisplay(bool shown) {
    if (shown) {
        SetCtrlAttribute(relPanelHandle, STATO, ATTR_VISIBLE, 1);
        SetCtrlAttribute(relPanelHandle, P, ATTR_VISIBLE, 1);
        SetCtrlAttribute(relPanelHandle, STATO, ATTR_LABEL_TEXT, "");
    } else {
        SetCtrlAttribute(relPanelHandle, P, ATTR_VISIBLE, 0);
        SetCtrlAttribute(relPanelHandle, STATO, ATTR_VISIBLE, 0);
    }
}

void PanelView::Progress(uint32_t position, uint32_t total, uint32_t, bool displayStep) {
    // Other steps leave the last percentage standing. At a display step, position 300 of 1200
    // gives 30000 / 1200 = 25; values 0 to 100 pass the 8-bit cast unchanged.
    if (!displayStep) return;
    // A 0-byte image has nothing to measure against: the display stays at 0.
    const uint32_t percent = total == 0 ? 0 : position * 100u / total;
    // The display takes the low 8 bits of the quotient as a signed number.
    SetCtrlVal(relPanelHandle, STATO, static_cast<int>(static_cast<int8_t>(percent & 0xFF)));
}

void PanelView::AbortUsable(bool usable) { SetCtrlAttribute(relPanelHandle, ABORT, ATTR_DIMMED, usable ? 0 : 1); }

void PanelView::SendButtonsUsable(bool usable) {
    // Usable is only a request: the buttons stay dimmed while a command is pending or no image is
    // loaded.
    if (usable)
        UpdateSendButtonsUsable();
    else
        SetSendButtonsDimmed(true);
}
