// What zal-flash shows of a running upgrade, from the transfer view's events: the log byte for
// byte on standard output (or as `log` events), the progress bar on standard error (or as
// `progress` events); the whole log and the outcome are kept for the report and the history.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "app/transfer_log_text.h"
#include "programs/flash/progress_bar.h"

class FlashRunView final : public TransferLogView {
public:
    FlashRunView(uint32_t imageLength, bool drawBar, bool json);

    void LogText(const std::string& text, LogPlace place) override;
    void ShowTransferDisplay(bool shown) override;
    void Progress(uint32_t position, uint32_t total, uint32_t overall, bool displayStep) override;
    void Phase(UpgradePhase phase) override;
    void Ended(const TransferOutcome& outcome) override;

    // Once the worker has stopped.
    std::string Log() const;
    std::optional<TransferOutcome> Outcome() const;
    // Takes the bar off its line; true when the log's last text left its line unfinished.
    bool ClearBar();

private:
    void EmitProgress();

    mutable std::mutex mutex_;
    ProgressBar bar_;
    const bool drawBar_;
    const bool json_;
    const bool logOnTerminal_;
    std::string log_;
    uint32_t position_ = 0;
    uint32_t total_;
    int percent_ = 0;
    UpgradePhase phase_ = PHASE_IDLE;  // none told yet
    std::optional<TransferOutcome> outcome_;
};
