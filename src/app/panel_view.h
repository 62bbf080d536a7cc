// The transfer view as the main panel shows it: the progress display and its label, the log box,
// and the transfer buttons, set exactly as the procedures' steps name them.
#pragma once

#include "app/transfer_log_text.h"

class PanelView final : public TransferLogView {
public:
    // SERIAL: the log box. The text is appended, or replaces the box's contents.
    void LogText(const std::string& text, LogPlace place) override;
    // Shown: STATO and P visible, STATO's label cleared (the procedure sets it to 0 next, through
    // Progress). Hidden: P, then STATO.
    void ShowTransferDisplay(bool shown) override;
    // STATO, at its display steps only: the percentage of the image the position has reached.
    void Progress(uint32_t position, uint32_t total, uint32_t overall, bool displayStep) override;
    void AbortUsable(bool usable) override;
    // REPROG and APPLCODE: dimmed, or given back as the send-button rule allows.
    void SendButtonsUsable(bool usable) override;
};
