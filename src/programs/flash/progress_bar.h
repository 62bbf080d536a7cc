// The progress bar on standard error: percentage, bytes sent, rate and time left.
#pragma once

#include <cstdint>

class ProgressBar {
public:
    explicit ProgressBar(uint32_t totalBytes) : total_(totalBytes) {}
    // Draws the bar for a percentage of the image (0..100).
    void Show(int percent, double now);
    // Removes the bar from its line, so other text can be written there.
    void Clear();
    bool Shown() const { return shown_; }
    // Whether the log written last left its line unfinished (the bar then starts a line of its own).
    void LogWritten(bool endsLine) { midLine_ = !endsLine; }
    bool LogMidLine() const { return midLine_; }

private:
    uint32_t total_;
    bool shown_ = false;
    bool midLine_ = false;
    bool started_ = false;
    double startTime_ = 0;
};
