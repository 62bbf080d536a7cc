// The steps both upgrade procedures share, told to the transfer view: the phase, the end of a
// transfer, the converter's pins, and the device's replies going to the log.
#pragma once

#include "link/device_link.h"
#include "upgrade/transfer_view.h"

// Keeps the phase as the run's record (a failure remembers the phase it happened in) and tells it.
void EnterPhase(TransferView& view, UpgradePhase phase);
// After the closing texts: a converter whose pins the close could not put back is never left
// unmentioned, whatever the verdict.
void ReportPinsLeftChanged(TransferView& view);
// The end of every transfer: the abort button goes, the command is cleared (the worker's mailbox,
// so the next one can be posted), then the send buttons are given back: a press of a button that
// has just become usable is never dropped.
void EndTransfer(TransferView& view);

// The device's replies go to the view's log; the operator's abort request ends a wait.
class ViewReplies final : public ReplyListener {
public:
    explicit ViewReplies(TransferView& view) : view_(view) {}
    void ReplyText(const char* text) override { view_.Received(text); }
    bool TakeAbortRequest() override;
    bool AbortRequested() override;

private:
    TransferView& view_;
};
