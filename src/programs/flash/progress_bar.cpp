#include "programs/flash/progress_bar.h"

#include <cstdio>
#include <string>

void ProgressBar::Show(int percent, double now) {
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    // The rate counts from the last time the display read 0: the first block has gone by then,
    // and waiting for the device to ask for the transfer does not count as slow sending.
    if (!started_ || percent == 0) {
        started_ = true;
        startTime_ = now;
    }
    const double sent = static_cast<double>(total_) * percent / 100.0;
    const double elapsed = now - startTime_;
    const double rate = elapsed > 0.2 ? sent / elapsed : 0;

    constexpr int WIDTH = 30;
    const int filled = percent * WIDTH / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(WIDTH - filled), '.');

    char left[32] = "--:--";
    if (rate > 0) {
        const long seconds = static_cast<long>((total_ - sent) / rate + 0.5);
        std::snprintf(left, sizeof left, "%ld:%02ld", seconds / 60, seconds % 60);
    }
    if (!shown_ && midLine_) std::fputc('\n', stderr);  // keep a log line that has not ended
    std::fprintf(stderr, "\r\033[K[%s] %3d%%  %u/%u bytes  %.1f KiB/s  %s left", bar.c_str(), percent,
                 static_cast<unsigned>(sent), static_cast<unsigned>(total_), rate / 1024.0, left);
    std::fflush(stderr);
    shown_ = true;
}

void ProgressBar::Clear() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}
