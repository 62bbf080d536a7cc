// One transfer view that tells several: the panels first, then a front end's own view, each event
// to every view in the order they were added.
#pragma once

#include <vector>

#include "upgrade/transfer_view.h"

class TransferViews final : public TransferView {
public:
    // Before the worker starts: the list is not guarded against a running upgrade.
    void Add(TransferView* view) { views_.push_back(view); }
    void Clear() { views_.clear(); }

    void Started(const TransferStart& start) override;
    void StartLog(TransferNote note) override;
    void Note(TransferNote note, const NoteFields& fields) override;
    void Received(const char* text) override;
    void ShowTransferDisplay(bool shown) override;
    void Progress(uint32_t position, uint32_t total, uint32_t overall, bool displayStep) override;
    void Phase(UpgradePhase phase) override;
    void AbortUsable(bool usable) override;
    void SendButtonsUsable(bool usable) override;
    void Ended(const TransferOutcome& outcome) override;

private:
    std::vector<TransferView*> views_;
};
