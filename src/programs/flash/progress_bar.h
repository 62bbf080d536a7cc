// The progress bar on standard error: percentage, bytes sent, rate and time left.
#pragma once

#include <cstdint>

#include "upgrade/transfer_pace.h"

class ProgressBar {
public:
    explicit ProgressBar(uint32_t totalBytes) { pace_.total = totalBytes; }
    // Draws the bar for a percentage of the image (0..100).
    void Show(int percent, double now);
    // Removes the bar from its line, so other text can be written there.
    void Clear();
    bool Shown() const { return shown_; }
    // Whether the log written last left its line unfinished (the bar then starts a line of its own).
    void LogWritten(bool endsLine) { midLine_ = !endsLine; }
    bool LogMidLine() const { return midLine_; }

private:
    TransferPace pace_;
    bool shown_ = false;
    bool midLine_ = false;
};
